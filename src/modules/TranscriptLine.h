// CTranscriptLine: one line of the session's transcript with the time it was shown, and its form
// in a text file: "[time] nickname:  text" and a line feed, UTF-8. In a file, a line break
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

    // timeFormat is a strftime format for the local time of m_time.
    std::string FormatForFile(const char* timeFormat) const;
};
