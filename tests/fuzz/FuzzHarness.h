// The fuzz harnesses: each builds a whole host (server or client) afresh on a home of its own,
// hands it one input through the entry a real peer, user or file would use, checks the rules
// that must hold afterwards, and tears the host down. Every target is one call of one of these.
// Threading: the fuzzer's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The input is the session description file of a client (with its background picture beside
// it) or of a server session, which a peer then asks to join.
void SessionFile(bool isServer, const uint8_t* data, size_t size);

// The input is the byte stream a server session receives on a connection, while a second,
// honest client is joined; with announcement, the input is the body of one party announcement
// that follows a connect request. The honest client's avatar must never be spoken for,
// re-announced or deleted by what arrived on the other connection.
void ServerStream(const uint8_t* data, size_t size, bool announcement);

// By its first byte, the rest of the input is: what a server's end of TLS receives first, or a
// client's end after its hello, given to a TLS channel in memory (no socket, no host); or the
// bytes that reach a server's TLS port as they are (the handshake of the connection code), or as
// the plain stream of a connection whose handshake went well, while an honest client is joined
// over TLS, with the rules of ServerStream.
void TlsStream(const uint8_t* data, size_t size);

// The input is the byte stream a client receives from its server after it asked to join; with
// announcement, the input is the body of one party announcement that follows the acceptance.
// The client's own parties must stay as its file made them.
void ClientStream(const uint8_t* data, size_t size, bool announcement);

// The input is a script of what reaches a client's speech module: speech packets of any format,
// length and offset from known and unknown speakers, buffers played, Skip, speakers leaving
// and coming back.
void SpeechPlayback(const uint8_t* data, size_t size);

// The input is, by its first byte, the configuration file, a location file named on the command
// line, the command line itself, or a location, read by a client's start-up steps.
void HostInputs(const uint8_t* data, size_t size);

// The input is the background picture that a client's session file names.
void BackgroundBitmap(const uint8_t* data, size_t size);

// The input is a new nickname and avatar id and a client session file, given to the Settings
// command's writer of the Avatar block. It refuses, or the session loader reads the file it
// wrote with the new nickname and id and otherwise as the old one, and every byte outside the
// statements changed is the same.
void AvatarBlockEditor(const uint8_t* data, size_t size);

// A 2 x 2 picture with 256 colours: the smallest background the client shows.
std::string TinyBitmap();

}  // namespace fuzz
