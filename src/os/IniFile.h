// Reading of private profile (INI) files, as the configuration needs it: section and key names
// are compared without regard to case, values are trimmed of blanks and of one pair of enclosing
// quotes, and a missing file, section or key gives the default. The file is read afresh on every
// call. Writing changes only the lines of the keys it sets (a key that is missing is added at the
// end of its section, a section that is missing at the end of the file) and keeps every other
// byte of the file, comments and line endings included.
// Free functions, no state. Threading: main thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plat {

// The value of key in section of the file at path, at most bufferSize - 1 characters (the rest
// is cut), or defaultValue when the file, section or key is missing. A key present with nothing
// after its '=' gives the empty string, not the default.
std::string ReadIniString(const std::string& section, const std::string& key,
                          const std::string& defaultValue, const std::string& path,
                          size_t bufferSize = 260);

// The value read as a decimal integer: an optional sign and the leading digits (none gives 0);
// defaultValue when the key is missing. Wraps on overflow, as a 32-bit accumulator would.
int ReadIniInt(const std::string& section, const std::string& key, int defaultValue,
               const std::string& path);

// One value to write: key in section.
struct ProfileValue {
    std::string section;
    std::string key;
    std::string value;
    bool operator==(const ProfileValue&) const = default;
};

// The text of an INI file with values set: each key's first line in its section gets the new
// value (the line's key and the blanks before it stay as they were), a missing key is added after
// the last line of its section, a missing section is added at the end. Lines are cut at each LF,
// as the reader cuts them, and keep their own ends; an added line is ended as the text ends its
// first line (CR LF or LF). A value the reader would trim or unquote (blanks at either end, or
// a pair of enclosing quotes) is written in double quotes, so that it reads back as given.
std::string SetProfileValues(const std::string& text, const std::vector<ProfileValue>& values);

// Writes values into the file at path (made when missing) through SetProfileValues, replacing
// the file whole by renaming a complete copy over it (ReplaceTextFile: a link stays a link, the
// permissions stay), so that a failure leaves the old file.
// False when the file cannot be read or written, or when a value or name holds a line break.
bool WriteIniValues(const std::string& path, const std::vector<ProfileValue>& values);

}  // namespace plat
