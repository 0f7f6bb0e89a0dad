// The one main of every test program: makes the application object that the event loop, the
// socket notifiers and the widgets need, then runs the tests on this one thread.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "parties/PartyFactory.h"
#include "sockets/HostLookup.h"

int main(int argc, char** argv) {
    // The glib dispatcher reports "about to block" on every pass; the plain Unix dispatcher reports
    // it only when no event is pending, which the idle hook relies on.
    setenv("QT_NO_GLIB", "1", 1);
    if (!getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Every party kind, as the programs install them.
    InstallPartyFactory();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // Look-ups that tests started and their hosts cancelled end before the application does.
    plat::FinishHostLookups();
    return status;
}
