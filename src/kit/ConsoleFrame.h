// The server's main window and frame in one: it always has its system window, is its own frame,
// and shows every status line as one line on standard output (line breaks in the text become
// blanks, so one status line is always one output line). Lines are written without blocking
// (ConsoleOutput.h): one that cannot go out at once is dropped and counted.
// Ownership: owned by the server's entry, which outlives the host. Threading: main thread.
#pragma once

#include <unistd.h>

#include <string>

#include "kit/KitWindow.h"
#include "os/ConsoleOutput.h"

namespace plat {

class CConsoleFrame : public CKitWindow, public CKitFrame {
public:
    explicit CConsoleFrame(int fd = STDOUT_FILENO) : m_out(fd) {}

    bool HasSystemWindow() const override;
    CKitFrame* GetParentFrame() const override;
    void SetStatusText(const std::string& text) override;

private:
    CConsoleStream m_out;
};

}  // namespace plat
