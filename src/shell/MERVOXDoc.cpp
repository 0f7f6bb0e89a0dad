/*
 * Cuts the document strings out of one newline-separated constant and joins two of them into the
 * caption.
 */
#include "shell/MERVOXDoc.h"

std::string CMERVOXDoc::GetDocString(int index) {
    const std::string strings = kDocStrings;
    size_t start = 0;
    // Skips index newlines: index 3 starts right on a newline and gives an empty string, and index
    // 7, past the last string, gives one too.
    for (int i = 0; i < index; ++i) {
        const size_t next = strings.find('\n', start);
        if (next == std::string::npos) {
            return std::string();
        }
        start = next + 1;
    }
    const size_t end = strings.find('\n', start);
    return strings.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string CMERVOXDoc::GetFrameTitle() const {
    return GetDocString(1) + " - " + GetDocString(0);
}
