// CProgramHome: where a program's home directory is (its INI file, its session directory and, on
// a server, its event log), and the making of a new home from the template that an installed
// program ships.
//
// The home of a program is, in this order: the directory given with --home; $MERVOX_HOME; for
// an installed program (<prefix>/bin with <prefix>/share/mervox beside it) the user's own,
// <data>/mervox/client or <data>/mervox/server below $XDG_DATA_HOME (~/.local/share); for a
// program in its build tree the directory beside the program, as the host finds it itself.
//
// An installed program makes its home from <prefix>/share/mervox/client-home (server-home) on
// first start. A client home is made when its session file sessions/client.mvl is missing: the
// files it lacks are copied (nothing it has is replaced), and the new session file gets an
// avatar id of its own (the modules that name the avatar as their container follow it) and the
// nickname (the login name unless one is given). A server home is made only when it is missing
// or empty, so that a directory an administrator filled is never added to.
// Ownership: owned by the program's entry. Threading: main thread.
#pragma once

#include <cstdint>
#include <string>

class CProgramHome {
public:
    // The client's session file, below its home.
    static constexpr const char* kClientSession = "sessions/client.mvl";

    // Finds the home and makes it when it is new. explicitHome is the --home directory (or
    // empty); nickname is the nickname of a client home made now (empty: the login name).
    // False, after a message box, when a home could not be made.
    bool Prepare(bool isServer, const std::string& explicitHome, const std::string& nickname);
    // The home found by Prepare; empty when the program's own directory is its home.
    const std::string& Home() const { return m_home; }

    // Copies the template into a client home that has no session file yet and personalises the
    // new session file; true when the home holds a session file afterwards.
    static bool MakeClientHome(const std::string& home, const std::string& templateDir,
                               const std::string& nickname);
    // Copies the template into a missing or empty server home; true when the home was there
    // already or is made.
    static bool MakeServerHome(const std::string& home, const std::string& templateDir);

    // The client session text with the avatar's id (the first partyID, and every partyID and
    // containerID that names it) set to {0, stamp, serial} and every nickName set to nickname.
    static std::string PersonaliseSession(const std::string& text, uint32_t stamp, uint32_t serial,
                                          const std::string& nickname);
    // A nickname that a session file can hold: letters, digits, '.', '_' and '-' of the text,
    // at most 40 of them; "Guest" when none is left.
    static std::string CleanNickname(const std::string& text);

private:
    std::string m_home;
};
