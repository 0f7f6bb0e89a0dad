// Whole lines on standard output and standard error that never block the one thread. A server's
// output may be a pipe that nobody reads, a terminal stopped with Ctrl+S or a reader that has
// gone: a line that cannot be written whole at once is dropped and counted, and the next line
// that can be written is preceded by one line saying how many were dropped.
// Ownership: a stream is owned by whoever makes it (the console frame, the message-box channel);
// it does not own its descriptor. Threading: main thread only.
#pragma once

#include <string>

namespace plat {

// Ignores SIGPIPE, so that writing to a reader that has gone is an error, not the end of the
// process.
void IgnoreBrokenPipe();

// Gives standard output and standard error descriptions of their own in non-blocking mode (a
// pipe or a terminal is opened afresh, a socket set non-blocking; a plain file stays as it is,
// its writes do not wait for a reader). The descriptions that a parent shell shares stay as
// they were.
void MakeConsoleNonBlocking();

class CConsoleStream {
public:
    // The longest line written, line feed included; a pipe takes a write of this size whole or
    // not at all.
    static constexpr size_t kMaxLine = 4096;

    explicit CConsoleStream(int fd) : m_fd(fd) {}

    // Writes text as one line (line breaks in it become blanks; an over-long line is cut).
    // False when the line was dropped.
    bool WriteLine(const std::string& text);
    // Lines dropped since the last one that was written.
    int Dropped() const { return m_dropped; }

private:
    // Writes what it can of text; false when nothing could be written. A part left over (a
    // socket may take a line in pieces) waits in m_pending, ahead of every later line.
    bool WriteSome(const std::string& text);
    bool FlushPending();

    int m_fd;
    int m_dropped = 0;
    std::string m_pending;
};

// The streams of standard output and standard error.
CConsoleStream& StandardOutput();
CConsoleStream& StandardError();

}  // namespace plat
