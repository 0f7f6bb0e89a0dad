// printf-style formatting into a std::string, for the program's messages, status lines and
// log lines, which are all made from printf formats.
// Free functions, no state. Threading: main thread.
#pragma once

#include <string>

namespace plat {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text with every carriage return and line feed turned into a blank, for channels that show
// one message as one line of output.
std::string OneLine(const std::string& text);

}  // namespace plat
