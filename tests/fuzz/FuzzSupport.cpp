#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "os/MessageBox.h"
#include "parties/PartyFactory.h"
#include "session/Host.h"
#include "sockets/HostLookup.h"
#include "support/ScriptedSoundDevice.h"

namespace fuzz {

namespace {

// Bounds one pass, so that a host that keeps finding work shows as a time-out, not a hang here.
constexpr int kMaxIdleCalls = 10000;

int g_messages = 0;

class CSilentSink : public plat::CMessageSink {
public:
    void Show(const std::string& text) override {
        (void)text;
        ++g_messages;
    }
};

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void Init() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    // The plain Unix dispatcher reports "about to block" only when no event is pending, which
    // the idle hook relies on (as in the programs and the tests).
    setenv("QT_NO_GLIB", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "mervox-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // When the fuzzer ends the process, look-ups that hosts started and cancelled end before the
    // application object goes (as at the end of the programs and the test programs).
    std::atexit([] { plat::FinishHostLookups(); });
    static CSilentSink sink;
    plat::SetMessageSink(&sink);
    plat::CScriptedSoundDevice::Install();
    InstallPartyFactory();
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "FUZZ FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

int MessageCount() {
    return g_messages;
}

bool CFuzzPump::Step() {
    bool any = false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (int i = 0; i < kMaxIdleCalls; ++i) {
        bool work = false;
        for (CHost* host : m_hosts) {
            work = host->Idle() || work;
        }
        if (!work) {
            break;
        }
        any = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return any;
}

bool CFuzzPump::Until(const std::function<bool()>& cond, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        const bool worked = Step();
        if (cond()) {
            return true;
        }
        if (NowMs() >= deadline) {
            return false;
        }
        if (!worked) {
            // Sleeps until a socket, timer or posted event comes, or a millisecond has passed
            // (what a plain socket of the target, outside the loop, may be waiting for).
            QTimer wake;
            wake.setSingleShot(true);
            wake.start(1);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
}

uint8_t CInput::Byte() {
    return m_pos < m_size ? m_data[m_pos++] : 0;
}

uint16_t CInput::U16() {
    const uint16_t high = Byte();
    return static_cast<uint16_t>(high << 8 | Byte());
}

std::vector<uint8_t> CInput::Bytes(size_t n) {
    const size_t take = m_pos < m_size ? std::min(n, m_size - m_pos) : 0;
    std::vector<uint8_t> bytes(m_data + m_pos, m_data + m_pos + take);
    m_pos += take;
    return bytes;
}

}  // namespace fuzz
