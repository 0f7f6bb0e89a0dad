/*
 * Splits a session file, read from disk or handed over as text, into tokens, with room to hold
 * back one token and one character. ReadChar feeds ScanToken, which passes strings, numbers and
 * identifiers to their own scanners. NextToken returns just the kind; the token's characters,
 * value and byte range stay in members for the caller to fetch before the next scan. The first
 * error is kept with its line and moves the lexer to its end, so a parser that reads on gets end
 * of file until another source is opened.
 */
#include "lang/SessionFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "os/Format.h"
#include "os/MessageBox.h"
#include "os/PlainFile.h"

// The names are worded to fit the message of ReportMissing, as in "missing ; before }".
const CodeName kTokenKindNames[] = {
    {TOK_EOF, "end of file"},
    {TOK_INTEGER, "integer"},
    {TOK_FLOAT, "float"},
    {TOK_STRING, "string"},
    {TOK_KEYWORD, "keyword"},
    {TOK_LBRACE, "{"},
    {TOK_RBRACE, "}"},
    {TOK_SEMICOLON, ";"},
    {TOK_COMMA, ","},
    {TOK_EQUALS, "="},
    {0, "<none>"},
};

namespace {

// ASCII only, whatever the C locale: any other letter outside a string or comment is an unknown
// character.
bool IsLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
bool IsIdentChar(int c) {
    return IsLetter(c) || IsDigit(c) || c == '_';
}

// The fallback matters because NameForCode may give null and the result is formatted with %s.
const char* KindName(int kind) {
    const char* name = NameForCode(kind, kTokenKindNames);
    return name != nullptr ? name : "<none>";
}

}  // namespace

CSessionFile::CSessionFile() = default;

CSessionFile::~CSessionFile() {
    Close();
}

// The new file is opened before the old source is given up, so a failed open leaves the current
// source and its position usable.
bool CSessionFile::Open(const std::string& path) {
    std::FILE* file = plat::OpenPlainFile(path, m_openFailure);
    if (file == nullptr) {
        return false;
    }
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
    m_file = file;
    m_fromMemory = false;
    m_memory.clear();
    m_fileName = path;
    Reset();
    return true;
}

void CSessionFile::OpenText(const std::string& name, std::string text) {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_memory = std::move(text);
    m_fromMemory = true;
    m_memoryPos = 0;
    m_fileName = name;
    Reset();
}

// The switch for showing errors is not reset, so it may be set before opening, as CAvatarWalk
// does. Emptying the buffer keeps bytes of the previous source from being read as part of the new
// one.
void CSessionFile::Reset() {
    m_line = 1;
    m_atEnd = false;
    m_hasPushedChar = false;
    m_pushedKind = TOK_NONE;
    m_tokenKind = TOK_NONE;
    m_text[0] = '\0';
    m_bufferPos = 0;
    m_bufferEnd = 0;
    m_consumed = 0;
    m_tokenBegin = 0;
    m_tokenEnd = 0;
    m_firstError.clear();
    m_errorLine = 0;
}

void CSessionFile::Close() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_fromMemory = false;
    m_memory.clear();
    m_fileName.clear();
    m_atEnd = true;
    m_line = 0;
    // Back to the constructed state: nothing held back, not a character and not a token.
    m_hasPushedChar = false;
    m_pushedKind = TOK_NONE;
}

// A token held back needs only its kind returned: nothing was scanned since, so its text, value
// and range are still in place.
int CSessionFile::NextToken() {
    if (m_pushedKind != TOK_NONE) {
        int kind = m_pushedKind;
        m_pushedKind = TOK_NONE;
        return kind;
    }
    m_tokenKind = ScanToken();
    m_tokenEnd = Position();
    return m_tokenKind;
}

void CSessionFile::PushBackToken() {
    m_pushedKind = m_tokenKind;
}

// A token of another kind is an error that ends reading. For an optional token use NextToken and
// PushBackToken instead.
bool CSessionFile::Expect(int kind) {
    if (NextToken() == kind) {
        return true;
    }
    ReportMissing(kind);
    return false;
}

// The kind is tested too, because the string "Avatar" leaves the same characters in m_text as the
// word Avatar.
bool CSessionFile::IsKeyword(const char* text) const {
    return m_tokenKind == TOK_KEYWORD && std::string_view(m_text) == text;
}

