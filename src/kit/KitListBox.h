// CKitListBox: a list box of the window kit: unsorted lines of plain text, each with a
// pointer-sized item datum, at most one selected line. Indexes count from 0; kError (-1) stands
// for failure and for "no line".
// Ownership: owned by the object that created it. Threading: main thread only.
#pragma once

#include <string>

#include "kit/KitControl.h"

namespace plat {

class CKitListBox : public CKitControl {
public:
    static constexpr int kError = -1;

    // Appends a line (item datum null); its index, or kError.
    virtual int AddString(const std::string& text) = 0;
    // Inserts a line before index (-1: at the end); its index, or kError for a bad index.
    virtual int InsertString(int index, const std::string& text) = 0;
    // Deletes a line; the number of lines left, or kError for a bad index.
    virtual int DeleteString(int index) = 0;
    // Number of lines.
    virtual int GetCount() const = 0;
    // The text of a line; empty for a bad index.
    virtual std::string GetText(int index) const = 0;
    // The item datum of a line; null for a bad index.
    virtual void* GetItemData(int index) const = 0;
    // Sets the item datum of a line; false for a bad index.
    virtual bool SetItemData(int index, void* data) = 0;
    // The first line after startAfter, going on from the top when the bottom is reached and
    // stopping at startAfter, whose text begins with prefix, letters compared without regard to
    // case; -1 (or any index not in the list) as startAfter searches the whole list from the
    // top. kError when no line matches.
    virtual int FindString(int startAfter, const std::string& prefix) const = 0;
    // The selected line, or kError when none is.
    virtual int GetCurSel() const = 0;
    // Selects a line (-1: none); the index, or kError (nothing selected then) for -1 or a bad
    // index.
    virtual int SetCurSel(int index) = 0;
    // Deletes every line.
    virtual void ResetContent() = 0;
    // Shows mark after a line's text (empty: none); the text, and so GetText and FindString, stay
    // as they are. False for a bad index.
    virtual bool SetMark(int index, const std::string& mark) = 0;
    // The mark of a line; empty for a bad index.
    virtual std::string GetMark(int index) const = 0;
};

}  // namespace plat
