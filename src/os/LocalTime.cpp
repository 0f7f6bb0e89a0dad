#include "os/LocalTime.h"

#include <locale.h>
#include <time.h>

namespace plat {

namespace {

locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

std::string FormatLocalTime(const char* format) {
    return FormatLocalTime(format, std::time(nullptr));
}

std::string FormatLocalTime(const char* format, std::time_t t) {
    std::tm local{};
    if (!localtime_r(&t, &local)) {
        return std::string();
    }
    char buffer[256];
    const locale_t locale = CLocale();
    size_t length = 0;
    if (locale != static_cast<locale_t>(0)) {
        length = strftime_l(buffer, sizeof(buffer), format, &local, locale);
    } else {
        length = strftime(buffer, sizeof(buffer), format, &local);
    }
    return std::string(buffer, length);
}

}  // namespace plat
