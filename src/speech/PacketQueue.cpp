/*
 * Keeps packets in a ring with one slot more than its capacity, so that equal head and tail mean
 * empty and never full.
 */
#include "speech/PacketQueue.h"

#include <utility>

#include "net/Packet.h"

CPacketQueue::CPacketQueue() : m_owner(NullPartyID()) {}

CPacketQueue::~CPacketQueue() = default;

bool CPacketQueue::Init(const PartyID& owner, int capacity) {
    if (m_slots || capacity < 0) {
        return false;
    }
    m_owner = owner;
    // Capacity 2 gives 3 slots: after two pushes the tail is 2, the position after it is the head
    // at 0, and a third push is refused.
    m_slotCount = capacity + 1;
    m_slots = std::make_unique<CPacketRef[]>(static_cast<size_t>(m_slotCount));
    m_head = m_tail = 0;
    return true;
}

bool CPacketQueue::Push(CPacketRef packet) {
    if (!m_slots) {
        return false;
    }
    const int next = Next(m_tail);
    if (next == m_head) {
        return false;
    }
    m_slots[m_tail] = std::move(packet);
    m_tail = next;
    return true;
}

CPacketRef CPacketQueue::Pop() {
    if (IsEmpty()) {
        return CPacketRef();
    }
    CPacketRef packet = std::move(m_slots[m_head]);
    m_head = Next(m_head);
    return packet;
}

bool CPacketQueue::MoveAllTo(CPacketQueue& other) {
    if (&other == this) {
        return false;
    }
    bool moved = false;
    while (!IsEmpty()) {
        // A refused push lets go of the popped packet, so the loop ends even when other is full.
        other.Push(Pop());
        moved = true;
    }
    return moved;
}
