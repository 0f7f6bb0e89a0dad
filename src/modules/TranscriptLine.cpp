/*
 * Turns one transcript line into its saved text; the nickname and the text go through the same
 * filter, and a notice skips the nickname part.
 */
#include "modules/TranscriptLine.h"

#include "os/LocalTime.h"

namespace {

void AppendClean(std::string& out, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            // CR LF counts as one break, so "a\r\nb" gives a single continuation line, not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out += "\n\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += c == '\t' ? '\t' : ' ';
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

std::string CTranscriptLine::FormatForFile(const char* timeFormat) const {
    std::string out = "[";
    out += plat::FormatLocalTime(timeFormat, m_time);
    out += "] ";
    if (!m_notice) {
        AppendClean(out, m_nickName);
        out += ":  ";
    }
    AppendClean(out, m_text);
    out += '\n';
    return out;
}
