// Local time, formatted for the event log. The formatting always uses the C locale (English
// month names), whatever locale the process runs in.
// Free functions; the C locale object is made once. Threading: main thread.
#pragma once

#include <ctime>
#include <string>

namespace plat {

// The current local time formatted with a strftime format.
std::string FormatLocalTime(const char* format);
// The local time of t formatted with a strftime format.
std::string FormatLocalTime(const char* format, std::time_t t);

}  // namespace plat
