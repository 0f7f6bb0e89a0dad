// mervox [--home DIR] [--nickname NAME] [location]: the client. Its argument is a location
// (mervox://host[:port]/session) or the name of a location file (.mvu); the session joins it at
// start. Its home directory, with mervox.INI and the session files, is DIR, else $MERVOX_HOME,
// else for an installed client ~/.local/share/mervox/client (made on first start from the
// installed template, with NAME or the login name as nickname), else the program's own directory.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/ProgramHome.h"
#include "kit/KitFactory.h"
#include "kit/qt/QtFactory.h"
#include "kit/qt/QtMessageSink.h"
#include "os/ConsoleOutput.h"
#include "os/ModuleFile.h"
#include "parties/PartyFactory.h"
#include "shell/MERVOXApp.h"
#include "shell/ProgramIcon.h"
#include "sockets/HostLookup.h"

namespace {

constexpr const char* kUsage =
    "usage: mervox [--home DIR] [--nickname NAME] [LOCATION | FILE.mvu]\n"
    "       mervox --help | --version\n";

constexpr const char* kHelp =
    "Opens the MERVOX main window and joins LOCATION (mervox://host[:port]/session, or\n"
    "mervoxs://host[:port]/session over TLS) or the location that FILE.mvu holds.\n"
    "\n"
    "  --home DIR       the home directory: DIR/mervox.INI, DIR/sessions (default: $MERVOX_HOME;\n"
    "                   an installed client: ~/.local/share/mervox/client, made on first start)\n"
    "  --nickname NAME  the nickname of a home made on this start (default: the login name)\n"
    "  --help           show this text\n"
    "  --version        show the version\n";

}  // namespace

int main(int argc, char** argv) {
    // Without the glib dispatcher "no event pending" is exact, which the idle hook relies on.
    setenv("QT_NO_GLIB", "1", 1);
    // A reader of our output that has gone is an error on write, not the end of the program.
    plat::IgnoreBrokenPipe();
    // Every party kind, for the sessions to make their parties from.
    InstallPartyFactory();

    // The program's own options come out; the host's command line is the remaining arguments
    // joined by single blanks (where a flag of any other name is refused).
    std::string commandLine;
    std::string home;
    std::string nickname;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::printf("%s\n%s", kUsage, kHelp);
            return 0;
        }
        if (arg == "--version") {
            std::printf("mervox %s\n", MERVOX_VERSION);
            return 0;
        }
        if (arg == "--home" || arg == "--nickname") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "mervox: %s needs a value\n%s", arg.c_str(), kUsage);
                return 1;
            }
            (arg == "--home" ? home : nickname) = argv[++i];
            continue;
        }
        if (!commandLine.empty()) {
            commandLine += ' ';
        }
        commandLine += arg;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(CMERVOXApp::kAppTitle));
    QApplication::setDesktopFileName(QStringLiteral("mervox"));
    QApplication::setWindowIcon(ProgramIcon());

    plat::CQtMessageSink messageSink;
    plat::SetMessageSink(&messageSink);
    plat::CQtFactory kitFactory;
    plat::SetKitFactory(&kitFactory);

    int status = 0;
    CProgramHome programHome;
    if (!programHome.Prepare(false, home, nickname)) {
        status = 1;
    } else {
        if (!programHome.Home().empty()) {
            plat::SetModuleHome(programHome.Home());
        }
        CMERVOXApp app(commandLine);
        if (!app.InitInstance()) {
            status = 1;
        } else {
            // One turn after another until the program quits (session/MainLoop.h).
            status = QApplication::exec();
        }
    }
    plat::FinishHostLookups();
    plat::SetKitFactory(nullptr);
    plat::SetMessageSink(nullptr);
    return status;
}
