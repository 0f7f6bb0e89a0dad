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

// Case folding of the ASCII letters alone, the same whatever the process locale, for names of
// files, sections and keys that are compared without regard to case.
char UpperAscii(char c);
std::string UpperAscii(std::string text);
std::string LowerAscii(std::string text);

}  // namespace plat
