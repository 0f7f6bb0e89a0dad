#include "lang/AvatarBlockEditor.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "lang/SessionFile.h"
#include "os/Format.h"

namespace {

struct Token {
    int kind = TOK_NONE;
    std::string text;  // a keyword's or a number's characters, a string's contents
    int32_t value = 0;
    size_t begin = 0;  // the bytes it was read from
    size_t end = 0;
    int line = 0;  // where it ends
};

// An id form {n, n, n}: the indexes of its three numbers in the tokens read.
struct IdForm {
    size_t numbers[3] = {0, 0, 0};
};

// Reads a session file's text with the session file's own lexer, statement by statement in the
// order and by the rules of the loader, and notes where the Avatar block's nickName and partyID
// statements are and every containerID statement. What the loader would stop at is a refusal,
// with the loader's own message. What only a block's own reader can judge is not checked here:
// whether the background picture reads, and which words a module takes (its statements are
// taken to be a word and a rectangle {x, y, width, height}, the form of every module statement).
class CAvatarWalk {
public:
    explicit CAvatarWalk(const std::string& text) {
        m_file.SetShowErrors(false);
        m_file.OpenText("the session file", text);
    }

    // False with why when the text is not one the editor may change.
    bool Run(std::string& why);

    const std::vector<Token>& Tokens() const { return m_tokens; }
    const Token& At(size_t index) const { return m_tokens[index]; }
    bool HasNick() const { return m_nick != SIZE_MAX; }
    size_t Nick() const { return m_nick; }
    const IdForm& Id() const { return m_id; }
    size_t Close() const { return m_close; }
    const std::vector<IdForm>& Containers() const { return m_containers; }
    uint32_t Stamp() const { return static_cast<uint32_t>(At(m_id.numbers[1]).value); }
    uint32_t Serial() const { return static_cast<uint32_t>(At(m_id.numbers[2]).value); }

private:
    int Next();
    bool Expect(int kind);
    bool ReadId(IdForm& id);
    bool SessionBlock();
    bool PartyBlock(bool avatar);
    bool AvatarStatement();
    bool ModuleStatement();
    // The loader stops here: the reason is the lexer's first message.
    bool Stop();
    bool Refuse(const char* reason);

