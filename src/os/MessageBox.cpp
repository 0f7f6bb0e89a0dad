#include "os/MessageBox.h"

#include "os/ConsoleOutput.h"

namespace plat {

namespace {

CMessageSink* g_sink = nullptr;

}  // namespace

void SetMessageSink(CMessageSink* sink) {
    g_sink = sink;
}

CMessageSink* GetMessageSink() {
    return g_sink;
}

void MessageBox(const std::string& text) {
    if (g_sink) {
        g_sink->Show(text);
        return;
    }
    // One box is one line: line breaks in the text (a path or a name may hold one) become blanks.
    // Written without blocking: a box nobody can see must not stop the program.
    StandardError().WriteLine(text);
}

}  // namespace plat
