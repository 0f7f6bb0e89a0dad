/*
 * Settles which directory a program works in and, for an installed program, fills a new home from
 * a template. Prepare picks the path and hands it to MakeServerHome or MakeClientHome; the client
 * branch then rewrites the copied session file with fresh id numbers and a cleaned nickname. A
 * client home that has its session file, or a server home that is neither missing nor empty,
 * counts as made and is left as it is.
 */
#include "host/ProgramHome.h"

#include <regex>

#include "os/Format.h"
#include "os/HomeFiles.h"
#include "os/MessageBox.h"
#include "os/ModuleFile.h"

namespace {

constexpr size_t kMaxNickname = 40;

// A number for a new avatar id: never 0, and small enough for a signed word.
uint32_t IdWord() {
    // The remainder is 0 to 0x3FFFFFFF, so the result runs from 1 to 0x40000000.
    return 1 + plat::RandomWord() % 0x40000000u;
}

}  // namespace

bool CProgramHome::Prepare(bool isServer, const std::string& explicitHome,
                           const std::string& nickname) {
    const std::string dataDir = plat::GetInstalledDataDir();
    m_home = explicitHome.empty() ? plat::GetHomeVariable() : explicitHome;
    // Without a data directory there is no template to copy, so the user's own directory is not
    // tried and m_home may stay empty.
    if (m_home.empty() && !dataDir.empty()) {
        const std::string userData = plat::GetUserDataDir();
        if (!userData.empty()) {
            m_home = userData + (isServer ? "/mervox/server" : "/mervox/client");
        }
    }
    if (m_home.empty() || dataDir.empty()) {
        // A build-tree program makes nothing: its home is what it finds.
        return true;
    }
    const bool made = isServer ? MakeServerHome(m_home, dataDir + "/server-home")
                               : MakeClientHome(m_home, dataDir + "/client-home",
                                                nickname.empty() ? plat::GetLoginName() : nickname);
    if (!made) {
        plat::MessageBox(plat::Format("Can't make the home directory %s", m_home.c_str()));
    }
    return made;
}

bool CProgramHome::MakeClientHome(const std::string& home, const std::string& templateDir,
                                  const std::string& nickname) {
    const std::string session = home + "/" + kClientSession;
    // Tested before anything is copied, so that later starts keep the id and nickname the file
    // already has.
    if (plat::IsRegularFile(session)) {
        return true;
    }
    if (!plat::CopyMissingFiles(templateDir, home)) {
        return false;
    }
    std::string text;
    if (!plat::ReadTextFile(session, text)) {
        return false;
    }
    return plat::ReplaceTextFile(
        session, PersonaliseSession(text, IdWord(), IdWord(), CleanNickname(nickname)));
}

bool CProgramHome::MakeServerHome(const std::string& home, const std::string& templateDir) {
    if (!plat::IsMissingOrEmptyDirectory(home)) {
        return true;
    }
    return plat::CopyMissingFiles(templateDir, home);
}

std::string CProgramHome::PersonaliseSession(const std::string& text, uint32_t stamp,
                                             uint32_t serial, const std::string& nickname) {
    const std::string id = plat::Format("{0, %u, %u}", stamp, serial);
    std::string result = text;
    std::smatch first;
    const std::regex partyID(R"(partyID\s*\{\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\})");
    if (std::regex_search(result, first, partyID)) {
        // The groups in first point into result, so they are copied into the new pattern before
        // result is assigned. If the first partyID is {0, 5, 6}, each partyID or containerID of
        // {0, 5, 6} changes, whatever its spacing, while {0, 5, 7} stays.
        const std::regex named("(partyID|containerID)\\s*\\{\\s*" + first[1].str() + "\\s*,\\s*" +
                               first[2].str() + "\\s*,\\s*" + first[3].str() + "\\s*\\}");
        result = std::regex_replace(result, named, "$1 " + id);
    }
    // The nickname holds only characters that need no quoting (see CleanNickname).
    const std::regex nick(R"(nickName\s*"[^"\n]*"\s*;)");
    // regex_replace reads '$' in the replacement as a group reference, so callers must pass a
    // nickname that went through CleanNickname.
    return std::regex_replace(result, nick, "nickName \"" + nickname + "\";");
}

std::string CProgramHome::CleanNickname(const std::string& text) {
    std::string nickname;
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        // Other characters are dropped, not replaced: "Ann Lee!" becomes "AnnLee". The bytes of
        // accented UTF-8 letters lie outside these ranges and vanish too.
        if (allowed && nickname.size() < kMaxNickname) {
            nickname += c;
        }
    }
    return nickname.empty() ? "Guest" : nickname;
}
