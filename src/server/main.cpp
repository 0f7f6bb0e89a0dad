// mervox-server [--home DIR] [--port N]: the host in server mode, without windows, in the
// foreground; mervox-server passwd [--home DIR] SESSION sets a session's password in the home,
// and mervox-server ctl [--home DIR] COMMAND talks to the server that runs on the home. Every
// status line goes to standard output and every message box to standard error, one line each; the
// idle hook drives the host once it has started; SIGINT and SIGTERM end the event loop so the host
// shuts down in order (sessions stopped, event 2 logged).
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/PasswordStore.h"
#include "host/ProgramHome.h"
#include "host/Secure.h"
#include "kit/ConsoleFrame.h"
#include "os/ConsoleOutput.h"
#include "os/IdleHook.h"
#include "os/ModuleFile.h"
#include "os/SignalWatcher.h"
#include "os/TerminalEcho.h"
#include "parties/PartyFactory.h"
#include "server/ControlChannel.h"
#include "session/Host.h"
#include "session/MainLoop.h"
#include "sockets/HostLookup.h"
#include "sockets/SocketLibrary.h"

namespace {

constexpr const char* kUsage =
    "usage: mervox-server [--home DIR] [--port N]\n"
    "       mervox-server passwd [--home DIR] SESSION\n"
    "       mervox-server ctl [--home DIR] COMMAND [ARGUMENTS]\n"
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
    "  --version    show the version\n"
    "\n"
    "passwd reads a new password for SESSION twice from standard input (without echo on a\n"
    "terminal) and keeps its Argon2id hash in the home; an empty one opens the session again.\n"
    "A running server takes it at `ctl reload`.\n"
    "\n"
    "ctl asks the server running on the home (over DIR/ctl.sock) and prints its answer:\n"
    "  who                          every member: session, nickname, id, address, since\n"
    "  kick NICKNAME|ID [REASON]    remove a member (its client does not rejoin by itself)\n"
    "  ban ADDRESS[/BITS] [MINUTES] ban an IPv4 or IPv6 network (for ever without MINUTES)\n"
    "  unban ADDRESS[/BITS]         lift a ban\n"
    "  bans                         the bans in force\n"
    "  reload                       read the passwords and the bans again\n";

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

// The home a command works on: as the server would find it (made from the template when an
// installed server has none yet).
bool FindHome(const std::string& explicitHome, std::string& home) {
    CProgramHome programHome;
    if (!programHome.Prepare(true, explicitHome, std::string())) {
        return false;
    }
    if (!programHome.Home().empty()) {
        home = programHome.Home();
        return true;
    }
    CHost host;
    if (!host.LocateConfigFile()) {
        return false;
    }
    home = host.GetHomeDir();
    return true;
}

// One line of standard input, without its line end; on a terminal without echo.
bool ReadSecretLine(const char* prompt, std::string& line) {
    line.clear();
    bool ended = false;
    {
        const plat::CQuietTerminal quiet;
        if (quiet.IsTerminal()) {
            std::fputs(prompt, stderr);
            std::fflush(stderr);
        }
        for (int c = std::getchar(); c != EOF; c = std::getchar()) {
            if (c == '\n') {
                ended = true;
                break;
            }
            line += static_cast<char>(c);
        }
        if (quiet.IsTerminal()) {
            std::fputs("\n", stderr);
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return ended || !line.empty();
}

int RunPasswd(const std::string& home, const std::string& session) {
    std::string first;
    std::string second;
    if (!ReadSecretLine("New password (empty: none): ", first) ||
        !ReadSecretLine("The same again: ", second)) {
        secure::Wipe(first);
        std::fprintf(stderr, "mervox-server: give the password twice, one line each\n");
        return 1;
    }
    const bool same = first == second;
    secure::Wipe(second);
    if (!same) {
        secure::Wipe(first);
        std::fprintf(stderr, "mervox-server: the two passwords differ; nothing changed\n");
        return 1;
    }
    CPasswordStore store;
    store.SetPath(home + "/" + CPasswordStore::kFileName);
    std::string problem;
    const bool removing = first.empty();
    const bool set = store.Load(problem) && store.Set(session, first);
    secure::Wipe(first);
    if (!set || !store.Save()) {
        std::fprintf(stderr, "mervox-server: %s\n",
                     problem.empty() ? "can't write the passwords" : problem.c_str());
        return 1;
    }
    std::printf("%s %s (a running server takes it at `mervox-server ctl reload`)\n",
                removing ? "no password for" : "password set for",
                CPasswordStore::SessionKey(session).c_str());
    return 0;
}

// passwd and ctl: [--home DIR] then their own arguments.
int RunCommand(const std::string& command, int argc, char** argv) {
    std::string explicitHome;
    std::vector<std::string> rest;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        bool matched = false;
        std::string value;
        if (rest.empty()) {
            if (!OptionValue(arg, "--home", argc, argv, i, value, matched) ||
                (matched && value.empty())) {
                return UsageError("--home needs a directory");
            }
            if (matched) {
                explicitHome = value;
                continue;
            }
        }
        rest.push_back(arg);
    }
    if (rest.empty() || (command == "passwd" && rest.size() != 1)) {
        return UsageError(command == "passwd" ? "passwd needs one SESSION" : "ctl needs a COMMAND");
    }
    std::string home;
    if (!FindHome(explicitHome, home)) {
        return 1;
    }
    if (command == "passwd") {
        return RunPasswd(home, rest[0]);
    }
    return RunControlClient(home, rest);
}

}  // namespace

int main(int argc, char** argv) {
    // Without the glib dispatcher "no event pending" is exact, which the idle hook relies on.
    setenv("QT_NO_GLIB", "1", 1);
    // A reader of our output that has gone is an error on write, not the end of the process.
    plat::IgnoreBrokenPipe();
    // Every party kind, for the sessions to make their parties from.
    InstallPartyFactory();

    if (argc >= 2 && (std::string(argv[1]) == "passwd" || std::string(argv[1]) == "ctl")) {
        return RunCommand(argv[1], argc, argv);
    }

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
            // The operator's channel, in this event loop; without it the server still serves.
            CControlChannel control(host);
            std::string problem;
            if (!control.Listen(host.GetHomeDir(), problem)) {
                host.ShowStatus(problem);
            }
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