    CSessionFile m_file;
    std::vector<Token> m_tokens;
    bool m_lexical = false;  // the first error was the lexer's own
    std::string m_why;
    // The Session block's state, as the loader keeps it.
    int16_t m_connectMax = -1;
    std::string m_bitmapName;
    // What was found.
    int m_avatars = 0;
    size_t m_nick = SIZE_MAX;  // the nickName string
    bool m_hasId = false;
    IdForm m_id;
    size_t m_close = 0;  // the Avatar block's closing brace
    std::vector<IdForm> m_containers;
};

int CAvatarWalk::Next() {
    const bool hadError = m_file.HasError();
    const int kind = m_file.NextToken();
    if (!hadError && m_file.HasError()) {
        m_lexical = true;
    }
    m_tokens.push_back(Token{kind, m_file.TokenText(), m_file.IntValue(), m_file.TokenBegin(),
                             m_file.TokenEnd(), m_file.Line()});
    return kind;
}

bool CAvatarWalk::Expect(int kind) {
    if (Next() == kind) {
        return true;
    }
    m_file.ReportMissing(kind);
    return false;
}

bool CAvatarWalk::Stop() {
    if (m_why.empty()) {
        m_why = plat::Format(m_lexical ? "the session file cannot be read (line %d: %s)"
                                       : "the session file does not load (line %d: %s)",
                             m_file.FirstErrorLine(), m_file.FirstError().c_str());
    }
    return false;
}

bool CAvatarWalk::Refuse(const char* reason) {
    if (m_lexical) {
        return Stop();
    }
    if (m_why.empty()) {
        m_why = reason;
    }
    return false;
}

bool CAvatarWalk::ReadId(IdForm& id) {
    if (Next() != TOK_LBRACE) {
        m_file.PushBackToken();
        m_tokens.pop_back();  // read again by the caller
        return false;
    }
    for (int n = 0; n < 3; ++n) {
        if (n > 0 && !Expect(TOK_COMMA)) {
            return false;
        }
        if (!Expect(TOK_INTEGER)) {
            return false;
        }
        id.numbers[n] = m_tokens.size() - 1;
    }
    return Expect(TOK_RBRACE);
}

bool CAvatarWalk::SessionBlock() {
    if (!Expect(TOK_LBRACE)) {
        return Stop();
    }
    for (;;) {
        if (Next() != TOK_KEYWORD) {
            m_file.PushBackToken();
            m_tokens.pop_back();
            return (Expect(TOK_RBRACE) && Expect(TOK_SEMICOLON)) || Stop();
        }
        if (m_file.IsKeyword("sessID")) {
            IdForm id;
            if (!ReadId(id)) {
                m_file.ReportError("missing session ID");
                return Stop();
            }
            if (At(id.numbers[1]).value == 0 && At(id.numbers[2]).value == 0) {
                m_file.ReportError("bad session ID");
                return Stop();
            }
            if (!Expect(TOK_SEMICOLON)) {
                return Stop();
            }
        } else if (m_file.IsKeyword("ConnectMax")) {
            if (m_connectMax >= 0) {
                m_file.ReportError("ConnectMax already specified");
                return Stop();
            }
            if (!Expect(TOK_INTEGER)) {
                return Stop();
            }
            m_connectMax = static_cast<int16_t>(m_file.IntValue());
            if (!Expect(TOK_SEMICOLON)) {
                return Stop();
            }
        } else if (m_file.IsKeyword("background")) {
            if (!m_bitmapName.empty()) {
                m_file.ReportError("more than one background bitmap in a session");
                return Stop();
            }
            if (!Expect(TOK_STRING)) {
                return Stop();
            }
            m_bitmapName = m_file.TokenText();
            if (!Expect(TOK_SEMICOLON)) {
                return Stop();
            }
        } else {
            m_file.ReportMissing(TOK_KEYWORD);
            return Stop();
        }
    }
}

// The Avatar block's own statements; a false return with no reason set is the end of the
// statements (the word is pushed back for the block's end to report).
bool CAvatarWalk::AvatarStatement() {
    const Token keyword = m_tokens.back();
    if (m_file.IsKeyword("nickName")) {
        if (HasNick()) {
            return Refuse("the Avatar block has more than one nickName statement");
        }
        if (!Expect(TOK_STRING)) {
            return Refuse("the nickName statement is not of the form nickName \"...\";");
        }
        const size_t nick = m_tokens.size() - 1;
        if (!Expect(TOK_SEMICOLON)) {
            return Refuse("the nickName statement is not of the form nickName \"...\";");
        }
        if (m_tokens.back().line != keyword.line) {
            return Refuse("the nickName statement runs over more than one line");
        }
        m_nick = nick;
        return true;
    }
    if (m_hasId) {
        return Refuse("the Avatar block has more than one partyID statement");
    }
    IdForm id;
    if (!ReadId(id)) {
        m_file.ReportError("missing party ID");
        return Refuse("the partyID statement is not of the form partyID {n, n, n};");
    }
    if (At(id.numbers[1]).value == 0 && At(id.numbers[2]).value == 0) {
        m_file.ReportError("bad party ID");
        return Stop();
    }
    if (!Expect(TOK_SEMICOLON)) {
        return Refuse("the partyID statement is not of the form partyID {n, n, n};");
    }
    if (m_tokens.back().line != keyword.line) {
        return Refuse("the partyID statement runs over more than one line");
    }
    m_id = id;
    m_hasId = true;
    return true;
}

// A module's statement after its word: a rectangle {x, y, width, height} whose right and
// bottom edges are 32-bit numbers.
bool CAvatarWalk::ModuleStatement() {
    int32_t values[4] = {};
    if (!Expect(TOK_LBRACE)) {
        return Stop();
    }
    for (int i = 0; i < 4; ++i) {
        if ((i > 0 && !Expect(TOK_COMMA)) || !Expect(TOK_INTEGER)) {
            return Stop();
        }
        values[i] = m_file.IntValue();
    }
    if (!Expect(TOK_RBRACE) || !Expect(TOK_SEMICOLON)) {
        return Stop();
    }
    for (int i = 0; i < 2; ++i) {
        const int64_t edge = static_cast<int64_t>(values[i]) + values[i + 2];
        if (edge < INT32_MIN || edge > INT32_MAX) {
            m_file.ReportError("rectangle out of range");
            return Stop();
        }
    }
    return true;
}

bool CAvatarWalk::PartyBlock(bool avatar) {
    if (!Expect(TOK_LBRACE)) {
        return Stop();
    }
    for (;;) {
        if (Next() != TOK_KEYWORD) {
            m_file.PushBackToken();
            m_tokens.pop_back();
            break;
        }
        if (m_file.IsKeyword("containerID")) {
            IdForm id;
            if (!ReadId(id)) {
                m_file.ReportError("missing party ID");
                return Stop();
            }
            if (!Expect(TOK_SEMICOLON)) {
                return Stop();
            }
            m_containers.push_back(id);
        } else if (m_file.IsKeyword("touchURL")) {
            if (!Expect(TOK_STRING) || !Expect(TOK_SEMICOLON)) {
                return Stop();
            }
        } else if (avatar && (m_file.IsKeyword("nickName") || m_file.IsKeyword("partyID"))) {
            if (!AvatarStatement()) {
                return false;
            }
        } else if (m_file.IsKeyword("nickName")) {
            if (!Expect(TOK_STRING) || !Expect(TOK_SEMICOLON)) {
                return Stop();
            }
        } else if (m_file.IsKeyword("partyID")) {
            IdForm id;
            if (!ReadId(id)) {
                m_file.ReportError("missing party ID");
                return Stop();
            }
            if (At(id.numbers[1]).value == 0 && At(id.numbers[2]).value == 0) {
                m_file.ReportError("bad party ID");
                return Stop();
            }
            if (!Expect(TOK_SEMICOLON)) {
                return Stop();
            }
        } else if (avatar) {
            // An avatar takes no other statement: the loader ends the block here.
            m_file.PushBackToken();
            m_tokens.pop_back();
            break;
        } else if (!ModuleStatement()) {
            return false;
        }
    }
    if (!Expect(TOK_RBRACE)) {
        if (avatar && m_tokens.back().kind == TOK_EOF && m_file.AtEnd() && !m_lexical &&
            m_tokens.back().begin == m_tokens.back().end) {
            return Refuse("the Avatar block has no end");
        }
        return Stop();
    }
    const size_t close = m_tokens.size() - 1;
    if (!Expect(TOK_SEMICOLON)) {
        return Stop();
    }
    if (avatar) {
        m_close = close;
    }
    return true;
}

bool CAvatarWalk::Run(std::string& why) {
    for (;;) {
        if (m_file.AtEnd()) {
            break;
        }
        const int kind = Next();
        if (kind == TOK_EOF) {
            if (m_lexical) {
                Stop();
                break;
            }
            continue;  // a NUL byte: the loader reads on behind it
        }
        if (kind != TOK_KEYWORD) {
            m_file.ReportMissing(TOK_KEYWORD);
            Stop();
            break;
        }
        if (m_file.IsKeyword("Session")) {
            if (!SessionBlock()) {
                break;
            }
            continue;
        }
        const bool avatar = m_file.IsKeyword("Avatar");
        if (avatar && ++m_avatars > 1) {
            Refuse("the session file has more than one Avatar block");
            break;
        }
        if (!PartyBlock(avatar)) {
            break;
        }
    }
    if (m_why.empty() && m_avatars == 0) {
        m_why = "the session file has no Avatar block";
    }
    if (m_why.empty() && !m_hasId) {
        m_why = "the Avatar block has no partyID statement";
    }
    if (!m_why.empty()) {
        why = m_why;
        return false;
    }
    return true;
}

// The reverse of what Tokenize does to a string: a"b becomes "a\"b", quotes included. Line breaks
// pass through unchanged, so Rewrite refuses them beforehand.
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

// Replaces the bytes from begin up to end; when both are equal, it inserts in front of that byte.
struct Edit {
    size_t begin;
    size_t end;
    std::string text;
};

// True when the tokens of after are those of before with new texts for the tokens edited (by
// index) and the inserted ones before the token at insertAt.
bool SameBut(const std::vector<Token>& before, const std::vector<Token>& after,
             const std::vector<std::pair<size_t, std::string>>& changed, size_t insertAt,
             const std::vector<Token>& inserted) {
    std::vector<Token> expected;
    for (size_t i = 0; i < before.size(); ++i) {
        if (i == insertAt) {
            expected.insert(expected.end(), inserted.begin(), inserted.end());
        }
        expected.push_back(before[i]);
        for (const auto& change : changed) {
            if (change.first == i) {
                expected.back().text = change.second;
            }
        }
    }
    if (expected.size() != after.size()) {
        return false;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].kind != after[i].kind || expected[i].text != after[i].text) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool CAvatarBlockEditor::Read(const std::string& text, Avatar& avatar, std::string& why) {
    CAvatarWalk walk(text);
    if (!walk.Run(why)) {
        return false;
    }
    avatar.nickName = walk.HasNick() ? walk.At(walk.Nick()).text : std::string();
    avatar.stamp = walk.Stamp();
    avatar.serial = walk.Serial();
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
    CAvatarWalk walk(text);
    if (!walk.Run(why)) {
        return false;
    }

    std::vector<Edit> edits;
    std::vector<std::pair<size_t, std::string>> changed;  // token index, its new text
    std::vector<Token> inserted;
    size_t insertAt = SIZE_MAX;
    if (walk.HasNick()) {
        const Token& nick = walk.At(walk.Nick());
        edits.push_back({nick.begin, nick.end, Quoted(avatar.nickName)});
        changed.emplace_back(walk.Nick(), avatar.nickName);
    } else {
        // On a line of its own before the block's closing brace.
        const size_t close = walk.At(walk.Close()).begin;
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
        insertAt = walk.Close();
        Token word;
        word.kind = TOK_KEYWORD;
        word.text = "nickName";
        Token value;
        value.kind = TOK_STRING;
        value.text = avatar.nickName;
        Token end;
        end.kind = TOK_SEMICOLON;
        end.text = ";";
        inserted = {word, value, end};
    }

    const uint32_t oldStamp = walk.Stamp();
    const uint32_t oldSerial = walk.Serial();
    if (oldStamp != avatar.stamp || oldSerial != avatar.serial) {
        // An id's first number is no part of it for the reader: a containerID names the avatar
        // by the other two.
        std::vector<IdForm> ids = {walk.Id()};
        for (const IdForm& id : walk.Containers()) {
            if (static_cast<uint32_t>(walk.At(id.numbers[1]).value) == oldStamp &&
                static_cast<uint32_t>(walk.At(id.numbers[2]).value) == oldSerial) {
                ids.push_back(id);
            }
        }
        for (const IdForm& id : ids) {
            const std::string stamp = std::to_string(avatar.stamp);
            const std::string serial = std::to_string(avatar.serial);
            edits.push_back({walk.At(id.numbers[1]).begin, walk.At(id.numbers[1]).end, stamp});
            edits.push_back({walk.At(id.numbers[2]).begin, walk.At(id.numbers[2]).end, serial});
            changed.emplace_back(id.numbers[1], stamp);
            changed.emplace_back(id.numbers[2], serial);
        }
    }

    std::sort(edits.begin(), edits.end(),
              [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    std::string rewritten = text;
    for (const Edit& edit : edits) {
        rewritten.replace(edit.begin, edit.end - edit.begin, edit.text);
    }

    // The loader must read back the new nickname and id, and every other token as it was.
    CAvatarWalk check(rewritten);
    std::string checkWhy;
    if (!check.Run(checkWhy) || !check.HasNick() ||
        check.At(check.Nick()).text != avatar.nickName || check.Stamp() != avatar.stamp ||
        check.Serial() != avatar.serial ||
        !SameBut(walk.Tokens(), check.Tokens(), changed, insertAt, inserted)) {
        why = "the changed session file would not read back with the new nickname and id";
        return false;
    }
    result = std::move(rewritten);
    return true;
}
