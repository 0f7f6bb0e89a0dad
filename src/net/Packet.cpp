/*
 * Creates, reads and edits reference-counted packets, each one heap block used both in memory and
 * on the wire. The builders go through NewPacket, which checks and rounds the size, takes a zeroed
 * block from AllocPacket and writes the header; they then fill in their own body fields. Body
 * fields are read and written through bounds checks against the length stored in the header, so
 * that length must be set before any of them is used. Multi-byte numbers other than refCount and
 * the arrival address are converted between network and machine order at this boundary.
 */
#include "net/Packet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Works for counts up to 32760; above that the rounded value no longer fits the signed 16-bit
// result. 65 becomes (65 + 7) / 8 * 8 = 72, while 72 stays 72.
int16_t RoundUp8(int16_t n) {
    return static_cast<int16_t>((n + 7) / 8 * 8);
}

CPacketRef AllocPacket(size_t length) {
    // The lower bound leaves room for a whole header; the upper one is the largest length the
    // 16-bit header field can express.
    if (length < kPacketHeaderSize || length > 0xFFFF) {
        return {};
    }
    // Zeroed, so that padding and unused fields go out as zero bytes.
    auto* packet = static_cast<PacketHeader*>(std::calloc(1, length));
    if (packet == nullptr) {
        return {};
    }
    // Set here because CPacketRef's private constructor adopts a reference without counting it.
    packet->refCount = 1;  // the reference returned
    return CPacketRef(packet);
}

void BuildHeader(PacketHeader* packet, uint16_t length, uint16_t type, uint16_t routing,
                 const PartyID& source, const PartyID& dest) {
    // Overwrites the count instead of adding to it, so call this only while the packet has a
    // single holder. The reserved bytes are not touched and keep the zeros from AllocPacket.
    packet->refCount = 1;
    packet->length = htons(length);
    packet->type = htons(type);
    packet->routing = htons(routing);
    packet->source = source;
    packet->dest = dest;
    packet->arrivalAddr = 0xFFFFFFFFu;
}

void AddRef(PacketHeader* packet) {
    ++packet->refCount;
}

void Release(PacketHeader* packet) {
    if (packet == nullptr) {
        return;
    }
    // The block came from calloc, hence free. After the last release any raw pointer obtained from
    // Get() or GetData is dangling.
    if (--packet->refCount == 0) {
        std::free(packet);
    }
}

void StampArrival(PacketHeader* packet, uint32_t addr) {
    // Resets the count to one whatever the field held, so this belongs before the packet is
    // shared. With two holders, the first release would free the block under the second.
    packet->refCount = 1;
    packet->arrivalAddr = addr;
}

// Changes the packet in place, so everyone sharing the block sees the new value; the same goes for
// SetSource and SetDest.
void SetRouting(PacketHeader* packet, uint16_t routing) {
    packet->routing = htons(routing);
}

void SetSource(PacketHeader* packet, const PartyID& id) {
    packet->source = id;
}

void SetDest(PacketHeader* packet, const PartyID& id) {
    packet->dest = id;
}

uint16_t GetLength(const PacketHeader* packet) {
    return ntohs(packet->length);
}
uint16_t GetType(const PacketHeader* packet) {
    return ntohs(packet->type);
}
uint16_t GetRouting(const PacketHeader* packet) {
    return ntohs(packet->routing);
}
uint32_t GetArrivalAddr(const PacketHeader* packet) {
    return packet->arrivalAddr;
}

uint8_t* PacketBytes(PacketHeader* packet) {
    return reinterpret_cast<uint8_t*>(packet);
}

const uint8_t* PacketBytes(const PacketHeader* packet) {
    return reinterpret_cast<const uint8_t*>(packet);
}

namespace {

// True when [offset, offset + width) lies inside the packet.
bool Inside(const PacketHeader* packet, size_t offset, size_t width) {
    size_t length = GetLength(packet);
    // Compares by subtraction because offset + width could wrap round for a huge offset. With
    // length 64 and width 2, offset 62 passes (2 <= 2) and offset 63 fails (2 > 1).
    return offset <= length && width <= length - offset;
}

}  // namespace

bool ReadU16(const PacketHeader* packet, size_t offset, uint16_t& value) {
    if (!Inside(packet, offset, 2)) {
        return false;
    }
    // Copied through a local because offset may be odd, and a direct uint16_t access could be
    // misaligned. On failure value is left alone, which is why the getters below start from 0.
    uint16_t net;
    std::memcpy(&net, PacketBytes(packet) + offset, 2);
    value = ntohs(net);
    return true;
}

bool WriteU16(PacketHeader* packet, size_t offset, uint16_t value) {
    if (!Inside(packet, offset, 2)) {
        return false;
    }
    uint16_t net = htons(value);
    std::memcpy(PacketBytes(packet) + offset, &net, 2);
    return true;
}

