/*
 * Reads single values from an INI file and rewrites chosen ones, leaving the text of the other
 * lines alone. Each read scans the file anew through FindValue and stops at the first match. A
 * write checks all values, splits the text into lines, lets SetOne edit them for one value after
 * another, joins them and replaces the file only if the text has changed. Both sides match names
 * with Trim and SameName, so that a write changes the line that a read would find.
 */
#include "os/IniFile.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>

#include "os/Format.h"
#include "os/HomeFiles.h"

namespace plat {

namespace {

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

// ASCII case is ignored, so "Volume" matches "VOLUME"; equal lengths are made sure of first,
// because the loop indexes both strings.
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
            const size_t close = text.find(']');
            // Takes what stands between the brackets: in "[ Main ] x" the ']' is at 7, so 6
            // characters are taken and trimmed to "Main". Without a ']' the rest of the line is
            // the name.
            const std::string name =
                Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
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
        // Only the first '=' divides the line, so "a = b=c" gives "b=c".
        value = Trim(text.substr(equals + 1));
        // One matching pair is taken off after the trim, so blanks inside the quotes stay. The
        // size test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return true;
    }
    return false;
}

// A line of a file being rewritten: its text without its end, and the end it had ("\r\n", "\n",
// or nothing for a last line without one). Each line keeps its own end, so that a file whose
// lines end in more than one way is cut where the reader cuts it.
struct RawLine {
    std::string text;
    std::string end;
};

std::vector<RawLine> SplitLines(const std::string& text) {
    std::vector<RawLine> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t newline = text.find('\n', pos);
        const size_t stop = newline == std::string::npos ? text.size() : newline;
        // The test against pos keeps an empty line from claiming a '\r' before its own start.
        // "a\r\nb" becomes "a" with end "\r\n" and "b" with no end.
        const bool crBefore = stop > pos && text[stop - 1] == '\r';
        RawLine line{text.substr(pos, stop - pos - (crBefore ? 1 : 0)), ""};
        if (newline != std::string::npos) {
            line.end = crBefore ? "\r\n" : "\n";
        } else if (crBefore) {
            line.end = "\r";
        }
        lines.push_back(std::move(line));
        pos = newline == std::string::npos ? text.size() : newline + 1;
    }
    return lines;
}

// The value as it is written after '=': quoted when the reader would otherwise trim it or take
// a pair of quotes off it, so that it reads back as it was.
std::string WrittenValue(const std::string& value) {
    const bool blankAtEnds = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    const bool quotedAlready = value.size() >= 2 &&
                               (value.front() == '"' || value.front() == '\'') &&
                               value.back() == value.front();
    // A value that already has quotes gets a second pair: "a" with its quotes is written as ""a"",
    // and the reader takes off the outer pair alone.
    return blankAtEnds || quotedAlready ? "\"" + value + "\"" : value;
}

// The section a line opens, or false when it opens none.
bool SectionOf(const std::string& line, std::string& name) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] != '[') {
        return false;
    }
    const size_t close = text.find(']');
    name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

bool IsKeyLine(const std::string& line, const std::string& key, size_t& equals) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == ';') {
        return false;
    }
    // The position is counted in the untrimmed line, because SetOne cuts that same line there.
    equals = line.find('=');
    return equals != std::string::npos && SameName(Trim(line.substr(0, equals)), key);
}

// Changes the first line that holds the key in the section; failing that, adds the key to the
// section, and failing that, adds the section at the end. When a section name occurs more than
// once, a new key goes into the last one.
void SetOne(std::vector<RawLine>& lines, const ProfileValue& value, const std::string& eol) {
    bool inSection = false;
    size_t lastInSection = 0;
    bool found = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (SectionOf(lines[i].text, name)) {
            inSection = SameName(name, value.section);
            if (inSection) {
                found = true;
                lastInSection = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        size_t equals = 0;
        if (IsKeyLine(lines[i].text, value.key, equals)) {
            // All up to the '=' is kept, so the indent and the key's spelling survive: "  Size =
            // 3" set to 5 becomes "  Size =5".
            lines[i].text = lines[i].text.substr(0, equals + 1) + WrittenValue(value.value);
            return;
        }
        // Blank lines do not move the insertion point, so a new key lands above the gap before the
        // next section; comment lines do move it.
        if (!Trim(lines[i].text).empty()) {
            lastInSection = i;
        }
    }
    RawLine line{value.key + "=" + WrittenValue(value.value), eol};
    if (found) {
        lines.insert(lines.begin() + static_cast<long>(lastInSection) + 1, line);
        return;
    }
    lines.push_back({"[" + value.section + "]", eol});
    lines.push_back(line);
}

bool HoldsLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

std::string SetProfileValues(const std::string& text, const std::vector<ProfileValue>& values) {
    const size_t firstEnd = text.find('\n');
    // New lines end the way the first line does; a text without a line feed gets "\n".
    const std::string eol =
        firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r' ? "\r\n" : "\n";
    std::vector<RawLine> lines = SplitLines(text);
    // Each value sees the lines added for those before it, so two keys of a new section share one
    // header, and of two values for the same key the later stays.
    for (const ProfileValue& value : values) {
        SetOne(lines, value, eol);
    }
    // A last line without its end that now has lines behind it gets one.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].end.empty()) {
            lines[i].end = eol;
        } else if (lines[i].end == "\r") {
            lines[i].end = "\r\n";
        }
    }
    std::string result;
    for (const RawLine& line : lines) {
        result += line.text + line.end;
    }
    return result;
}

bool WriteIniValues(const std::string& path, const std::vector<ProfileValue>& values) {
    for (const ProfileValue& value : values) {
        // A line break would start a line of its own, and '=' in a key or ']' in a section would
        // end the name early when read back. All values are checked before the file is touched, so
        // one bad value means none is written.
        if (value.section.empty() || value.key.empty() || HoldsLineBreak(value.section) ||
            HoldsLineBreak(value.key) || HoldsLineBreak(value.value) ||
            value.key.find('=') != std::string::npos ||
            value.section.find(']') != std::string::npos) {
            return false;
        }
    }
    std::string text;
    // A missing file is no failure: text stays empty and the file is built from the values alone.
    if (!ReadTextFile(path, text) && access(path.c_str(), F_OK) == 0) {
        return false;  // present but unreadable: never replaced blind
    }
    const std::string result = SetProfileValues(text, values);
    if (result == text) {
        return true;
    }
    return ReplaceTextFile(path, result);
}

std::string ReadIniString(const std::string& section, const std::string& key,
                          const std::string& defaultValue, const std::string& path,
                          size_t bufferSize) {
    std::string value;
    if (!FindValue(section, key, path, value)) {
        value = defaultValue;
    }
    // bufferSize counts a terminating zero, as for a char array: 8 lets 7 characters through, and
    // 0 gives an empty string. The default is cut in the same way.
    const size_t room = bufferSize > 0 ? bufferSize - 1 : 0;
    if (value.size() > room) {
        value.resize(room);
    }
    return value;
}

int ReadIniInt(const std::string& section, const std::string& key, int defaultValue,
               const std::string& path) {
    std::string value;
    if (!FindValue(section, key, path, value)) {
        return defaultValue;
    }
    // Reads an optional sign and the digits after it, and stops at the first other character:
    // "12px" gives 12. A key that is present but has no digits gives 0, not the default.
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    // Unsigned, so that too many digits wrap modulo 2^32 instead of overflowing a signed int:
    // "4294967295" comes out as -1. The sign is applied in the same arithmetic.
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
