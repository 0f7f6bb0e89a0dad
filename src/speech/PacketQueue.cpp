#include "speech/PacketQueue.h"

#include <new>

#include "net/Packet.h"

CPacketQueue::CPacketQueue() : m_owner(NullPartyID()) {}

CPacketQueue::~CPacketQueue() {
    while (!IsEmpty()) {
        Release(Pop());
    }
    delete[] m_slots;
}

bool CPacketQueue::Init(const PartyID& owner, int capacity) {
    if (m_slots || capacity < 0) {
        return false;
    }
    m_owner = owner;
    m_slots = new (std::nothrow) PacketHeader*[capacity + 1]();
    if (!m_slots) {
        return false;
    }
    m_slotCount = capacity + 1;
    m_head = m_tail = 0;
    return true;
}

bool CPacketQueue::Push(PacketHeader* packet) {
    if (!m_slots) {
        Release(packet);
        return false;
    }
    m_slots[m_tail] = packet;
    int next = Next(m_tail);
    if (next == m_head) {
        m_slots[m_tail] = nullptr;
        Release(packet);
        return false;
    }
    m_tail = next;
    return true;
}

PacketHeader* CPacketQueue::Pop() {
    if (IsEmpty()) {
        return nullptr;
    }
    PacketHeader* packet = m_slots[m_head];
    m_slots[m_head] = nullptr;
    m_head = Next(m_head);
    return packet;
}

bool CPacketQueue::MoveAllTo(CPacketQueue& other) {
    if (&other == this) {
        return false;
    }
    bool moved = false;
    while (!IsEmpty()) {
        other.Push(Pop());
        moved = true;
    }
    return moved;
}
