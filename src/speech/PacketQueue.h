// CPacketQueue: a bounded first-in, first-out ring of packets. The speech module keeps one per
// remote speaker (m_owner names the speaker) and one ready speech queue (m_owner null). The queue
// never looks inside a packet; when it is full, the packet that arrives last is dropped.
// Ownership: owned by the speech module; holds a reference to each packet in it, which Pop
// hands to the caller and destruction gives back. Threading: main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "net/PacketRef.h"
#include "net/PartyID.h"

class CPacketQueue {
public:
    CPacketQueue();
    ~CPacketQueue();  // lets go of every packet still held
    CPacketQueue(const CPacketQueue&) = delete;
    CPacketQueue& operator=(const CPacketQueue&) = delete;

    // Stores the owner and allocates room for capacity packets; false when memory is short.
    // Called once.
    bool Init(const PartyID& owner, int capacity);
    const PartyID& GetOwner() const { return m_owner; }

    // Keeps the packet at the end. False when the queue is full (or has no room at all): the
    // packet is then dropped.
    bool Push(CPacketRef packet);
    // The oldest packet, taken out of the queue, or none when the queue is empty.
    CPacketRef Pop();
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
    // Moves every packet, oldest first, into other; those it has no room for are dropped. This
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
