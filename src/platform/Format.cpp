#include "platform/Format.h"

#include <cstdarg>
#include <cstdio>

namespace plat {

// The first pass only measures and the second fills the string; a formatting error gives an empty
// string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // vsnprintf uses up its argument list, so measuring needs a copy.
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0) {
        // The extra byte holds the terminating null: "abc" gets 4 bytes, then shrinks to 3.
        text.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(needed));
    }
    va_end(args);
    return text;
}

std::string OneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

}  // namespace plat
