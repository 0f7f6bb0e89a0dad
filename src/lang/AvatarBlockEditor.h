// CAvatarBlockEditor: rewrites the nickname and the avatar id in the text of the client's own
// session file, changing only those statements and keeping every other byte as it was: the
// "nickName" statement of the one Avatar block gets the new string, its "partyID" statement new
// second and third numbers (the first stays as written), and every "containerID" statement that
// named the old avatar id (by those two numbers, as the reader compares ids) names the new one,
// so that the modules keep their container. A missing "nickName" statement is added as the
// block's last statement, on a line of its own.
// It finds blocks and statements with the session file's own lexer, in the order and by the
// rules of the session loader, so that it changes what the loader reads and nothing else; the
// changed text is read once more and must give back the new nickname and id with every other
// token as it was.
// A text it cannot rewrite safely is refused with a reason for the user: one that does not read
// or load to its end (with the loader's message and line), no Avatar block or more than one
// (a NUL byte, which ends a comment, does not hide one), a statement spread over more than one
// line, a statement not of the usual form. What only a block's own reader judges is left to it:
// whether the background picture reads, and which words a module takes (a module's statements
// are taken to be a word and a rectangle, the form they all have).
// A plain value with no state between calls. Threading: any.
#pragma once

#include <cstdint>
#include <string>

class CAvatarBlockEditor {
public:
    struct Avatar {
        std::string nickName;
        uint32_t stamp = 0;  // the id's second and third numbers, as the file writes them
        uint32_t serial = 0;
    };

    // Reads the Avatar block's nickname and id numbers; false (with why) as Rewrite would be.
    static bool Read(const std::string& text, Avatar& avatar, std::string& why);
    // The text with avatar's nickname and id in place of the old ones; false (with why, and
    // result untouched) when the text cannot be rewritten safely or the nickname cannot be
    // written (empty, a line break or a NUL byte, or longer than a session file's string).
    static bool Rewrite(const std::string& text, const Avatar& avatar, std::string& result,
                        std::string& why);
};
