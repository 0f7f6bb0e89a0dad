// Text helpers shared by the two back ends of the window kit, so that both count and compare
// text alike. Free functions and a plain value, holding nothing of their own; main thread only,
// like the kit.
#pragma once

#include <string>
#include <vector>

namespace plat {

// pos lowered to the start of the UTF-8 sequence it falls in, and to at most text's length.
size_t KitUtf8Floor(const std::string& text, size_t pos);

// text as a line of a list or a name in running text shows it: at most maxChars characters
// (UTF-8 sequences), the rest left off and "…" put in its place. The whole text stays where it is
// kept; a long one costs its whole length to lay out, each time it is shown.
constexpr size_t kKitShownChars = 64;
std::string KitShownText(const std::string& text, size_t maxChars = kKitShownChars);
// Whether KitShownText cuts text.
bool KitIsCut(const std::string& text, size_t maxChars = kKitShownChars);

// True when text begins with prefix, ASCII letters compared without regard to case.
bool KitStartsWithNoCase(const std::string& text, const std::string& prefix);

// A line of a list box as both back ends hold it: its text and its item datum (not owned).
struct KitListLine {
    std::string text;
    void* data = nullptr;
    std::string mark;  // shown after the text (a muted speaker's mark); never part of it
};

// The insertion of CKitListBox::InsertString into lines: a line of text (item datum null) before
// index, or at the end for a negative index; the new line's index, or -1 for an index past the end
// (lines unchanged).
int KitInsertListLine(std::vector<KitListLine>& lines, int index, const std::string& text);

// The search of CKitListBox::FindString over lines: the first line after startAfter (any index
// outside lines: from the top), wrapping round and ending with startAfter itself, whose text
// begins with prefix, compared without regard to case; -1 when none does.
int KitFindListLine(const std::vector<KitListLine>& lines, int startAfter,
                    const std::string& prefix);

}  // namespace plat
