// The key=value block that a connect request may carry after the NUL that ends its session name:
// what the client tells the server alone (the proof of its identity, a session's password). A
// reader of the session name alone stops at the NUL and never sees it.
//
// The block is a run of entries, each "key=value" ended by a NUL; it ends with the packet, or at
// an empty entry (the zeros that pad a packet to its length). A key is 1 to 32 of a-z, 0-9 and
// '_'; a value is at most 1024 bytes, written with every byte below 0x21, '%' and 0x7F as %XX
// (two upper-case hex digits), so that it never holds a NUL or a blank. At most 16 entries.
// Keys a reader does not know are skipped, so that later additions pass older readers by.
// Free functions and a plain list of entries. Threading: any.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "net/PacketRef.h"
#include "net/PartyID.h"

struct PacketHeader;

using ConnectFields = std::vector<std::pair<std::string, std::string>>;

constexpr size_t kConnectKeyMax = 32;
constexpr size_t kConnectValueMax = 1024;
constexpr size_t kConnectFieldsMax = 16;

// The block's bytes; empty when fields is empty. False (nothing written) when a key or value
// breaks the rules above.
bool EncodeConnectBlock(const ConnectFields& fields, std::string& block);
// The entries of a block of size bytes, in order. False, fields empty, when an entry breaks the
// rules (no '=', a bad key, a bad escape, a value too long, too many entries, no NUL at the end).
bool DecodeConnectBlock(const char* data, size_t size, ConnectFields& fields);
// The block that follows the session name of a connect request (after TerminateLastByte, or
// as it came). False when a block is there and malformed; a request without one gives true and
// no fields.
bool ReadConnectBlock(const PacketHeader* packet, ConnectFields& fields);
// The value of the first entry with that key; empty when there is none.
std::string FindConnectField(const ConnectFields& fields, const std::string& key);

// A connect request naming the session, with the block after its NUL (none when fields is
// empty); empty when it cannot be made.
CPacketRef BuildConnectRequest(const PartyID& source, const PartyID& dest, const std::string& name,
                               const ConnectFields& fields);
