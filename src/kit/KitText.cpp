/*
 * Measures, shortens, compares and searches text, and inserts list lines. Shortening and the test
 * for it share one cut point, so they cannot disagree about whether a text is cut. List searching
 * rests on the prefix comparison, which folds only the letters A to Z.
 */
#include "kit/KitText.h"

namespace plat {

size_t KitUtf8Floor(const std::string& text, size_t pos) {
    if (pos >= text.size()) {
        return text.size();
    }
    // Continuation bytes are 10xxxxxx; a sequence is at most four bytes long.
    size_t start = pos;
    while (start > 0 && pos - start < 3 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    // A byte that is still a continuation after three steps back means malformed text, so pos is
    // returned unchanged. In "a€" (61 E2 82 AC) pos 3 steps back to 1.
    return (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 ? pos : start;
}

// The byte at which the character after the first maxChars begins, or text's length.
static size_t CutPoint(const std::string& text, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Tested before counting, so a text of exactly maxChars characters runs to the end and
            // is not cut; "abc" with maxChars 2 gives 2.
            if (chars == maxChars) {
                return i;
            }
            ++chars;
        }
    }
    return text.size();
}

bool KitIsCut(const std::string& text, size_t maxChars) {
    return CutPoint(text, maxChars) < text.size();
}

std::string KitShownText(const std::string& text, size_t maxChars) {
    const size_t cut = CutPoint(text, maxChars);
    return cut < text.size() ? text.substr(0, cut) + "\u2026" : text;
}

static char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool KitStartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[i]) != LowerAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

int KitInsertListLine(std::vector<KitListLine>& lines, int index, const std::string& text) {
    int count = static_cast<int>(lines.size());
    if (index < 0) {
        index = count;
    } else if (index > count) {
        return -1;
    }
    lines.insert(lines.begin() + index, KitListLine{text, nullptr, {}});
    return index;
}

int KitFindListLine(const std::vector<KitListLine>& lines, int startAfter,
                    const std::string& prefix) {
    int count = static_cast<int>(lines.size());
    if (startAfter < 0 || startAfter >= count) {
        startAfter = -1;
    }
    for (int step = 1; step <= count; ++step) {
        // With three lines and startAfter 1 this visits 2, 0, 1; with -1 it visits 0, 1, 2. An
        // empty list never gets here, so count is not zero.
        int index = (startAfter + step) % count;
        if (KitStartsWithNoCase(lines[index].text, prefix)) {
            return index;
        }
    }
    return -1;
}

}  // namespace plat
