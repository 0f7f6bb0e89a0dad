// Reading of private profile (INI) files, as the configuration needs it: section and key names
// are compared without regard to case, values are trimmed of blanks and of one pair of enclosing
// quotes, and a missing file, section or key gives the default. The file is read afresh on every
// call; nothing is ever written.
// Free functions, no state. Threading: main thread.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// The value of key in section of the file at path, at most bufferSize - 1 characters (the rest
// is cut), or defaultValue when the file, section or key is missing. A key present with nothing
// after its '=' gives the empty string, not the default.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path,
                                    size_t bufferSize = 260);

// The value read as a decimal integer: an optional sign and the leading digits (none gives 0);
// defaultValue when the key is missing. Wraps on overflow, as a 32-bit accumulator would.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path);

}  // namespace plat
