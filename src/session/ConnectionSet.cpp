#include "session/ConnectionSet.h"

#include <algorithm>
#include <utility>

CConnectionSet::CConnectionSet() : m_pollCursor(m_list.end()) {}

CConnectionSet::~CConnectionSet() = default;

void CConnectionSet::Add(std::unique_ptr<CMySocket> connection) {
    m_sendOrder.push_back(connection.get());
    m_bySerial[connection->GetSerial()] = connection.get();
    m_list.push_back(std::move(connection));
}

CConnectionSet::List::iterator CConnectionSet::FindListed(const CMySocket* connection) {
    return std::find_if(m_list.begin(), m_list.end(),
                        [connection](const std::unique_ptr<CMySocket>& listed) {
                            return listed.get() == connection;
                        });
}

bool CConnectionSet::Contains(const CMySocket* connection) const {
    return std::any_of(m_list.begin(), m_list.end(),
                       [connection](const std::unique_ptr<CMySocket>& listed) {
                           return listed.get() == connection;
                       });
}

std::unique_ptr<CMySocket> CConnectionSet::Remove(CMySocket* connection) {
    auto it = FindListed(connection);
    if (it == m_list.end()) {
        return nullptr;
    }
    std::unique_ptr<CMySocket> removed = std::move(*it);
    if (it == m_pollCursor) {
        // The idle turn passes to the connection that followed, beginning with its read turn.
        m_pollCursor = m_list.erase(it);
        m_pollRead = true;
        m_cursorMoved = true;
    } else {
        m_list.erase(it);
    }
    auto at = std::find(m_sendOrder.begin(), m_sendOrder.end(), connection);
    if (at != m_sendOrder.end()) {
        m_sendOrder.erase(at);
    }
    auto found = m_bySerial.find(connection->GetSerial());
    if (found != m_bySerial.end() && found->second == connection) {
        m_bySerial.erase(found);
    }
    return removed;
}

CMySocket* CConnectionSet::FindByArrival(PacketHeader* packet) const {
    auto found = m_bySerial.find(CMySocket::ArrivalOf(packet));
    return found != m_bySerial.end() ? found->second : nullptr;
}

void CConnectionSet::SendToAll(PacketHeader* packet) {
    // Each connection sends at once, or, while a receive step hands over its packets, once the
    // last of them has been handled: what the step gave it goes in one send. While one sends,
    // the next connection's data and the one after's are fetched. Nothing in the pass adds or
    // removes a connection (a failed send closes at the connection's next send step); the bound
    // is read each turn all the same.
    for (size_t i = 0; i < m_sendOrder.size(); ++i) {
        if (i + 2 < m_sendOrder.size()) {
            m_sendOrder[i + 2]->Prefetch();
        }
        if (i + 1 < m_sendOrder.size()) {
            m_sendOrder[i + 1]->PrefetchRingSlot();
        }
        CMySocket* connection = m_sendOrder[i];
        connection->SendPacket(packet);
        connection->SendQueuedNow();
    }
}

bool CConnectionSet::AtRoundStart() const {
    return m_pollRead && m_pollCursor == m_list.begin();
}

bool CConnectionSet::ServiceTurns(bool& didWork) {
    if (m_list.empty()) {
        m_pollCursor = m_list.end();
        return true;
    }
    if (m_pollCursor == m_list.end()) {
        m_pollCursor = m_list.begin();
        m_pollRead = true;
    }

    // Every turn ends by moving the cursor on, so a round has two turns per connection. A
    // connection that closes or moves to another session during its step has already moved the
    // cursor on to the one that followed it (Remove).
    size_t turnsLeft = 2 * m_list.size() + 2;
    while (turnsLeft-- > 0) {
        CMySocket* connection = m_pollCursor->get();
        m_cursorMoved = false;
        if (m_pollRead) {
            m_pollRead = false;
            if (connection->IsReadable()) {
                connection->ReceiveStep();
                didWork = true;
            }
        } else {
            if (connection->IsWritable()) {
                connection->SendStep();
                didWork = true;
            }
            if (!m_cursorMoved) {
                ++m_pollCursor;
                m_pollRead = true;
            }
        }
        if (m_list.empty()) {
            m_pollCursor = m_list.end();
            return true;
        }
        if (m_pollCursor == m_list.end()) {
            m_pollCursor = m_list.begin();
            m_pollRead = true;
        }
        if (didWork || AtRoundStart()) {
            break;
        }
    }
    return AtRoundStart();
}

void CConnectionSet::KeepClosed(std::unique_ptr<CMySocket> connection) {
    m_closed.push_back(std::move(connection));
}

void CConnectionSet::DestroyClosed() {
    m_closed.clear();
}
