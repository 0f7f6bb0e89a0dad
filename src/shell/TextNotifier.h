// CTextNotifier: the desktop notification of text that came while the main window was in the
// background, through the notification service of the session bus
// (org.freedesktop.Notifications). One notification stands for all the lines not yet seen: each
// new line replaces it ("3 new lines in MERVOX", the last line as its body), and Clear closes it
// once the window is active again. Every call is asynchronous; without the service (a desktop
// that offers none, no session bus) the calls fail quietly and nothing is shown.
// Ownership: owned by the main view. Threading: main thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <string>

class CTextNotifier : public QObject {
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    // The bus is asked only when the first notification is due.
    CTextNotifier();
    // On a given bus (a test's own).
    explicit CTextNotifier(const QDBusConnection& bus);

    // unseen lines came; line is the last of them ("nickname:  text"). While the service has
    // not answered the call before, only the newest of the lines since is kept, and goes once
    // the answer (the id of the notification to replace) is there.
    void Notify(int unseen, const std::string& line);
    // Closes the notification shown, if any.
    void Clear();
    // The service's id of the notification shown, 0 while none (or not yet answered).
    unsigned GetShownId() const { return m_shownId; }

    // The body as the service is given it: a line cut to 200 bytes (at a character's start,
    // with "…"), with the characters of the service's markup written as entities, so that a
    // peer's text is shown as it was typed and never as markup or a link.
    static QString BodyOf(const std::string& line);

private:
    QDBusConnection Bus();
    void Send(int unseen, const std::string& line);
    void OnAnswer(unsigned id);

    bool m_haveBus = false;
    QDBusConnection m_bus{QString()};
    unsigned m_shownId = 0;
    // Set by Clear while a Notify is still unanswered: its notification is closed on arrival.
    bool m_closeOnAnswer = false;
    bool m_waiting = false;
    // What came while a call waited for its answer.
    bool m_pending = false;
    int m_pendingUnseen = 0;
    std::string m_pendingLine;
};
