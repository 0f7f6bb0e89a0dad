// mervox-clientbench: what long nicknames, long lines and large rosters cost the client. It runs
// the real client (its main window, the Qt kit, offscreen unless a display is chosen) on a
// temporary home, joined to a stand-in server on a thread of its own that speaks the packet format
// over a loopback socket, and plays three phases against it:
//   roster-long: 64 avatars with 4.8 kB nicknames, announced at once;
//   roster-1000: 1000 avatars with short nicknames, announced at once;
//   text: 3 members each sending 5 lines a second of 4.9 kB, for --seconds (default 10).
// For each it prints how long the window took to show everything (from the first byte sent to the
// list or transcript showing the last), the CPU time of the window's thread (its own clock, not
// wall time) and the longest the window left a 5 ms timer waiting ("stall": how late the window
// answers). It is not a test: the figures move with the machine's load.
//
//   mervox-clientbench [--seconds S] [--only roster-long|roster-1000|text]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/KitFactory.h"
#include "kit/qt/QtFactory.h"
#include "os/MessageBox.h"
#include "os/ModuleFile.h"
#include "parties/PartyFactory.h"
#include "shell/MERVOXApp.h"
#include "shell/MainFrame.h"
#include "sockets/HostLookup.h"

namespace {

constexpr uint16_t kConnectAccepted = 3;
constexpr uint16_t kPartyAdded = 4;
constexpr uint16_t kPartyText = 11;
constexpr uint16_t kRouteDirect = 1;
constexpr uint16_t kRouteBroadcast = 2;
constexpr uint16_t kKindAvatar = 2;

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

size_t RoundUp8(size_t n) {
    return (n + 7) / 8 * 8;
}

void Put16(std::string& p, size_t at, uint16_t v) {
    p[at] = static_cast<char>(v >> 8);
    p[at + 1] = static_cast<char>(v & 0xFF);
}

// A party id: unknown address, the stamp and the serial, network order.
void PutId(std::string& p, size_t at, uint32_t stamp, uint32_t serial) {
    const uint32_t words[5] = {0xFFFFFFFFu, htonl(stamp), htonl(serial), 0, 0};
    std::memcpy(&p[at], words, sizeof words);
}

std::string Header(size_t length, uint16_t type, uint16_t routing, uint32_t stamp,
                   uint32_t serial) {
    std::string p(length, '\0');
    Put16(p, 2, static_cast<uint16_t>(length));
    Put16(p, 4, type);
    Put16(p, 6, routing);
    PutId(p, 8, stamp, serial);
    PutId(p, 28, 0, 0);
    std::memset(&p[48], 0xFF, 4);
    return p;
}

std::string AvatarAdded(uint32_t serial, const std::string& nick) {
    const size_t d = 64;
    const size_t descLength = RoundUp8(48 + nick.size() + 3);
    std::string p = Header(RoundUp8(d + descLength + 8), kPartyAdded, kRouteBroadcast, 1, 1);
    Put16(p, 56, kKindAvatar);
    Put16(p, 58, static_cast<uint16_t>(d));
    Put16(p, d, static_cast<uint16_t>(descLength));
    Put16(p, d + 2, static_cast<uint16_t>(d + 48));
    std::memcpy(&p[d + 48], nick.data(), nick.size());
    Put16(p, d + 4, static_cast<uint16_t>(d + 48 + nick.size() + 1));
    Put16(p, d + 6, static_cast<uint16_t>(d + 48 + nick.size() + 2));
    PutId(p, d + 8, 900, serial);
    std::memset(&p[d + 28], 0, 20);
    std::memset(&p[d + 28], 0xFF, 4);
    Put16(p, d + descLength, 8);
    return p;
}

std::string TextLine(uint32_t serial, const std::string& text) {
    std::string p = Header(RoundUp8(text.size() + 65), kPartyText, kRouteBroadcast, 900, serial);
    PutId(p, 28, 900, serial);
    Put16(p, 56, 64);
    std::memcpy(&p[64], text.data(), text.size());
    return p;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

// The stand-in server: takes the client's connection, admits it and then plays the script on its
// own thread; what the client sends is read and thrown away.
class CStandIn {
public:
    // A step of the script: bytes to send, and when (ns after the first step).
    struct Step {
        int64_t at = 0;
        std::string bytes;
    };

    CStandIn() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 4);
        socklen_t size = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &size);
        m_port = ntohs(addr.sin_port);
    }
    ~CStandIn() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_reader.joinable()) {
            ::shutdown(m_fd, SHUT_RDWR);
            m_reader.join();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        ::close(m_listen);
    }
    uint16_t Port() const { return m_port; }

    void Play(std::vector<Step> script) {
        m_thread = std::thread([this, script = std::move(script)] {
            if (m_fd < 0) {
                m_fd = ::accept(m_listen, nullptr, nullptr);
                const int one = 1;
                ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // The connect request and the announcement of the user's avatar; then admit.
                SendAll(m_fd, Header(56, kConnectAccepted, kRouteDirect, 1, 1));
                m_reader = std::thread([this] {
                    char buffer[8192];
                    while (::recv(m_fd, buffer, sizeof buffer, 0) > 0) {
                    }
                });
            }
            const int64_t start = NowNs();
            m_started.store(start);
            for (const Step& step : script) {
                const int64_t wait = start + step.at - NowNs();
                if (wait > 0) {
                    timespec ts{static_cast<time_t>(wait / 1'000'000'000),
                                static_cast<long>(wait % 1'000'000'000)};
                    nanosleep(&ts, nullptr);
                }
                if (!SendAll(m_fd, step.bytes)) {
                    break;
                }
            }
            m_done.store(true);
        });
    }
    // Waits for the script's thread (the connection stays).
    void Finish() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    int64_t Started() const { return m_started.load(); }
    bool Done() const { return m_done.load(); }
    void Rearm() { m_done.store(false), m_started.store(0); }

private:
    int m_listen = -1;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::thread m_reader;
    std::atomic<int64_t> m_started{0};
    std::atomic<bool> m_done{false};
};

// Runs the event loop until done() holds (checked every 5 ms) or limitMs pass, while a
// 5 ms timer notes how late it fires.
struct Run {
    double handledMs = -1;  // from the stand-in's first byte to done(); -1: never
    double cpuMs = 0;       // the window thread's CPU time over the run
    double wallMs = 0;
    double stallMs = 0;  // the longest lateness of the 5 ms timer
};

Run RunUntil(CStandIn& standIn, const std::function<bool()>& done, int limitMs) {
    Run run;
    QEventLoop loop;
    const int64_t cpu0 = ThreadCpuNs();
    const int64_t wall0 = NowNs();
    int64_t last = NowNs();
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const int64_t now = NowNs();
        run.stallMs = std::max(run.stallMs, static_cast<double>(now - last - 5'000'000) / 1e6);
        last = now;
        if (standIn.Started() != 0 && done()) {
            run.handledMs = static_cast<double>(now - standIn.Started()) / 1e6;
            loop.quit();
        }
    });
    beat.start();
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    run.cpuMs = static_cast<double>(ThreadCpuNs() - cpu0) / 1e6;
    run.wallMs = static_cast<double>(NowNs() - wall0) / 1e6;
    return run;
}