bool ReadPartyID(const PacketHeader* packet, size_t offset, PartyID& id) {
    if (!Inside(packet, offset, sizeof(PartyID))) {
        return false;
    }
    std::memcpy(&id, PacketBytes(packet) + offset, sizeof(PartyID));
    return true;
}

bool WritePartyID(PacketHeader* packet, size_t offset, const PartyID& id) {
    if (!Inside(packet, offset, sizeof(PartyID))) {
        return false;
    }
    std::memcpy(PacketBytes(packet) + offset, &id, sizeof(PartyID));
    return true;
}

bool ReadString(const PacketHeader* packet, size_t offset, std::string& text, bool requireNul) {
    size_t length = GetLength(packet);
    // Past this check at least one byte remains, so the search below has a non-empty range. An
    // offset equal to the length fails even when no NUL is required.
    if (offset >= length) {
        return false;
    }
    const char* start = reinterpret_cast<const char*>(PacketBytes(packet)) + offset;
    const void* nul = std::memchr(start, 0, length - offset);
    if (nul == nullptr) {
        if (requireNul) {
            return false;
        }
        // No terminator: the text ends with the packet's last byte.
        text.assign(start, length - offset);
        return true;
    }
    text.assign(start, static_cast<const char*>(nul) - start);
    return true;
}

uint16_t GetTextOffset(const PacketHeader* packet) {
    uint16_t value = 0;
    ReadU16(packet, kTextOffsetField, value);
    return value;
}

bool ReadText(const PacketHeader* packet, std::string& text) {
    uint16_t offset;
    // Two separate checks protect the read: the offset field itself must fit, then ReadString
    // tests the offset found in it. A missing NUL is tolerated, and the text then runs to the end
    // of the packet.
    if (!ReadU16(packet, kTextOffsetField, offset)) {
        return false;
    }
    return ReadString(packet, offset, text, false);
}

void TerminateLastByte(PacketHeader* packet) {
    uint16_t length = GetLength(packet);
    // A packet of 56 bytes has no body, and its last byte belongs to the header, so it is left
    // unchanged. In a longer packet the last byte is overwritten whatever it held.
    if (length > kPacketHeaderSize) {
        PacketBytes(packet)[length - 1] = 0;
    }
}

uint16_t GetPartyKind(const PacketHeader* packet) {
    uint16_t value = 0;
    ReadU16(packet, kPartyKindField, value);
    return value;
}

uint16_t GetDescOffset(const PacketHeader* packet) {
    uint16_t value = 0;
    ReadU16(packet, kDescOffsetField, value);
    return value;
}

bool GetDeletedID(const PacketHeader* packet, PartyID& id) {
    return ReadPartyID(packet, kDeletedIDField, id);
}

uint16_t GetDataFormat(const PacketHeader* packet) {
    uint16_t value = 0;
    ReadU16(packet, kDataFormatField, value);
    return value;
}

// Returns the stored count as it is, without comparing it with the packet size; GetDataRoom gives
// the number of bytes really present.
uint16_t GetDataLength(const PacketHeader* packet) {
    uint16_t value = 0;
    ReadU16(packet, kDataLengthField, value);
    return value;
}

uint16_t GetDataOffset(const PacketHeader* packet) {
    uint16_t value = 0;
    ReadU16(packet, kDataOffsetField, value);
    return value;
}

void SetDataLength(PacketHeader* packet, uint16_t dataLength) {
    WriteU16(packet, kDataLengthField, dataLength);
}

uint16_t GetDataRoom(const PacketHeader* packet) {
    uint16_t offset = GetDataOffset(packet);
    uint16_t length = GetLength(packet);
    // A packet too short for the offset field yields offset 0, which this test also turns into no
    // room. With length 72 and offset 64 the room is 8.
    if (offset < kPacketHeaderSize || offset >= length) {
        return 0;
    }
    return static_cast<uint16_t>(length - offset);
}

uint8_t* GetData(PacketHeader* packet) {
    // A non-null result therefore has at least one byte behind it. It points into the block and
    // lives only as long as the packet.
    return GetDataRoom(packet) == 0 ? nullptr : PacketBytes(packet) + GetDataOffset(packet);
}

const uint8_t* GetData(const PacketHeader* packet) {
    return GetDataRoom(packet) == 0 ? nullptr : PacketBytes(packet) + GetDataOffset(packet);
}

