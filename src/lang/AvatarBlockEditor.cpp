#include "lang/AvatarBlockEditor.h"

#include <algorithm>
#include <vector>

#include "lang/SessionFile.h"
#include "platform/Format.h"

namespace {

enum class Kind { Word, Number, String, Punct };

struct Token {
    Kind kind;
    size_t begin;  // bytes of the text it spans
    size_t end;
    int line;
    char punct = 0;
    std::string value;  // a word's or number's text, a string's contents
};

bool SameWord(const std::string& a, const char* b) {
    return a == b;
}

// The session file's tokens with their places; false when the text holds what the session
// file reader would refuse (an unterminated string, an unknown character).
bool Tokenize(const std::string& text, std::vector<Token>& tokens) {
    int line = 1;
    size_t i = 0;
    auto isWordChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') {
                ++i;
            }
        } else if (c == '"') {
            Token token{Kind::String, i, i, line, 0, {}};
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    return false;
                }
                char ch = text[i++];
                if (ch == '"') {
                    break;
                }
                if (ch == '\n') {
                    ++line;
                }
                if (ch == '\\') {
                    if (i >= text.size()) {
                        return false;
                    }
                    ch = text[i++];
                }
                token.value += ch;
            }
            token.end = i;
            tokens.push_back(token);
        } else if (c == '{' || c == '}' || c == ',' || c == ';' || c == '=') {
            tokens.push_back(Token{Kind::Punct, i, i + 1, line, c, {}});
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            Token token{Kind::Number, i, i, line, 0, {}};
            do {
                ++i;
            } while (i < text.size() && (isWordChar(text[i]) || text[i] == '.'));
            token.end = i;
            token.value = text.substr(token.begin, i - token.begin);
            tokens.push_back(token);
        } else if (isWordChar(c)) {
            Token token{Kind::Word, i, i, line, 0, {}};
            while (i < text.size() && isWordChar(text[i])) {
                ++i;
            }
            token.end = i;
            token.value = text.substr(token.begin, i - token.begin);
            tokens.push_back(token);
        } else {
            return false;
        }
    }
    return true;
}

bool IsPunct(const std::vector<Token>& t, size_t i, char c) {
    return i < t.size() && t[i].kind == Kind::Punct && t[i].punct == c;
}

// A statement "keyword { n , n , n } ;" at i: the indexes of its three numbers.
bool ReadTriple(const std::vector<Token>& t, size_t i, size_t numbers[3]) {
    size_t at = i + 1;
    if (!IsPunct(t, at++, '{')) {
        return false;
    }
    for (int n = 0; n < 3; ++n) {
        if (at >= t.size() || t[at].kind != Kind::Number) {
            return false;
        }
        numbers[n] = at++;
        if (!IsPunct(t, at++, n < 2 ? ',' : '}')) {
            return false;
        }
    }
    return IsPunct(t, at, ';');
}

// The number as the session file reader takes it: decimal, wrapping modulo 2^32.
uint32_t NumberValue(const std::string& text) {
    uint32_t value = 0;
    size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    return text.size() > 0 && text[0] == '-' ? 0u - value : value;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

struct Edit {
    size_t begin;
    size_t end;
    std::string text;
};

struct Found {
    size_t close = 0;          // the Avatar block's closing brace
    size_t nick = SIZE_MAX;    // the nickName string token
    size_t id[3] = {0, 0, 0};  // the partyID numbers
    bool hasId = false;
};

bool FindAvatar(const std::vector<Token>& t, Found& found, std::string& why) {
    int blocks = 0;
    int depth = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (IsPunct(t, i, '{')) {
            ++depth;
        } else if (IsPunct(t, i, '}')) {
            --depth;
        }
        if (depth != 0 || t[i].kind != Kind::Word || !SameWord(t[i].value, "Avatar") ||
            !IsPunct(t, i + 1, '{')) {
            continue;
        }
        if (++blocks > 1) {
            why = "the session file has more than one Avatar block";
            return false;
        }
        int inner = 0;
        bool statementStart = true;
        size_t j = i + 2;
        for (; j < t.size(); ++j) {
            if (IsPunct(t, j, '{')) {
                ++inner;
            } else if (IsPunct(t, j, '}')) {
                if (inner == 0) {
                    break;
                }
                --inner;
            }
            const bool atStart = statementStart && inner == 0;
            statementStart = IsPunct(t, j, ';');
            if (!atStart || t[j].kind != Kind::Word) {
                continue;
            }
            if (SameWord(t[j].value, "nickName")) {
                if (found.nick != SIZE_MAX) {
                    why = "the Avatar block has more than one nickName statement";
                    return false;
                }
                if (j + 2 >= t.size() || t[j + 1].kind != Kind::String || !IsPunct(t, j + 2, ';')) {
                    why = "the nickName statement is not of the form nickName \"...\";";
                    return false;
                }
                if (t[j + 2].line != t[j].line) {
                    why = "the nickName statement runs over more than one line";
                    return false;
                }
                found.nick = j + 1;
            } else if (SameWord(t[j].value, "partyID")) {
                if (found.hasId) {
                    why = "the Avatar block has more than one partyID statement";
                    return false;
                }
                if (!ReadTriple(t, j, found.id)) {
                    why = "the partyID statement is not of the form partyID {n, n, n};";
                    return false;
                }
                if (t[found.id[2] + 2].line != t[j].line) {
                    why = "the partyID statement runs over more than one line";
                    return false;
                }
                found.hasId = true;
            }
        }
        if (j >= t.size()) {
            why = "the Avatar block has no end";
            return false;
        }
        found.close = j;
        i = j;
    }
    if (blocks == 0) {
        why = "the session file has no Avatar block";
        return false;
    }
    if (!found.hasId) {
        why = "the Avatar block has no partyID statement";
        return false;
    }
    return true;
}

}  // namespace