void CSessionFile::ReportError(const std::string& message) {
    // Lines count from 1 in an open source, so 0 means no error yet; later errors do not replace
    // the first.
    if (m_errorLine == 0) {
        m_firstError = message;
        m_errorLine = m_line;
    }
    if (m_showErrors) {
        plat::MessageBox(
            plat::Format("%s, line %i: %s", m_fileName.c_str(), m_line, message.c_str()));
    }
    // From here on every token is end of file: nothing held back may come out again.
    m_atEnd = true;
    m_hasPushedChar = false;
    m_pushedKind = TOK_NONE;
}

void CSessionFile::ReportMissing(int expectedKind) {
    const char* found = m_tokenKind == TOK_KEYWORD ? m_text : KindName(m_tokenKind);
    ReportError(plat::Format("missing %s before %s", KindName(expectedKind), found));
}

// Returns 0 both at the end and for a NUL byte. Only the end sets m_atEnd, so a caller can read on
// behind a NUL.
int CSessionFile::ReadChar() {
    int c;
    if (m_hasPushedChar) {
        m_hasPushedChar = false;
        m_lastIsByte = m_pushedIsByte;
        // Without the cast a byte such as 0xE9 would come back negative where char is signed, and
        // be reported as 0xffffffe9.
        c = static_cast<unsigned char>(m_pushedChar);
    } else if (m_atEnd) {
        m_lastIsByte = false;
        return 0;
    } else {
        if (m_bufferPos >= m_bufferEnd) {
            size_t got = 0;
            if (m_fromMemory) {
                got = std::min(static_cast<size_t>(kBufferSize), m_memory.size() - m_memoryPos);
                std::memcpy(m_buffer, m_memory.data() + m_memoryPos, got);
                m_memoryPos += got;
            } else if (m_file != nullptr) {
                got = std::fread(m_buffer, 1, kBufferSize, m_file);
            }
            m_bufferPos = 0;
            m_bufferEnd = static_cast<int>(got);
            if (got == 0) {
                m_atEnd = true;
                m_lastIsByte = false;
                return 0;
            }
        }
        c = m_buffer[m_bufferPos++];
        ++m_consumed;
        m_lastIsByte = true;
    }
    if (c == '\n') {
        ++m_line;
    }
    return c;
}

// A held-back byte is not yet part of any token. For "42;" the scanner has consumed 3 bytes and
// holds back the semicolon, so the number's range is 0 to 2.
size_t CSessionFile::Position() const {
    return m_hasPushedChar && m_pushedIsByte ? m_consumed - 1 : m_consumed;
}

// Only the character ReadChar returned last is ever pushed back.
void CSessionFile::PushBackChar(int c) {
    m_pushedChar = static_cast<char>(c);
    m_hasPushedChar = true;
    // The 0 given at the end consumed no byte, so Position must not step back for it.
    m_pushedIsByte = m_lastIsByte;
    if (c == '\n') {
        --m_line;
    }
}

int CSessionFile::ScanToken() {
    m_text[0] = '\0';
    for (;;) {
        // Taken anew after each blank or comment, so the range starts at the token itself.
        m_tokenBegin = Position();
        int c = ReadChar();
        switch (c) {
            case 0:
                return TOK_EOF;
            case '{':
            case '}':
            case ';':
            case ',':
            case '=':
                m_text[0] = static_cast<char>(c);
                m_text[1] = '\0';
                switch (c) {
                    case '{':
                        return TOK_LBRACE;
                    case '}':
                        return TOK_RBRACE;
                    case ';':
                        return TOK_SEMICOLON;
                    case ',':
                        return TOK_COMMA;
                    default:
                        return TOK_EQUALS;
                }
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                continue;
            case '/': {
                int next = ReadChar();
                if (next == '/') {
                    do {
                        next = ReadChar();
                    } while (next != '\n' && next != '\r' && next != 0);
                    // The main loop must see the character that ended the comment: a NUL or the
                    // end still has to give TOK_EOF.
                    PushBackChar(next);
                    continue;
                }
                // Done before the error is reported: if next is a line break, this takes m_line
                // back to the line of the slash.
                PushBackChar(next);
                ReportError(plat::Format("unknown character 0x%x", c));
                return TOK_EOF;
            }
            case '"':
                return ScanString();
            default:
                break;
        }
        if (c == '-' || IsDigit(c)) {
            return ScanNumber(c);
        }
        if (IsLetter(c)) {
            return ScanIdentifier(c);
        }
        ReportError(plat::Format("unknown character 0x%x", c));
        return TOK_EOF;
    }
}

