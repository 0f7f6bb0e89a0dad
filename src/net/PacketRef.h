// CPacketRef: one counted reference to a packet, held for as long as the object lives. A copy
// takes another reference, destruction (or reset) gives it back, and moving hands it on. Adopt
// wraps a reference the caller already holds (what AllocPacket and the builders return); Share
// takes a reference of its own.
// Ownership: holds one reference of the packet, or none. Threading: main thread only.
#pragma once

#include <utility>

#include "net/Packet.h"

class CPacketRef {
public:
    CPacketRef() = default;
    static CPacketRef Adopt(PacketHeader* packet) { return CPacketRef(packet); }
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
    explicit CPacketRef(PacketHeader* packet) : m_packet(packet) {}

    PacketHeader* m_packet = nullptr;
};
