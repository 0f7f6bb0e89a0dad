// CPacketRef: one counted reference to a packet, held for as long as the object lives. A copy
// takes another reference, destruction (or reset) gives it back, and moving hands it on.
// AllocPacket and the builders (net/Packet.h) return the first reference of a new packet in one;
// Share takes a reference of its own to a packet the caller is lent.
// Ownership: holds one reference of the packet, or none. Threading: main thread only.
#pragma once

#include <cstddef>
#include <utility>

struct PacketHeader;

// The count itself (net/Packet.cpp), for CPacketRef alone: whatever holds a packet holds it in a
// CPacketRef. Release frees the block when the last reference goes; null is ignored.
void AddRef(PacketHeader* packet);
void Release(PacketHeader* packet);

class CPacketRef {
public:
    CPacketRef() = default;
    static CPacketRef Share(PacketHeader* packet) {
        if (packet) {
            AddRef(packet);
        }
        return CPacketRef(packet);
    }
    CPacketRef(const CPacketRef& other) : m_packet(other.m_packet) {
        if (m_packet) {
            AddRef(m_packet);
        }
    }
    CPacketRef(CPacketRef&& other) noexcept : m_packet(std::exchange(other.m_packet, nullptr)) {}
    CPacketRef& operator=(CPacketRef other) noexcept {
        std::swap(m_packet, other.m_packet);
        return *this;
    }
    ~CPacketRef() { Release(m_packet); }

    PacketHeader* Get() const { return m_packet; }
    PacketHeader* operator->() const { return m_packet; }
    explicit operator bool() const { return m_packet != nullptr; }
    void Reset() { Release(std::exchange(m_packet, nullptr)); }

private:
    // Takes over the first reference of a block it has just allocated.
    friend CPacketRef AllocPacket(size_t length);
    explicit CPacketRef(PacketHeader* packet) : m_packet(packet) {}

    PacketHeader* m_packet = nullptr;
};
