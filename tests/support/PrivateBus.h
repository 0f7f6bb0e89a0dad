// CPrivateBus: a session bus of a test's own, a dbus-daemon started for it and killed with it,
// so that stand-in desktop services can be offered without touching the user's bus.
// Ownership: owns the daemon process. Threading: the test's main thread.
#pragma once

#include <QProcess>
#include <QString>

class CPrivateBus {
public:
    CPrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000)) {
            return;
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~CPrivateBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    CPrivateBus(const CPrivateBus&) = delete;
    CPrivateBus& operator=(const CPrivateBus&) = delete;
    // The bus's address; empty when no daemon could be started.
    const QString& Address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};
