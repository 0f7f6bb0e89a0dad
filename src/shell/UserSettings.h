// CUserSettings: the user's choices for the client's window, read from the [User] section of
// mervox.INI: the talk key, whether it also works while another program has the focus, whether
// a lost connection is rejoined by itself, whether joins and leaves show in the transcript, and
// whether text that arrives while the window is in the background is shown as a notification.
// A settings dialog changes a copy and hands it to CMERVOXView::ApplyUserSettings, which puts it
// into effect in the running window; Load reads the file afresh.
// Plain values. Threading: main thread only.
#pragma once

#include <string>

struct CUserSettings {
    static constexpr const char* kSection = "User";
    static constexpr const char* kDefaultTalkKey = "Ctrl+Space";

    std::string talk_key = kDefaultTalkKey;  // a key sequence as Qt writes it ("F12", "Ctrl+Space")
    bool talk_key_global = false;            // also while another program has the focus (X11)
    bool reconnect = true;                   // rejoin a lost session by itself
    bool join_leave_lines = true;            // "*** bob joined" and "*** bob left" lines
    bool text_notifications = true;          // a desktop notification of text in the background

    // The settings of the INI file at path; a missing file or key gives the default, an empty
    // talk_key too.
    static CUserSettings Load(const std::string& path);
};
