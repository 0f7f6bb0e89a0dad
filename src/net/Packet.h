// Packets: everything that travels between two programs of a session. A packet is one heap block
// of exactly `length` bytes that begins with the 56-byte PacketHeader; the same bytes are its form
// in memory and on the wire. All wire fields are big-endian; refCount is in machine order and
// carries nothing on the wire.
// Ownership: reference-counted. AllocPacket and the builders return the first reference in a
// CPacketRef (net/PacketRef.h); whatever keeps a packet (a send queue, a speech queue, a handler)
// holds it in one, a copy takes a reference of its own and gives it back, and the last one frees
// the block. Every packet comes from AllocPacket (or a builder), since the last reference frees it.
// Threading: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/PacketRef.h"
#include "net/PartyID.h"

struct PacketHeader {
    uint16_t refCount;  // machine order: number of holders
    uint16_t length;    // net: whole packet, header and padding included
    uint16_t type;      // net
    uint16_t routing;   // net: ROUTE_DIRECT or ROUTE_BROADCAST
    PartyID source;
    PartyID dest;          // the null id addresses the receiving session
    uint32_t arrivalAddr;  // IPv4 of the last hop, network order; 0xFFFFFFFF when built here
    // In memory: the serial of the connection the packet arrived on, 0 when built here. It goes
    // out with a relayed packet; no receiver reads it, each overwrites it with its own.
    uint8_t reserved[4];
};
static_assert(sizeof(PacketHeader) == 56, "the packet header is 56 bytes on the wire");

// Packet types.
constexpr uint16_t PKT_CONNECT_REQUEST = 1;
constexpr uint16_t PKT_CONNECT_FAILED = 2;
constexpr uint16_t PKT_CONNECT_ACCEPTED = 3;
constexpr uint16_t PKT_PARTY_ADDED = 4;
constexpr uint16_t PKT_PARTY_DELETED = 5;
constexpr uint16_t PKT_PARTY_TEXT = 11;
constexpr uint16_t PKT_PARTY_DATA = 12;

// Routing.
constexpr uint16_t ROUTE_DIRECT = 1;
constexpr uint16_t ROUTE_BROADCAST = 2;

constexpr uint16_t kPacketHeaderSize = 56;
constexpr uint16_t kPacketMinLength = 56;    // a receiver accepts 56 ...
constexpr uint16_t kPacketMaxLength = 5000;  // ... to 5000 bytes inclusive
constexpr uint16_t kPacketBodyOffset = 64;   // where texts, descriptions and data begin
constexpr uint16_t kPartyDeletedLength = 80;

// Body field offsets.
constexpr size_t kTextOffsetField = 56;  // types 1, 2, 11
constexpr size_t kPartyKindField = 56;   // type 4
constexpr size_t kDescOffsetField = 58;  // type 4
constexpr size_t kDeletedIDField = 56;   // type 5
constexpr size_t kDataFormatField = 56;  // type 12
constexpr size_t kDataLengthField = 58;  // type 12
constexpr size_t kDataOffsetField = 60;  // type 12

// (n + 7) / 8 * 8 on a signed 16-bit count.
int16_t RoundUp8(int16_t n);

// A zeroed block of length bytes (at least the header) holding its first reference; null when
// length is below 56 or memory runs out. The header is not yet written.
CPacketRef AllocPacket(size_t length);

void BuildHeader(PacketHeader* packet, uint16_t length, uint16_t type, uint16_t routing,
                 const PartyID& source, const PartyID& dest);
void StampArrival(PacketHeader* packet, uint32_t addr);
void SetRouting(PacketHeader* packet, uint16_t routing);
void SetSource(PacketHeader* packet, const PartyID& id);
void SetDest(PacketHeader* packet, const PartyID& id);

// Header fields in machine order.
uint16_t GetLength(const PacketHeader* packet);
uint16_t GetType(const PacketHeader* packet);
uint16_t GetRouting(const PacketHeader* packet);
uint32_t GetArrivalAddr(const PacketHeader* packet);  // as stored (network order)

// Raw access inside the block. Every reader checks against `length` and fails (false, or 0 for
// the getters below) instead of reading past the end.
uint8_t* PacketBytes(PacketHeader* packet);
const uint8_t* PacketBytes(const PacketHeader* packet);
bool ReadU16(const PacketHeader* packet, size_t offset, uint16_t& value);  // net to machine
bool WriteU16(PacketHeader* packet, size_t offset, uint16_t value);        // machine to net
bool ReadPartyID(const PacketHeader* packet, size_t offset, PartyID& id);
bool WritePartyID(PacketHeader* packet, size_t offset, const PartyID& id);
// The NUL-terminated text at offset. False when offset is not inside the packet, or when
// requireNul and no NUL comes before the end; otherwise the text ends at its NUL or at the last
// byte of the packet, whichever comes first.
bool ReadString(const PacketHeader* packet, size_t offset, std::string& text, bool requireNul);

// Text packets (1, 2, 11).
uint16_t GetTextOffset(const PacketHeader* packet);            // 0 when the packet is too short
bool ReadText(const PacketHeader* packet, std::string& text);  // the text at textOffset
void TerminateLastByte(PacketHeader* packet);  // a NUL into the last byte, so a text ends inside

// PKT_PARTY_ADDED.
uint16_t GetPartyKind(const PacketHeader* packet);
uint16_t GetDescOffset(const PacketHeader* packet);

// PKT_PARTY_DELETED.
bool GetDeletedID(const PacketHeader* packet, PartyID& id);

// PKT_PARTY_DATA.
uint16_t GetDataFormat(const PacketHeader* packet);
uint16_t GetDataLength(const PacketHeader* packet);
uint16_t GetDataOffset(const PacketHeader* packet);
void SetDataLength(PacketHeader* packet, uint16_t dataLength);
// Bytes from dataOffset to the end of the packet; 0 when dataOffset is not inside the packet.
uint16_t GetDataRoom(const PacketHeader* packet);
// The data at dataOffset, or null when dataOffset is not inside the packet.
uint8_t* GetData(PacketHeader* packet);
const uint8_t* GetData(const PacketHeader* packet);

// Builders. Each returns a packet with its first reference held for the caller, or null when
// memory runs out or the packet would be longer than any receiver accepts (kPacketMaxLength).
// Text packets: the text up to its first NUL; routing as given (1 for types 1 and 2, 2 for 11).
CPacketRef BuildTextPacket(uint16_t type, uint16_t routing, const PartyID& source,
                           const PartyID& dest, const std::string& text);
// The same text followed, after its NUL, by tail (bytes that a reader of the text alone never
// sees: the connect request's key=value block).
CPacketRef BuildTextPacketWithTail(uint16_t type, uint16_t routing, const PartyID& source,
                                   const PartyID& dest, const std::string& text,
                                   const std::string& tail);
CPacketRef BuildConnectAccepted(const PartyID& source, const PartyID& dest);
// PKT_PARTY_ADDED with the kind and descOffset 64 stored and room for descSize bytes of
// description from 64, which the caller then writes.
CPacketRef BuildPartyAdded(const PartyID& source, const PartyID& dest, uint16_t kind,
                           int16_t descSize);
CPacketRef BuildPartyDeleted(const PartyID& source, const PartyID& dest, const PartyID& deleted);
// PKT_PARTY_DATA with room for capacity bytes of data (dataLength 0, dataOffset 64).
CPacketRef BuildPartyData(const PartyID& source, const PartyID& dest, uint16_t dataFormat,
                          int16_t capacity);
