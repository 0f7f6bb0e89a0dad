// mervox [location]: the client. Its one argument is a location (mervox://host[:port]/session)
// or the name of a location file (.mvu); the session joins it at start. Its home directory, with
// mervox.INI and the session files, is the program's own directory, or $MERVOX_HOME when set.
#include <QApplication>
#include <cstdlib>
#include <string>

#include "platform/KitFactory.h"
#include "platform/qt/QtFactory.h"
#include "platform/qt/QtMessageSink.h"
#include "shell/MERVOXApp.h"
#include "shell/ProgramIcon.h"

int main(int argc, char** argv) {
    // Without the glib dispatcher "no event pending" is exact, which the idle hook relies on.
    setenv("QT_NO_GLIB", "1", 1);

    // The host's command line is the arguments joined by single blanks.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += ' ';
        }
        commandLine += argv[i];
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
    {
        CMERVOXApp app(commandLine);
        if (!app.InitInstance()) {
            status = 1;
        } else {
            status = QApplication::exec();
        }
    }
    plat::SetKitFactory(nullptr);
    plat::SetMessageSink(nullptr);
    return status;
}
