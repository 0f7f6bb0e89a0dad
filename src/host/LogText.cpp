/*
 * Turns text of unknown content into one line of valid UTF-8 that can stand between quotes in a
 * log. It walks the text piece by piece, where a piece is one escaped byte, one plain ASCII
 * character or one whole UTF-8 sequence, and stops before the piece that would exceed the limit.
 */
#include "host/LogText.h"

#include "os/Format.h"

namespace {

// Counts bytes after escaping and without the cut mark, whose three bytes make 259 the longest
// result.
constexpr size_t kMaxLoggedBytes = 256;
constexpr const char* kCutMark = "\xE2\x80\xA6";  // …

bool IsContinuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
}

// The length of the well-formed UTF-8 sequence at text[at] of two to four bytes, or 0.
size_t SequenceLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) -> unsigned char {
        if (at + i >= text.size()) {
            // 0 lies in no continuation range, so a sequence cut off by the end of the text is
            // reported as malformed.
            return 0;
        }
        return static_cast<unsigned char>(text[at + i]);
    };
    const unsigned char lead = byte(0);
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return IsContinuation(byte(1)) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // No overlong forms, no surrogates.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return IsContinuation(byte(1), low, high) && IsContinuation(byte(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After 0xF0 a second byte below 0x90 would be overlong, and after 0xF4 one above 0x8F
        // would pass U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return IsContinuation(byte(1), low, high) && IsContinuation(byte(2)) &&
                       IsContinuation(byte(3))
                   ? 4
                   : 0;
    }
    return 0;
}

}  // namespace

std::string LogText(const std::string& text) {
    std::string logged;
    size_t at = 0;
    while (at < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        size_t used = 1;
        std::string piece;
        // The backslash is escaped too, so that a backslash followed by n in the text, logged as
        // \\n, stays distinct from a line break, logged as \n.
        if (c == '"' || c == '\\') {
            piece = {'\\', static_cast<char>(c)};
        } else if (c == '\n') {
            piece = "\\n";
        } else if (c == '\r') {
            piece = "\\r";
        } else if (c == '\t') {
            piece = "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            piece = plat::Format("\\x%02x", static_cast<unsigned>(c));
        } else if (c < 0x80) {
            piece = static_cast<char>(c);
        } else if (const size_t length = SequenceLength(text, at); length > 0) {
            piece = text.substr(at, length);
            used = length;
        } else {
            // Only the one bad byte is consumed and reading goes on at the next: 0xC3 followed by
            // "(" is logged as \xc3(.
            piece = plat::Format("\\x%02x", static_cast<unsigned>(c));
        }
        // Checked before appending, so neither an escape nor a UTF-8 sequence is ever cut in half.
        if (logged.size() + piece.size() > kMaxLoggedBytes) {
            return logged + kCutMark;
        }
        logged += piece;
        at += used;
    }
    return logged;
}
