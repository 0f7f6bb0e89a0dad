#include "platform/MessageBox.h"

#include <cstdio>

namespace plat {

namespace {

// The default: one line holding the text alone, as the server shows its boxes.
class CStderrSink : public CMessageSink {
public:
    void Show(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
};

CStderrSink g_stderrSink;
CMessageSink* g_sink = nullptr;
int g_modalDepth = 0;

}  // namespace

void SetMessageSink(CMessageSink* sink) { g_sink = sink; }

CMessageSink* GetMessageSink() { return g_sink ? g_sink : &g_stderrSink; }

void MessageBox(const std::string& text) { GetMessageSink()->Show(text); }

CModalScope::CModalScope() { ++g_modalDepth; }

CModalScope::~CModalScope() { --g_modalDepth; }

bool InModalLoop() { return g_modalDepth > 0; }

}  // namespace plat
