// printf-style formatting into a std::string, for the program's messages, status lines and
// log lines, which are all specified as printf formats.
#pragma once

#include <string>

namespace plat {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace plat
