// mervox-earbench: the delay from a talker's mouth to a listener's ear, with the real programs:
// a mervox-server and two mervox clients on loopback, offscreen, on SDL's disk audio driver.
// The talker records from a named pipe that this program feeds at the pace the driver reads it
// (at most 40 ms ahead; a piece is "spoken" when the pieces before it in the pipe have been
// read), and talks by voice activation; the listener plays into another named pipe that this
// program reads. The talker hums steadily above the threshold of voice activation, so that its
// utterance and its packets stay whole (the listener of whole utterances gets silence between
// clicks instead, so that each click is an utterance of its own); the talker's noise
// suppression and gain control are off, since they would take the hum for noise or even it out.
// The driver writes its output through a buffer of the C library, 4096 bytes
// (256 ms) at a time, as each fills: the last sample of such a piece was played when it comes,
// and the others 1/8000 s earlier each. Every few seconds a click (40 ms of a loud tone) goes
// into the talker's pipe after silence; from when it is spoken to when its first loud sample is
// played is one measurement. Printed for three pairs: a live talker to a live listener,
// a live talker to a listener under the whole-utterance rule, and a talker that sends 480 ms
// packets (as a client of the original protocol does) to a live listener. Then the cost of the
// microphone's noise suppression and gain control, in percent of one core.
// Usage: mervox-earbench [BUILD_DIR] [CLICKS]   (BUILD_DIR holds mervox and mervox-server)
// Not a test: the figures move with the machine's load.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "speech/Preprocessor.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 8000;
constexpr int kPiece = 160;  // 20 ms
constexpr int kClickMs = 40;
constexpr int kGapMs = 2500;  // from one click to the next
constexpr int kLoud = 14000;  // a sample this loud in the listener's output is the click
constexpr int kHum = 6000;    // the talker's steady voice, above voice activation's threshold

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string ClientFile(int serial, const std::string& nick) {
    const std::string id = std::to_string(serial);
    return "Session { sessID {0, 2, " + id +
           "}; };\n"
           "Avatar { partyID {0, 100, " +
           id + "}; nickName \"" + nick +
           "\"; };\n"
           "ListUsers { containerID {0, 100, " +
           id +
           "}; windowAt {448, 8, 184, 300}; };\n"
           "SpeechIO { containerID {0, 100, " +
           id +
           "}; windowAt {8, 316, 624, 136};\n"
           "  talkBtnAt {8, 8, 79, 47}; skipBtnAt {96, 35, 26, 20}; micLevelAt {136, 8, 16, 47};\n"
           "  sendAt {160, 8, 16, 16}; receiveAt {160, 39, 16, 16}; queueAt {184, 8, 120, 16}; "
           "};\n";
}

uint16_t FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

