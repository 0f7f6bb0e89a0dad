// CSessionFile: a session description file opened for reading and, at the same time, the lexer of
// the description language. It turns the file's bytes into tokens, counts lines, keeps one
// character and one token of push-back, and reports every syntax error with the file name and the
// line. After any reported error every further token is end of file.
// Ownership: owned by whoever reads the file (normally a local object of the loader); it owns its
// file handle and closes it when destroyed. Threading: main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "lang/CodeNameTable.h"

enum TokenKind {
    TOK_NONE = 0,  // whitespace or comment; never returned
    TOK_EOF = 1,   // end of data, and every token after an error
    TOK_INTEGER = 2,
    TOK_FLOAT = 3,
    TOK_STRING = 4,
    TOK_KEYWORD = 5,  // an identifier; the readers compare its text
    TOK_LBRACE = 6,
    TOK_RBRACE = 7,
    TOK_SEMICOLON = 8,
    TOK_COMMA = 9,
    TOK_EQUALS = 10,
};

// The names under which token kinds appear in messages, codes 1 to 10, then (0, "<none>").
extern const CodeName kTokenKindNames[];

class CSessionFile {
public:
    static constexpr int kMaxTokenChars = 200;  // longest token text
    static constexpr int kBufferSize = 200;     // the file is read in blocks of this size

    CSessionFile();
    ~CSessionFile();  // closes the file if it is still open
    CSessionFile(const CSessionFile&) = delete;
    CSessionFile& operator=(const CSessionFile&) = delete;

    // Opens path for reading (read-only; Linux has no share modes to deny others writing). Only
    // a plain file opens: a named pipe, a device or a directory is refused before anything reads
    // it. On failure returns false, shows nothing and changes nothing else but OpenFailure.
    bool Open(const std::string& path);
    // Why the last Open failed ("not a plain file", "no such file", ...).
    const std::string& OpenFailure() const { return m_openFailure; }
    void Close();

    int NextToken();
    void PushBackToken();
    bool Expect(int kind);
    bool IsKeyword(const char* text) const;
    void ReportError(const std::string& message);
    void ReportMissing(int expectedKind);

    bool AtEnd() const { return m_atEnd; }
    const char* TokenText() const { return m_text; }
    int32_t IntValue() const { return m_intValue; }
    double FloatValue() const { return m_floatValue; }
    int CurrentKind() const { return m_tokenKind; }
    int Line() const { return m_line; }
    const std::string& FileName() const { return m_fileName; }

private:
    int ReadChar();  // 0 at end of data
    void PushBackChar(int c);
    int ScanToken();
    int ScanIdentifier(int first);
    int ScanString();
    int ScanNumber(int first);

    std::FILE* m_file = nullptr;
    std::string m_fileName;
    std::string m_openFailure;
    int m_line = 0;
    char m_pushedChar = 0;
    bool m_hasPushedChar = false;
    bool m_atEnd = true;
    int m_tokenKind = TOK_NONE;
    int m_pushedKind = TOK_NONE;
    int32_t m_intValue = 0;
    double m_floatValue = 0.0;
    char m_text[kMaxTokenChars + 1] = {};
    unsigned char m_buffer[kBufferSize] = {};
    int m_bufferPos = 0;
    int m_bufferEnd = 0;
};
