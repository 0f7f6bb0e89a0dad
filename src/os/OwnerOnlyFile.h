// Files that hold secrets or what guards them (an identity secret, remembered passwords, the
// server's bindings, password hashes and bans): replaced as one step and kept readable and
// writable by their owner alone (0600), whatever mode an older copy had.
// Free functions. Threading: main thread.
#pragma once

#include <string>

namespace plat {

// Replaces the file with text as ReplaceTextFile does (a copy on disk before it is renamed over
// the old one), the copy made owner-only before anything is written to it, whatever mode the
// old file had. False when it cannot be written.
bool WriteOwnerOnlyFile(const std::string& path, const std::string& text);
// Reads the whole file; missing is set when there is none (false then). A file that others may
// read or write is made owner-only first.
bool ReadOwnerOnlyFile(const std::string& path, std::string& text, bool& missing);

}  // namespace plat