bool CAvatarBlockEditor::Read(const std::string& text, Avatar& avatar, std::string& why) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens)) {
        why = "the session file cannot be read";
        return false;
    }
    Found found;
    if (!FindAvatar(tokens, found, why)) {
        return false;
    }
    avatar.nickName = found.nick != SIZE_MAX ? tokens[found.nick].value : std::string();
    avatar.stamp = NumberValue(tokens[found.id[1]].value);
    avatar.serial = NumberValue(tokens[found.id[2]].value);
    return true;
}

bool CAvatarBlockEditor::Rewrite(const std::string& text, const Avatar& avatar, std::string& result,
                                 std::string& why) {
    // The reader ends a string at a NUL byte and holds at most kMaxTokenChars bytes of one.
    if (avatar.nickName.empty() ||
        avatar.nickName.size() > static_cast<size_t>(CSessionFile::kMaxTokenChars) ||
        avatar.nickName.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        why = plat::Format(
            "the nickname must be one line of 1 to %d bytes (a letter outside ASCII takes 2 "
            "to 4), without a NUL character",
            CSessionFile::kMaxTokenChars);
        return false;
    }
    std::vector<Token> t;
    if (!Tokenize(text, t)) {
        why = "the session file cannot be read";
        return false;
    }
    Found found;
    if (!FindAvatar(t, found, why)) {
        return false;
    }

    std::vector<Edit> edits;
    if (found.nick != SIZE_MAX) {
        edits.push_back({t[found.nick].begin, t[found.nick].end, Quoted(avatar.nickName)});
    } else {
        // On a line of its own before the block's closing brace.
        const size_t close = t[found.close].begin;
        const size_t lineStart = text.rfind('\n', close == 0 ? 0 : close - 1);
        const bool braceAlone =
            text.find_first_not_of(" \t", lineStart == std::string::npos ? 0 : lineStart + 1) ==
            close;
        const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        std::string statement = "    nickName " + Quoted(avatar.nickName) + ";";
        if (braceAlone && lineStart != std::string::npos) {
            edits.push_back({lineStart + 1, lineStart + 1, statement + eol});
        } else {
            edits.push_back({close, close, eol + statement + eol});
        }
    }

    const uint32_t oldStamp = NumberValue(t[found.id[1]].value);
    const uint32_t oldSerial = NumberValue(t[found.id[2]].value);
    if (oldStamp != avatar.stamp || oldSerial != avatar.serial) {
        // An id's first number is no part of it for the reader: a containerID names the avatar
        // by the other two.
        for (size_t i = 0; i < t.size(); ++i) {
            size_t numbers[3];
            const bool isId = i == found.id[0] - 2;
            const bool isContainer =
                t[i].kind == Kind::Word && SameWord(t[i].value, "containerID") &&
                ReadTriple(t, i, numbers) && NumberValue(t[numbers[1]].value) == oldStamp &&
                NumberValue(t[numbers[2]].value) == oldSerial;
            if (!isId && !isContainer) {
                continue;
            }
            if (isId) {
                std::copy(found.id, found.id + 3, numbers);
            }
            edits.push_back({t[numbers[1]].begin, t[numbers[1]].end, std::to_string(avatar.stamp)});
            edits.push_back(
                {t[numbers[2]].begin, t[numbers[2]].end, std::to_string(avatar.serial)});
        }
    }

    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    std::string rewritten = text;
    for (const Edit& edit : edits) {
        rewritten.replace(edit.begin, edit.end - edit.begin, edit.text);
    }
    result = std::move(rewritten);
    return true;
}
