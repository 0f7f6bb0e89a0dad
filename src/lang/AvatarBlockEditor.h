// CAvatarBlockEditor: rewrites the nickname and the avatar id in the text of the client's own
// session file, changing only those statements and keeping every other byte as it was: the
// "nickName" statement of the one Avatar block gets the new string, its "partyID" statement new
// second and third numbers (the first stays as written), and every "containerID" statement that
// named the old avatar id (by those two numbers, as the reader compares ids) names the new one,
// so that the modules keep their container. A missing "nickName" statement is added as the
// block's last statement, on a line of its own.
// A text it cannot rewrite safely is refused with a reason for the user: no Avatar block or more
// than one, a statement spread over more than one line, a statement not of the usual form.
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
