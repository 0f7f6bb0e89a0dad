// CSessionFile: a session description file opened for reading and, at the same time, the lexer of
// the description language. It turns the file's bytes into tokens, counts lines, keeps one
// character and one token of push-back, and reports every syntax error with the file name and the
// line. After any reported error every further token is end of file. The same lexer reads a
// text held in memory (OpenText), and tells where each token lies in the data (TokenBegin,
// TokenEnd), so that a writer of session files finds statements exactly where the loader does.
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
    // Reads text as if it were the contents of a file named name (for the messages); it reads
    // exactly as Open would from a file of those bytes. Always succeeds.
    void OpenText(const std::string& name, std::string text);
    void Close();
    // With false, errors are not shown in a message box; they only end the reading, and the
    // first one is kept (FirstError). The first error is kept in either case.
    void SetShowErrors(bool show) { m_showErrors = show; }
    bool HasError() const { return m_errorLine != 0; }
    // The first error since Open or OpenText, without the file name, and the line it names.
    const std::string& FirstError() const { return m_firstError; }
    int FirstErrorLine() const { return m_errorLine; }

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
    // The bytes of the data that the current token was scanned from: [TokenBegin, TokenEnd).
    // A string's range holds both quotes; a NUL byte's end of file holds that byte; the real end
    // of the data is an empty range at the data's size.
    size_t TokenBegin() const { return m_tokenBegin; }
    size_t TokenEnd() const { return m_tokenEnd; }

private:
    void Reset();
    int ReadChar();           // 0 at end of data
    size_t Position() const;  // offset of the next character ReadChar returns
    void PushBackChar(int c);
    int ScanToken();
    int ScanIdentifier(int first);
    int ScanString();
    int ScanNumber(int first);

    std::FILE* m_file = nullptr;
    std::string m_memory;  // the data of OpenText
    bool m_fromMemory = false;
    size_t m_memoryPos = 0;
    std::string m_fileName;
    std::string m_openFailure;
    int m_line = 0;
    char m_pushedChar = 0;
    bool m_hasPushedChar = false;
    bool m_pushedIsByte = false;  // the pushed character was a byte of the data, not its end
    bool m_lastIsByte = false;    // the same for the character ReadChar returned last
    size_t m_consumed = 0;        // bytes taken from the data so far
    size_t m_tokenBegin = 0;
    size_t m_tokenEnd = 0;
    bool m_showErrors = true;
    std::string m_firstError;
    int m_errorLine = 0;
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
