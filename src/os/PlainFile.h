// Opening a file that must be a plain file: a named pipe, a device or a directory under the
// name is refused before anything reads it (opening never waits for a pipe's writer).
// A free function. Threading: main thread.
#pragma once

#include <cstdio>
#include <string>

namespace plat {

// Opens path for reading in binary mode; null when it does not open or is not a plain file,
// with the reason in reason ("not a plain file", "no such file", ...).
std::FILE* OpenPlainFile(const std::string& path, std::string& reason);

}  // namespace plat
