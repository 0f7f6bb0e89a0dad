#include "platform/IniFile.h"

#include <cstdint>
#include <fstream>

#include "platform/Format.h"

namespace plat {

namespace {

// The carriage return counts as blank, so lines of CR LF files, which getline cuts at LF only,
// lose it in Trim.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Finds the raw (trimmed, unquoted) value; false when the file, section or key is missing.
bool FindValue(const std::string& section, const std::string& key, const std::string& path,
               std::string& value) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    bool inSection = false;
    std::string line;
    while (std::getline(file, line)) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == ';') {
            continue;
        }
        if (text[0] == '[') {
            // For "[Main] x" the bracket is at 5, so four characters from 1 give "Main"; without a
            // closing bracket the rest of the line is the name.
            const size_t close = text.find(']');
            const std::string name =
                Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            // Set anew at each header, so a section that occurs twice is searched in both places.
            inSection = SameName(name, section);
            continue;
        }
        if (!inSection) {
            continue;
        }
        const size_t equals = text.find('=');
        if (equals == std::string::npos || !SameName(Trim(text.substr(0, equals)), key)) {
            continue;
        }
        // Only the first '=' separates, so the value may hold more of them.
        value = Trim(text.substr(equals + 1));
        // The size test keeps a lone quote from counting as a pair. Quotes go after trimming, so
        // blanks inside them survive.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return true;
    }
    return false;
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path,
                                    size_t bufferSize) {
    std::string value;
    if (!FindValue(section, key, path, value)) {
        value = defaultValue;
    }
    const size_t room = bufferSize > 0 ? bufferSize - 1 : 0;
    if (value.size() > room) {
        value.resize(room);
    }
    return value;
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path) {
    std::string value;
    if (!FindValue(section, key, path, value)) {
        return defaultValue;
    }
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    uint32_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10u + static_cast<uint32_t>(value[i] - '0');
    }
    if (negative) {
        number = 0u - number;
    }
    return static_cast<int>(number);
}

}  // namespace plat
