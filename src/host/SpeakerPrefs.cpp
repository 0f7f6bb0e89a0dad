/*
 * Keeps a volume and a mute flag per speaker, read from one section of an INI file and written
 * back one entry at a time. The getters look an id up by its text key and fall back to unmuted and
 * full volume; the setters create the entry when there is none, change it and save it at once.
 * Load comes first: it sets the path, and without a path changes stay in memory.
 */
#include "host/SpeakerPrefs.h"

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>

#include "os/IniFile.h"

namespace {

std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return std::string();
    }
    const size_t end = text.find_last_not_of(" \t\r\n");
    // For "  a b " begin is 2 and end is 4, so 3 characters are taken.
    return text.substr(begin, end - begin + 1);
}

// Giving both ends makes texts of different length unequal. Only ASCII letters are folded, so the
// locale plays no part.
bool SameText(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
    });
}

}  // namespace

std::string CSpeakerPrefs::KeyOf(const PartyID& id) {
    // The id's words are kept in network byte order; ntohl makes the key the same on any machine.
    // Stamp 12 and serial 34 give "12.34".
    return std::to_string(ntohl(id.stamp)) + "." + std::to_string(ntohl(id.serial));
}

// "80, Muted" gives 80 and true, "80" gives 80 and false, "80,loud" is refused. On failure volume
// is untouched, but muted may already be reset.
bool CSpeakerPrefs::ParseValue(const std::string& value, int& volume, bool& muted) {
    const std::string text = Trimmed(value);
    const size_t comma = text.find(',');
    // Without a comma, find gives npos and substr takes the whole text.
    const std::string number = Trimmed(text.substr(0, comma));
    // Digits only, and at most three, so std::stoi below can't throw; a sign is refused as well.
    if (number.empty() || number.size() > 3 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    muted = false;
    if (comma != std::string::npos) {
        if (!SameText(Trimmed(text.substr(comma + 1)), "muted")) {
            return false;
        }
        muted = true;
    }
    volume = std::min(std::stoi(number), kMaxVolume);
    return true;
}

void CSpeakerPrefs::Load(const std::string& path) {
    m_path = path;
    m_entries.clear();
    std::ifstream file(path, std::ios::binary);
    bool inSection = false;
    std::string line;
    while (file && std::getline(file, line)) {
        const std::string text = Trimmed(line);
        if (text.empty() || text[0] == ';') {
            continue;
        }
        if (text[0] == '[') {
            const size_t close = text.find(']');
            // Each header sets the state anew, so another section, or a header without ']', ends
            // this one. A section that occurs twice is read both times.
            inSection = close != std::string::npos &&
                        SameText(Trimmed(text.substr(1, close - 1)), kSection);
            continue;
        }
        const size_t equals = text.find('=');
        Entry entry;
        // The test for npos must precede ParseValue: npos + 1 wraps to 0, and the whole line would
        // be taken as the value.
        if (!inSection || equals == std::string::npos ||
            !ParseValue(text.substr(equals + 1), entry.volume, entry.muted)) {
            continue;
        }
        entry.key = Trimmed(text.substr(0, equals));
        // The first line of a key counts, as it does for every INI reader here.
        const bool known = std::any_of(m_entries.begin(), m_entries.end(),
                                       [&](const Entry& e) { return e.key == entry.key; });
        if (!known) {
            m_entries.push_back(entry);
        }
    }
}

const CSpeakerPrefs::Entry* CSpeakerPrefs::Find(const PartyID& id) const {
    const std::string key = KeyOf(id);
    for (const Entry& entry : m_entries) {
        if (entry.key == key) {
            return &entry;
        }
    }
    return nullptr;
}

CSpeakerPrefs::Entry& CSpeakerPrefs::Obtain(const PartyID& id) {
    if (const Entry* entry = Find(id)) {
        // Find adds the const only for its read-only callers; the entry belongs to this object,
        // which is not const here.
        return const_cast<Entry&>(*entry);
    }
    m_entries.push_back(Entry{KeyOf(id)});
    return m_entries.back();
}

bool CSpeakerPrefs::IsMuted(const PartyID& id) const {
    const Entry* entry = Find(id);
    return entry != nullptr && entry->muted;
}

int CSpeakerPrefs::GetVolume(const PartyID& id) const {
    const Entry* entry = Find(id);
    return entry != nullptr ? entry->volume : kFullVolume;
}

bool CSpeakerPrefs::SetMuted(const PartyID& id, bool muted) {
    Entry& entry = Obtain(id);
    entry.muted = muted;
    return Save(entry);
}

bool CSpeakerPrefs::SetVolume(const PartyID& id, int percent) {
    Entry& entry = Obtain(id);
    // A percentage of -5 is stored as 0, and one above kMaxVolume as kMaxVolume.
    entry.volume = std::clamp(percent, 0, kMaxVolume);
    return Save(entry);
}

bool CSpeakerPrefs::Save(const Entry& entry) const {
    if (m_path.empty()) {
        return true;
    }
    std::string value = std::to_string(entry.volume);
    if (entry.muted) {
        value += ",muted";
    }
    // The value has the form ParseValue reads, such as "80,muted" or "80".
    return plat::WriteIniValues(m_path, {{kSection, entry.key, value}});
}
