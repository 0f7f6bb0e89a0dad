// CPacketQueue: a bounded first-in, first-out ring of packets. The speech module keeps one per
// remote speaker (m_owner names the speaker) and one ready speech queue (m_owner null). The queue
// never looks inside a packet; when it is full, the packet that arrives last is dropped.
// Ownership: owned by the speech module; holds one reference to each packet in it, which Pop
// hands to the caller and destruction releases. Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "net/PacketRef.h"
#include "net/PartyID.h"

class CPacketQueue {
public:
    CPacketQueue();
    ~CPacketQueue();  // releases every packet still held
    CPacketQueue(const CPacketQueue&) = delete;
    CPacketQueue& operator=(const CPacketQueue&) = delete;

    // Stores the owner and allocates room for capacity packets; false when memory is short.
    // Called once.
    bool Init(const PartyID& owner, int capacity);
    const PartyID& GetOwner() const { return m_owner; }

    // Takes over the caller's reference. False when the queue is full (or has no room at all):
    // the packet's reference is then released.
    bool Push(PacketHeader* packet);
    // The oldest packet with its reference, or null when the queue is empty.
    PacketHeader* Pop();
    bool IsEmpty() const { return m_head == m_tail; }
    // Number of packets held.
    int GetCount() const {
        return m_tail >= m_head ? m_tail - m_head : m_tail + m_slotCount - m_head;
    }
    // The packet at index (0: the oldest) without taking it, or null past the newest.
    const PacketHeader* Peek(int index) const {
        return index >= 0 && index < GetCount() ? m_slots[(m_head + index) % m_slotCount].Get()
                                                : nullptr;
    }
    // Moves every packet, oldest first, into other; those it has no room for are released. This
    // queue ends empty. True when at least one packet was taken.
    bool MoveAllTo(CPacketQueue& other);

private:
    int Next(int pos) const { return pos + 1 == m_slotCount ? 0 : pos + 1; }

    PartyID m_owner;
    std::unique_ptr<CPacketRef[]> m_slots;  // capacity + 1 slots; null before Init
    int m_slotCount = 0;
    int m_head = 0;  // the oldest packet held
    int m_tail = 0;  // the next free slot
};
