// mervox-server [--home DIR] [--port N]: the host in server mode, without windows, in the
// foreground. Every status line goes to standard output and every message box to standard error,
// one line each; the idle hook drives the host once it has started; SIGINT and SIGTERM end the
// event loop so the host shuts down in order (sessions stopped, event 2 logged).
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/ProgramHome.h"
#include "parties/PartyFactory.h"
#include "platform/ConsoleFrame.h"
#include "platform/ConsoleOutput.h"
#include "platform/HostLookup.h"
#include "platform/IdleHook.h"
#include "platform/ModuleFile.h"
#include "platform/SignalWatcher.h"
#include "platform/SocketLibrary.h"
#include "session/Host.h"
#include "session/MainLoop.h"

namespace {

constexpr const char* kUsage =
    "usage: mervox-server [--home DIR] [--port N]\n"
    "       mervox-server --help | --version\n";

constexpr const char* kHelp =
    "Runs the MERVOX server in the foreground: it hosts the sessions of its session directory,\n"
    "listens for clients on its port (6004 unless configured) and appends its events to\n"
    "LOGFILE.LOG in its home. SIGINT or SIGTERM stops it in order.\n"
    "\n"
    "  --home DIR   the home directory: DIR/mervox-server.INI, DIR/sessions, DIR/LOGFILE.LOG\n"
    "               (default: $MERVOX_HOME; an installed server: ~/.local/share/mervox/server,\n"
    "               made from the installed template on first start)\n"
    "  --port N     listen on port N (1 to 65535) instead of the configured one\n"
    "  --help       show this text\n"
    "  --version    show the version\n";

// The option's value: the text after '=' in "--name=value", else the next argument.
bool OptionValue(const std::string& arg, const std::string& name, int argc, char** argv, int& i,
                 std::string& value, bool& matched) {
    matched = false;
    if (arg == name) {
        matched = true;
        if (i + 1 >= argc) {
            return false;
        }
        value = argv[++i];
        return true;
    }
    if (arg.compare(0, name.size() + 1, name + "=") == 0) {
        matched = true;
        value = arg.substr(name.size() + 1);
        return true;
    }
    return true;
}

// A port number of 1 to 65535 written in decimal digits alone.
bool ParsePort(const std::string& text, int32_t& port) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) {
        return false;
    }
    port = value;
    return true;
}

int UsageError(const std::string& problem) {
    std::fprintf(stderr, "mervox-server: %s\n%s", problem.c_str(), kUsage);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Without the glib dispatcher "no event pending" is exact, which the idle hook relies on.
    setenv("QT_NO_GLIB", "1", 1);
    // A reader of our output that has gone is an error on write, not the end of the process.
    plat::IgnoreBrokenPipe();
    // Every party kind, for the sessions to make their parties from.
    InstallPartyFactory();

    // The program's own options come out; the host's command line is the remaining arguments
    // joined by single blanks (where a flag of any other name is refused).
    std::string commandLine;
    std::string home;
    int32_t port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::printf("%s\n%s", kUsage, kHelp);
            return 0;
        }
        if (arg == "--version") {
            std::printf("mervox-server %s\n", MERVOX_VERSION);
            return 0;
        }
        bool matched = false;
        std::string value;
        if (!OptionValue(arg, "--home", argc, argv, i, value, matched)) {
            return UsageError("--home needs a directory");
        }
        if (matched) {
            if (value.empty()) {
                return UsageError("--home needs a directory");
            }
            home = value;
            continue;
        }
        if (!OptionValue(arg, "--port", argc, argv, i, value, matched)) {
            return UsageError("--port needs a number from 1 to 65535");
        }
        if (matched) {
            if (!ParsePort(value, port)) {
                return UsageError("invalid port '" + value + "': give a number from 1 to 65535");
            }
            continue;
        }
        if (!commandLine.empty()) {
            commandLine += ' ';
        }
        commandLine += arg;
    }

    // From here on output must never stop the server: a pipe nobody reads only loses lines.
    plat::MakeConsoleNonBlocking();
    // Every connection is a descriptor: take what the system allows.
    plat::RaiseDescriptorLimit();

    CProgramHome programHome;
    if (!programHome.Prepare(true, home, std::string())) {
        return 1;
    }
    if (!programHome.Home().empty()) {
        plat::SetModuleHome(programHome.Home());
    }

    QCoreApplication app(argc, argv);
    plat::CConsoleFrame console;
    // Watched before start-up, so that a signal arriving while the sessions start (the server
    // already listens) is not fatal: it ends the event loop as soon as that runs.
    plat::CSignalWatcher watcher([](int) { QCoreApplication::quit(); });
    if (!watcher.IsValid()) {
        std::fprintf(stderr, "Can't watch for signals\n");
    }
    int status = 0;
    {
        CHost host;
        host.SetCommandLine(commandLine);
        if (port != 0) {
            host.OverridePort(port);
        }
        if (!host.InitHost(true, &console, nullptr)) {
            status = 1;
        } else {
            // One turn after another until a signal quits the event loop (session/MainLoop.h).
            CMainLoop loop(&host);
            plat::CIdleHook idle([&loop] { return loop.IdlePass(); });
            app.exec();
        }
    }
    // A peer's name may still be looked up for a connection that has gone.
    plat::FinishHostLookups();
    return status;
}
