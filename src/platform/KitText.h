// Text helpers shared by the two back ends of the window kit, so that both count and compare
// text alike.
#pragma once

#include <string>

namespace plat {

// pos lowered to the start of the UTF-8 sequence it falls in, and to at most text's length.
size_t KitUtf8Floor(const std::string& text, size_t pos);

// True when text begins with prefix, ASCII letters compared without regard to case.
bool KitStartsWithNoCase(const std::string& text, const std::string& prefix);

}  // namespace plat
