// CSpeakerPrefs: what the user chose for each speaker they hear: muted or not, and a playback
// volume from 0 to 200 percent. A speaker is known by their avatar id without its address word
// (which follows the machine's address), so a choice outlives a change of address. The choices
// are kept in the client home's "mutes.ini", section [Speakers], one line per avatar:
// "stamp.serial=volume" with ",muted" behind the volume when muted (both numbers as the session
// files write them). Lines the user wrote by hand are read the same way; nothing else in the file
// is changed when a choice is saved.
// Ownership: a member of the host. Threading: main thread only.
#pragma once

#include <string>
#include <vector>

#include "net/PartyID.h"

class CSpeakerPrefs {
public:
    static constexpr int kFullVolume = 100;
    static constexpr int kMaxVolume = 200;
    static constexpr const char* kFileName = "mutes.ini";
    static constexpr const char* kSection = "Speakers";

    // Reads the choices of the file at path and remembers it for Save; a missing file holds none.
    void Load(const std::string& path);
    const std::string& GetPath() const { return m_path; }

    bool IsMuted(const PartyID& id) const;
    // Percent, kFullVolume unless chosen.
    int GetVolume(const PartyID& id) const;
    // Each writes the speaker's line at once (when a file was given to Load); false when the
    // file cannot be written (the choice holds for this run all the same).
    bool SetMuted(const PartyID& id, bool muted);
    bool SetVolume(const PartyID& id, int percent);

    // The key of an avatar id in the file: "stamp.serial".
    static std::string KeyOf(const PartyID& id);
    // Reads a line's value: "volume" or "volume,muted"; false when it is neither.
    static bool ParseValue(const std::string& value, int& volume, bool& muted);

private:
    struct Entry {
        std::string key;
        bool muted = false;
        int volume = kFullVolume;
    };
    const Entry* Find(const PartyID& id) const;
    Entry& Obtain(const PartyID& id);
    bool Save(const Entry& entry) const;

    std::string m_path;
    std::vector<Entry> m_entries;
};
