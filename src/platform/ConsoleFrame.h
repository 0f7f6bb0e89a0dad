// The server's main window and frame in one: it always has its system window, is its own frame,
// and shows every status line as one line on standard output (line breaks in the text become
// blanks, so one status line is always one output line).
// Ownership: owned by the server's entry, which outlives the host. Threading: main thread.
#pragma once

#include <cstdio>
#include <string>

#include "platform/KitWindow.h"

namespace plat {

class CConsoleFrame : public CKitWindow, public CKitFrame {
public:
    explicit CConsoleFrame(std::FILE* out = stdout) : m_out(out) {}

    bool HasSystemWindow() const override;
    CKitFrame* GetParentFrame() const override;
    void SetStatusText(const std::string& text) override;

private:
    std::FILE* m_out;
};

}  // namespace plat
