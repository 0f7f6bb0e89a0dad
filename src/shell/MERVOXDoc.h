// CMERVOXDoc: the client's document. It holds and stores nothing; it names the window (the
// document name before the window title in the frame's caption).
// Ownership: owned by the application (CMERVOXApp) for the whole run. Threading: main thread.
#pragma once

#include <string>

class CMERVOXDoc {
public:
    // The document strings: window title, document name, new-file name, no filter, no
    // extension, type identifier, type name.
    static constexpr const char* kDocStrings =
        "MERVOX\nQuorvane\nMERVOX\n\n\nMERVOX.Document\nMERVOX Document";

    // A new document succeeds and holds nothing.
    bool OnNewDocument() { return true; }

    // One of the document strings by its place: 0 the window title, 1 the document name, ...
    static std::string GetDocString(int index);
    // The frame's caption: the document name, " - ", the window title ("Quorvane - MERVOX").
    std::string GetFrameTitle() const;
};