void Print(const char* name, const Run& run) {
    std::printf(
        "%-58s handled %9.1f ms   window CPU %8.1f ms (%5.1f%% of a core)   "
        "stall max %7.1f ms\n",
        name, run.handledMs, run.cpuMs, 100.0 * run.cpuMs / std::max(run.wallMs, 1.0), run.stallMs);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--seconds") {
            seconds = std::max(1, std::atoi(argv[i + 1]));
        } else if (arg == "--only") {
            only = argv[i + 1];
        }
    }
    setenv("QT_NO_GLIB", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    InstallPartyFactory();

    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("mervox-clientbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "sessions");
    const std::string source = MERVOX_SOURCE_DIR "/resources/client-home/sessions/";
    std::filesystem::copy_file(source + "client.mvl", home / "sessions/client.mvl");
    std::filesystem::copy_file(source + "background.bmp", home / "sessions/background.bmp");
    std::ofstream(home / "mervox.INI") << "[Startup]\nport=6004\nsession_dir=sessions\n"
                                          "[User]\nreconnect=0\n";

    CStandIn standIn;
    QApplication application(argc, argv);
    plat::CQtFactory kitFactory;
    plat::SetKitFactory(&kitFactory);
    // Message boxes go to standard error rather than stopping the run.
    plat::SetMessageSink(nullptr);
    plat::SetProgramPath(home.string() + "/mervox");
    int status = 0;
    {
        CMERVOXApp app("mervox://127.0.0.1:" + std::to_string(standIn.Port()) + "/default.mvl");
        if (!app.InitInstance()) {
            std::fprintf(stderr, "mervox-clientbench: the window did not start\n");
            return 1;
        }
        QListWidget* list = app.GetMainFrame()->findChild<QListWidget*>();
        QPlainTextEdit* transcript = nullptr;
        for (QPlainTextEdit* edit : app.GetMainFrame()->findChildren<QPlainTextEdit*>()) {
            if (edit->isReadOnly()) {
                transcript = edit;
            }
        }
        if (list == nullptr || transcript == nullptr) {
            std::fprintf(stderr, "mervox-clientbench: no list or transcript in the window\n");
            return 1;
        }
        auto rows = [list] { return list->count(); };
        uint32_t serial = 1;

        auto roster = [&](const char* name, int count, size_t nickBytes) {
            std::vector<CStandIn::Step> script;
            const int before = rows();
            for (int i = 0; i < count; ++i, ++serial) {
                std::string nick(nickBytes, static_cast<char>('A' + i % 26));
                const std::string tag = std::to_string(serial);
                nick.replace(0, tag.size(), tag);
                script.push_back({0, AvatarAdded(serial, nick)});
            }
            standIn.Rearm();
            standIn.Play(std::move(script));
            Run run = RunUntil(
                standIn, [&] { return rows() >= before + count; }, 120'000);
            standIn.Finish();
            Print(name, run);
        };

        if (only.empty() || only == "roster-long") {
            roster("roster: 64 avatars with 4.8 kB nicknames", 64, 4800);
        }
        if (only.empty() || only == "roster-1000") {
            roster("roster: 1000 avatars with 12-byte nicknames", 1000, 12);
        }
        if (only.empty() || only == "text") {
            std::vector<CStandIn::Step> script;
            const uint32_t first = serial;
            for (int m = 0; m < 3; ++m, ++serial) {
                script.push_back({0, AvatarAdded(serial, "member" + std::to_string(m))});
            }
            const int lines = seconds * 5;
            std::string last;
            for (int i = 0; i < lines; ++i) {
                for (uint32_t m = 0; m < 3; ++m) {
                    std::string text(4900, static_cast<char>('a' + (i + static_cast<int>(m)) % 26));
                    const std::string tag = "line" + std::to_string(i) + "." + std::to_string(m);
                    text.replace(0, tag.size(), tag);
                    last = tag;
                    script.push_back({static_cast<int64_t>(i) * 200'000'000 + m * 60'000'000,
                                      TextLine(first + m, text)});
                }
            }
            standIn.Rearm();
            standIn.Play(std::move(script));
            char name[96];
            std::snprintf(name, sizeof name, "text: 3 members x 5 lines/s of 4.9 kB for %d s",
                          seconds);
            Run run = RunUntil(
                standIn,
                [&] {
                    return standIn.Done() &&
                           transcript->toPlainText().contains(QString::fromStdString(last));
                },
                seconds * 1000 + 120'000);
            standIn.Finish();
            // handled: the last line shown, counted from the first sent.
            Print(name, run);
        }
    }
    plat::FinishHostLookups();
    plat::SetKitFactory(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
