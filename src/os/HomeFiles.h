// The file work of making a home directory from a template: copying the files a home lacks,
// reading and replacing one text file, and the facts a new home is personalised with (the login
// name, random numbers).
// Free functions, no state. Threading: main thread.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Copies every file and directory below from that to does not have yet, making to and the
// directories on the way; an existing file is never replaced. False when something could not
// be read or written (what was copied stays).
bool CopyMissingFiles(const std::string& from, const std::string& to);

// True when path is a regular file (or a link to one).
bool IsRegularFile(const std::string& path);
// True when path names nothing, or an empty directory.
bool IsMissingOrEmptyDirectory(const std::string& path);
// True when path names something (a link to nothing counts as nothing); what cannot be told
// counts as something, so that nothing is made in its place.
bool PathExists(const std::string& path);

// The whole content of a file; false when it cannot be read.
bool ReadTextFile(const std::string& path, std::string& text);
// The permissions a replaced file gets: the old one's, or the owner's read and write alone.
enum class FileMode { kKeep, kOwnerOnly };
// Replaces the file's content as one step (a new file, on disk before it is renamed over the old
// one, with the old one's permission bits where the file system keeps them, else owner-only; a
// new file is owner-only; with kOwnerOnly always owner-only); a link is followed, and stays a
// link to the replaced file. False when it cannot be written, when path is a link to nothing or
// names something other than a regular file (what was there is then as it was).
bool ReplaceTextFile(const std::string& path, const std::string& text,
                     FileMode mode = FileMode::kKeep);

// The name the user logged in with (from the password database, else $USER); may be empty.
std::string GetLoginName();

// A random number from the system's generator.
uint32_t RandomWord();

}  // namespace plat