bool Listens(uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

// A child process with its own environment additions; its output goes to a file.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& output) {
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    for (const std::string& entry : env) {
        ::putenv(const_cast<char*>(entry.c_str()));
    }
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

void Stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
            ::usleep(10'000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
}

struct Pair {
    const char* name;
    bool talkerLive;
    bool listenerLive;
    bool hum;  // the talker hums between the clicks (one utterance), or is silent
};

struct Result {
    std::vector<double> delays;
    std::string failure;
};

Result Measure(const fs::path& build, const fs::path& dir, const Pair& pair, int clicks) {
    Result result;
    WriteFile(dir / "server/sessions/default.mvl",
              "Session { sessID {0, 1, 1}; ConnectMax 8; };\n");
    // A free port may be taken between the choice and the listen: the server then ends, and
    // another is tried.
    uint16_t port = 0;
    pid_t server = -1;
    for (int attempt = 0; attempt < 5 && server < 0; ++attempt) {
        port = FreePort();
        server = Spawn({(build / "mervox-server").string(), "--home", (dir / "server").string(),
                        "--port", std::to_string(port)},
                       {}, dir / "server.out");
        int status = 0;
        for (int i = 0; i < 500 && !Listens(port); ++i) {
            if (::waitpid(server, &status, WNOHANG) == server) {
                server = -1;
                break;
            }
            ::usleep(10'000);
        }
        // Another program may listen there: ours then says so and ends soon after.
        ::usleep(300'000);
        if (server > 0 && ::waitpid(server, &status, WNOHANG) == server) {
            server = -1;
        }
    }
    if (server < 0) {
        result.failure = "the server did not start";
        return result;
    }
    const auto userKeys = [&](bool live, bool voice) {
        return "[Startup]\nport=" + std::to_string(port) +
               "\nsession_dir=sessions\n[User]\nreconnect=0\nlive_playback=" + (live ? "1" : "0") +
               "\nvoice_activation=" + (voice ? "1" : "0") +
               "\n[Audio]\nnoise_suppression=0\nauto_gain=0\n";
    };
    WriteFile(dir / "talker/mervox.INI", userKeys(pair.talkerLive, true));
    WriteFile(dir / "talker/sessions/client.mvl", ClientFile(1, "talker"));
    WriteFile(dir / "listener/mervox.INI", userKeys(pair.listenerLive, false));
    WriteFile(dir / "listener/sessions/client.mvl", ClientFile(2, "listener"));
    const fs::path mouth = dir / "mouth.pipe";
    const fs::path ear = dir / "ear.pipe";
    ::mkfifo(mouth.c_str(), 0600);
    ::mkfifo(ear.c_str(), 0600);
    // Both ends of the talker's pipe are ours, so that opening never waits for the driver.
    const int mouthFd = ::open(mouth.c_str(), O_RDWR | O_NONBLOCK);
    const int earFd = ::open(ear.c_str(), O_RDONLY | O_NONBLOCK);

    const std::string location = "mervox://127.0.0.1:" + std::to_string(port) + "/default.mvl";
    const auto client = [&](const char* who, const fs::path& in, const fs::path& out) {
        return Spawn({(build / "mervox").string(), location},
                     {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=disk",
                      "MERVOX_HOME=" + (dir / who).string(), "SDL_DISKAUDIOFILEIN=" + in.string(),
                      "SDL_DISKAUDIOFILE=" + out.string()},
                     dir / (std::string(who) + ".out"));
    };
    const pid_t listener = client("listener", "/dev/zero", ear);
    const pid_t talker = client("talker", mouth, "/dev/null");

    std::vector<int16_t> silence(kPiece, 0);
    int64_t humAt = 0;  // the hum's phase, in samples
    std::vector<int16_t> click(kPiece);
    std::vector<Clock::time_point> written;  // when each click went into the pipe
    const Clock::time_point start = Clock::now();
    Clock::time_point lastClick = start;
    int clickPieces = 0;  // pieces of the click still to write
    bool quiet = true;    // the listener's output was quiet since the last click heard
    int quietSamples = 0;
    size_t heard = 0;
    int piecesRead = 0;                     // the talker's pipe, as the driver reads it
    std::vector<int16_t> earSamples(2048);  // one of the driver's writes
    // Warm-up: the clients join and the talker's microphone opens (the driver reads the pipe).
    while (result.delays.size() < static_cast<size_t>(clicks)) {
        if (MsSince(start) > 20'000.0 + clicks * 3.0 * kGapMs) {
            result.failure = "timed out: " + std::to_string(result.delays.size()) + " of " +
                             std::to_string(clicks) + " clicks heard";
            break;
        }
        int queued = 0;
        ::ioctl(mouthFd, FIONREAD, &queued);
        if (queued < kPiece * 2) {
            // The driver took a piece: the next one is spoken now.
            ++piecesRead;
            const bool ready = piecesRead > 150 && MsSince(lastClick) >= kGapMs;
            if (clickPieces == 0 && ready && written.size() < static_cast<size_t>(clicks) + 3) {
                clickPieces = kClickMs / 20;
                // Spoken once what waits in the pipe before it has been read.
                written.push_back(Clock::now() +
                                  std::chrono::microseconds(static_cast<int64_t>(queued) *
                                                            1'000'000 / (2 * kRate)));
                lastClick = Clock::now();
            }
            const std::vector<int16_t>* piece = &silence;
            if (clickPieces > 0 || (pair.hum && piecesRead > 100)) {
                const double amplitude = clickPieces > 0 ? 20000 : kHum;
                const double hz = clickPieces > 0 ? 1000 : 300;
                for (int i = 0; i < kPiece; ++i, ++humAt) {
                    click[static_cast<size_t>(i)] = static_cast<int16_t>(
                        amplitude * std::sin(2 * M_PI * hz * static_cast<double>(humAt) / kRate));
                }
                piece = &click;
                if (clickPieces > 0) {
                    --clickPieces;
                }
            }
            if (::write(mouthFd, piece->data(), kPiece * 2) < 0) {
                result.failure = "the talker's pipe cannot be written";
                break;
            }
        }
        const ssize_t got = ::read(earFd, earSamples.data(), earSamples.size() * 2);
        const Clock::time_point readAt = Clock::now();
        const ssize_t samplesGot = got > 0 ? got / 2 : 0;
        for (ssize_t i = 0; i + 1 < got; i += 2) {
            const int sample = std::abs(static_cast<int>(earSamples[static_cast<size_t>(i / 2)]));
            if (sample >= kLoud) {
                // A click not heard within the gap is lost: the next loud sound is the next's.
                while (heard < written.size() &&
                       std::chrono::duration<double, std::milli>(Clock::now() - written[heard])
                               .count() > kGapMs * 0.9) {
                    ++heard;
                }
                if (quiet && heard < written.size()) {
                    // Played as many samples before the last of what came as lie between.
                    const double playedMs =
                        std::chrono::duration<double, std::milli>(readAt - written[heard]).count() -
                        double(samplesGot - 1 - i / 2) * 1000.0 / kRate;
                    result.delays.push_back(playedMs);
                    ++heard;
                }
                quiet = false;
                quietSamples = 0;
            } else if (++quietSamples > kRate / 2) {
                quiet = true;
            }
        }
        ::poll(nullptr, 0, 2);
    }
    Stop(talker);
    Stop(listener);
    Stop(server);
    ::close(mouthFd);
    ::close(earFd);
    return result;
}

// What noise suppression and gain control cost: 20 s of a voice-like signal through them.
double PreprocessCorePercent() {
    CPreprocessor preprocessor;
    preprocessor.Configure(true, true);
    std::vector<int16_t> frame(CPreprocessor::kFrameSamples);
    const int frames = 20 * kRate / CPreprocessor::kFrameSamples;
    const auto start = Clock::now();
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < CPreprocessor::kFrameSamples; ++i) {
            const double t = static_cast<double>(f * CPreprocessor::kFrameSamples + i) / kRate;
            frame[static_cast<size_t>(i)] = static_cast<int16_t>(
                3000 * std::pow(std::sin(M_PI * t / 0.3), 2.0) * std::sin(2 * M_PI * 600 * t));
        }
        preprocessor.Process(frame.data());
    }
    return MsSince(start) / (20.0 * 1000.0) * 100.0;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const fs::path self = fs::canonical("/proc/self/exe").parent_path();
    const fs::path build = argc > 1 ? fs::path(argv[1]) : self.parent_path();
    const int clicks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    if (!fs::exists(build / "mervox") || !fs::exists(build / "mervox-server")) {
        std::fprintf(stderr, "mervox-earbench: no mervox and mervox-server in %s\n", build.c_str());
        return 2;
    }
    const Pair pairs[] = {
        {"live talker, live listener", true, true, true},
        {"live talker, listener of whole utterances", true, false, false},
        {"talker of 480 ms packets, live listener", false, true, true},
    };
    std::printf("mouth to ear, %d clicks each (ms: median, lowest, highest)\n", clicks);
    int status = 0;
    for (const Pair& pair : pairs) {
        const fs::path dir =
            fs::temp_directory_path() /
            ("mervox-earbench-" + std::to_string(::getpid()) + "-" + std::to_string(&pair - pairs));
        fs::remove_all(dir);
        Result result = Measure(build, dir, pair, clicks);
        if (!result.failure.empty()) {
            std::printf("%-44s %s (the programs' output is in %s)\n", pair.name,
                        result.failure.c_str(), dir.c_str());
            status = 1;
            continue;
        }
        std::vector<double> d = result.delays;
        std::sort(d.begin(), d.end());
        std::printf("%-44s %7.1f  %7.1f  %7.1f\n", pair.name, d[d.size() / 2], d.front(), d.back());
        fs::remove_all(dir);
    }
    std::printf("noise suppression and gain control: %.2f%% of a core while talking\n",
                PreprocessCorePercent());
    return status;
}
