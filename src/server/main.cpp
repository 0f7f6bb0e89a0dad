// mervox-server [--home DIR]: the host in server mode, without windows. Every status line goes to
// standard output and every message box to standard error, one line each; the idle hook drives
// the host once it has started; SIGINT and SIGTERM end the event loop so the host shuts down in
// order (sessions stopped, event 2 logged).
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/Host.h"
#include "platform/ConsoleFrame.h"
#include "platform/IdleHook.h"
#include "platform/ModuleFile.h"
#include "platform/SignalWatcher.h"

int main(int argc, char** argv) {
    // Without the glib dispatcher "no event pending" is exact, which the idle hook relies on.
    setenv("QT_NO_GLIB", "1", 1);

    // The host's command line is the remaining arguments joined by single blanks.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--home") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "usage: mervox-server [--home DIR]\n");
                return 1;
            }
            plat::SetModuleHome(argv[++i]);
            continue;
        }
        if (!commandLine.empty()) {
            commandLine += ' ';
        }
        commandLine += arg;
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
        if (!host.InitHost(true, &console, nullptr)) {
            status = 1;
        } else {
            plat::CIdleHook idle([&host] { return host.Idle(); });
            app.exec();
        }
    }
    return status;
}
