/*
 * Reads the window's settings from one INI section, passing each read its default. Numbers serve
 * as switches: 0 is off, any other value is on.
 */
#include "shell/UserSettings.h"

#include "os/IniFile.h"

CUserSettings CUserSettings::Load(const std::string& path) {
    CUserSettings settings;
    settings.talk_key = plat::ReadIniString(kSection, "talk_key", kDefaultTalkKey, path);
    // Covers a key that is present but blank.
    if (settings.talk_key.empty()) {
        settings.talk_key = kDefaultTalkKey;
    }
    settings.talk_key_global = plat::ReadIniInt(kSection, "talk_key_global", 0, path) != 0;
    settings.reconnect = plat::ReadIniInt(kSection, "reconnect", 1, path) != 0;
    settings.join_leave_lines = plat::ReadIniInt(kSection, "join_leave_lines", 1, path) != 0;
    settings.text_notifications = plat::ReadIniInt(kSection, "text_notifications", 1, path) != 0;
    return settings;
}