namespace {

// A packet of `needed` bytes before rounding, with its header written. Sizes that a 16-bit count
// cannot hold, or that no receiver would accept, are refused like a failed allocation: a wrapped
// length would make the block smaller than what is written into it, and a peer closes a
// connection that delivers a packet longer than 5000 bytes.
CPacketRef NewPacket(long needed, uint16_t type, uint16_t routing, const PartyID& source,
                     const PartyID& dest) {
    // Tested while still a long, before the narrowing to 16 bits below could change the value.
    if (needed < kPacketHeaderSize || needed > kPacketMaxLength) {
        return {};
    }
    // 5000 is a multiple of 8, so the rounded length stays within the limit.
    const uint16_t length = static_cast<uint16_t>(RoundUp8(static_cast<int16_t>(needed)));
    // Block size and header length use the same rounded number, so the bounds checks match the
    // memory. 70 needed bytes give 72 in both, with the spare two left zero.
    CPacketRef packet = AllocPacket(length);
    if (packet) {
        BuildHeader(packet.Get(), length, type, routing, source, dest);
    }
    return packet;
}

}  // namespace

CPacketRef BuildTextPacket(uint16_t type, uint16_t routing, const PartyID& source,
                           const PartyID& dest, const std::string& text) {
    size_t count = std::strlen(text.c_str());
    // 65 is the body offset 64 plus the closing NUL: "hello" needs 70 bytes and gets 72. The clamp
    // keeps the cast in range, and a clamped count is still far over the limit, so it is refused.
    // The longest text that fits has 4935 characters.
    CPacketRef packet = NewPacket(static_cast<long>(std::min<size_t>(count, 0xFFFF)) + 65, type,
                                  routing, source, dest);
    if (!packet) {
        return packet;
    }
    WriteU16(packet.Get(), kTextOffsetField, kPacketBodyOffset);
    std::memcpy(PacketBytes(packet.Get()) + kPacketBodyOffset, text.c_str(), count + 1);
    return packet;
}

CPacketRef BuildTextPacketWithTail(uint16_t type, uint16_t routing, const PartyID& source,
                                   const PartyID& dest, const std::string& text,
                                   const std::string& tail) {
    const size_t count = std::strlen(text.c_str());
    // The text is cut at its first NUL, but the tail is counted by size(), so it may contain NULs.
    // The tail's length is not stored: two characters and a 10-byte tail need 77 bytes, rounded to
    // 80, so three zero bytes follow the tail.
    const size_t needed = kPacketBodyOffset + count + 1 + tail.size();
    if (needed > kPacketMaxLength) {
        return {};
    }
    CPacketRef packet = NewPacket(static_cast<long>(needed), type, routing, source, dest);
    if (!packet) {
        return packet;
    }
    WriteU16(packet.Get(), kTextOffsetField, kPacketBodyOffset);
    uint8_t* body = PacketBytes(packet.Get()) + kPacketBodyOffset;
    std::memcpy(body, text.c_str(), count + 1);
    std::memcpy(body + count + 1, tail.data(), tail.size());
    return packet;
}

CPacketRef BuildConnectAccepted(const PartyID& source, const PartyID& dest) {
    return NewPacket(kPacketHeaderSize, PKT_CONNECT_ACCEPTED, ROUTE_DIRECT, source, dest);
}

CPacketRef BuildPartyAdded(const PartyID& source, const PartyID& dest, uint16_t kind,
                           int16_t descSize) {
    // NewPacket alone would not catch this: -8 + 64 is 56, a valid header-only size with no room
    // for the two fields written below.
    if (descSize < 0) {
        return {};
    }
    CPacketRef packet =
        NewPacket(static_cast<long>(descSize) + 64, PKT_PARTY_ADDED, ROUTE_BROADCAST, source, dest);
    if (!packet) {
        return packet;
    }
    WriteU16(packet.Get(), kPartyKindField, kind);
    WriteU16(packet.Get(), kDescOffsetField, kPacketBodyOffset);
    return packet;
}

CPacketRef BuildPartyDeleted(const PartyID& source, const PartyID& dest, const PartyID& deleted) {
    CPacketRef packet =
        NewPacket(kPartyDeletedLength, PKT_PARTY_DELETED, ROUTE_BROADCAST, source, dest);
    if (!packet) {
        return packet;
    }
    WritePartyID(packet.Get(), kDeletedIDField, deleted);
    return packet;
}

CPacketRef BuildPartyData(const PartyID& source, const PartyID& dest, uint16_t dataFormat,
                          int16_t capacity) {
    if (capacity < 0) {
        return {};
    }
    CPacketRef packet =
        NewPacket(static_cast<long>(capacity) + 65, PKT_PARTY_DATA, ROUTE_BROADCAST, source, dest);
    if (!packet) {
        return packet;
    }
    WriteU16(packet.Get(), kDataFormatField, dataFormat);
    // Stays 0 until the caller has written the data and reports its size with SetDataLength.
    WriteU16(packet.Get(), kDataLengthField, 0);
    WriteU16(packet.Get(), kDataOffsetField, kPacketBodyOffset);
    return packet;
}
