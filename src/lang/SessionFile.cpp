#include "lang/SessionFile.h"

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

CSessionFile::CSessionFile() = default;
CSessionFile::~CSessionFile() {
    Close();
}
bool CSessionFile::Open(const std::string& path) {
    (void)path;
    return false;
}
void CSessionFile::Close() {}
int CSessionFile::NextToken() {
    return TOK_EOF;
}
void CSessionFile::PushBackToken() {}
bool CSessionFile::Expect(int kind) {
    return NextToken() == kind;
}
bool CSessionFile::IsKeyword(const char* text) const {
    (void)text;
    return false;
}
void CSessionFile::ReportError(const std::string& message) {
    (void)message;
}
void CSessionFile::ReportMissing(int expectedKind) {
    (void)expectedKind;
}
int CSessionFile::ReadChar() {
    return 0;
}
void CSessionFile::PushBackChar(int c) {
    (void)c;
}
int CSessionFile::ScanToken() {
    return TOK_EOF;
}
int CSessionFile::ScanIdentifier(int first) {
    (void)first;
    return TOK_EOF;
}
int CSessionFile::ScanString() {
    return TOK_EOF;
}
int CSessionFile::ScanNumber(int first) {
    (void)first;
    return TOK_EOF;
}
