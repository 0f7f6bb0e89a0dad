// CTranscriptLine: one line of the session's transcript with the time it was shown, and its form
// in a text file: "[time] nickname:  text" and a line feed, UTF-8; a line of the program's own
// ("*** bob joined") has no nickname and is "[time] *** bob joined". In a file, a line break
// inside the text continues the line on the next one after a tab, and other control characters
// become blanks, so that a line of a peer's text cannot pose as another line, nor steer the
// terminal that shows the file.
// Ownership: a plain record. Threading: main thread.
#pragma once

#include <ctime>
#include <string>

struct CTranscriptLine {
    std::time_t m_time = 0;
    std::string m_nickName;
    std::string m_text;
    // A line of the program's own: m_text is the whole line, m_nickName is empty.
    bool m_notice = false;

    // timeFormat is a strftime format for the local time of m_time.
    std::string FormatForFile(const char* timeFormat) const;
};
