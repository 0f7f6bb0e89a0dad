// CKitEdit: an edit control of the window kit, with these conventions, which the modules' text
// handling relies on: the text is plain (never markup), line breaks read back as CR LF, and
// character positions and lengths count bytes of that UTF-8 text, a line break counting two. A
// position inside a UTF-8 sequence stands for the start of that sequence.
// Ownership: owned by the object that created it (a module window). Threading: main thread only.
#pragma once

#include <functional>
#include <string>

#include "kit/KitControl.h"

namespace plat {

class CKitEdit : public CKitControl {
public:
    // The whole text.
    virtual std::string GetWindowText() const = 0;
    // The first maxCount characters at most (fewer rather than a split UTF-8 sequence).
    virtual std::string GetWindowText(int maxCount) const = 0;
    // Length of the whole text.
    virtual int GetWindowTextLength() const = 0;
    // Replaces the whole text and puts the caret at 0; sends no change notification.
    virtual void SetWindowText(const std::string& text) = 0;
    // The selection as start <= end; both equal the caret when nothing is selected.
    virtual void GetSel(int& start, int& end) const = 0;
    // Selects start .. end (clamped to the text; end -1 means the end of the text; start -1
    // removes the selection, leaving the caret); the caret goes to end.
    virtual void SetSel(int start, int end) = 0;
    // Replaces the selection with text (empty deletes it), caret after it, then sends the change
    // notification as a user's edit does. Works on read-only controls too.
    virtual void ReplaceSel(const std::string& text) = 0;
    // Scrolls the caret into view.
    virtual void ScrollCaret() = 0;
    // Called after each change of the text by the user (typing, pasting, Enter) or ReplaceSel.
    virtual void SetChangeHandler(std::function<void()> handler) = 0;
    // Asked for the tooltip of the text under the pointer, with that character's position; an
    // empty answer shows none. No handler: no tooltips.
    virtual void SetToolTipHandler(std::function<std::string(int position)> handler) = 0;
    // Shows the text from position to the end greyed, whatever is inserted there later (-1:
    // none). Only the look changes: the text reads back as it is.
    virtual void SetDimmedFrom(int position) = 0;
};

}  // namespace plat
