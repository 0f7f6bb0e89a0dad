#include "platform/MessageBox.h"

#include <cstdio>

#include "platform/Format.h"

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
    const std::string line = OneLine(text) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace plat