// Accepts any word; IsKeyword tells the caller which one it is.
int CSessionFile::ScanIdentifier(int first) {
    int count = 0;
    int c = first;
    while (IsIdentChar(c)) {
        if (count == kMaxTokenChars) {
            m_text[count] = '\0';
            ReportError(plat::Format("identifier too long (>%d chars)", kMaxTokenChars));
            return TOK_EOF;
        }
        m_text[count++] = static_cast<char>(c);
        c = ReadChar();
    }
    m_text[count] = '\0';
    PushBackChar(c);
    return TOK_KEYWORD;
}

int CSessionFile::ScanString() {
    // A string may run over several lines; its errors name the line of the opening quote, not the
    // one reached.
    const int startLine = m_line;
    int count = 0;
    for (;;) {
        int c = ReadChar();
        if (c == 0) {
            m_text[count] = '\0';
            m_line = startLine;
            ReportError("unterminated string");
            return TOK_EOF;
        }
        if (c == '"') {
            break;
        }
        if (count == kMaxTokenChars) {
            m_text[count] = '\0';
            m_line = startLine;
            ReportError(plat::Format("string too long (>%d chars)", kMaxTokenChars));
            return TOK_EOF;
        }
        // A backslash makes the next character literal, whichever it is: \" gives a quote and \n
        // gives the letter n. The pair counts as one character towards the limit.
        if (c == '\\') {
            c = ReadChar();
            if (c == 0) {
                m_text[count] = '\0';
                m_line = startLine;
                ReportError("unterminated string");
                return TOK_EOF;
            }
        }
        m_text[count++] = static_cast<char>(c);
    }
    m_text[count] = '\0';
    return TOK_STRING;
}

// Stops at the first character that does not fit, without an error: 12abc is the integer 12 and
// then the word abc, and 1.5e3 is 1.5 and then e3.
int CSessionFile::ScanNumber(int first) {
    int count = 0;
    auto append = [&](int ch) {
        if (count == kMaxTokenChars) {
            return false;
        }
        m_text[count++] = static_cast<char>(ch);
        return true;
    };
    auto fail = [&]() {
        m_text[count] = '\0';
        ReportError(plat::Format("number too long (>%d chars)", kMaxTokenChars));
        return TOK_EOF;
    };

    int c = first;
    if (c == '-') {
        append(c);  // the first character always fits
        c = ReadChar();
    }
    while (IsDigit(c)) {
        if (!append(c)) {
            return fail();
        }
        c = ReadChar();
    }
    int kind = TOK_INTEGER;
    if (c == '.') {
        kind = TOK_FLOAT;
        if (!append(c)) {
            return fail();
        }
        c = ReadChar();
        while (IsDigit(c)) {
            if (!append(c)) {
                return fail();
            }
            c = ReadChar();
        }
    }
    PushBackChar(c);
    m_text[count] = '\0';

    if (kind == TOK_INTEGER) {
        // Decimal, wrapping modulo 2^32; "-" alone is 0.
        const char* p = m_text;
        bool negative = *p == '-';
        if (negative) {
            ++p;
        }
        // Unsigned, so that overflow is defined: 4294967295 is stored as -1, and a cast back to
        // uint32_t restores it, as CAvatarWalk does for its id numbers.
        uint32_t value = 0;
        for (; *p != '\0'; ++p) {
            value = value * 10u + static_cast<uint32_t>(*p - '0');
        }
        if (negative) {
            value = 0u - value;
        }
        m_intValue = static_cast<int32_t>(value);
    } else {
        // Read without the C library's locale, whose decimal point may not be '.'.
        double value = 0.0;
        auto result = std::from_chars(m_text, m_text + count, value);
        // Text without digits, such as "-.", or a value outside the range of double becomes 0 and
        // is not reported.
        if (result.ec != std::errc()) {
            value = 0.0;
        }
        m_floatValue = value;
    }
    return kind;
}
