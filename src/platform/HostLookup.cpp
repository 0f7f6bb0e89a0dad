#include "platform/HostLookup.h"

#include <arpa/inet.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QThread>

#include <unordered_set>

#include "platform/WinSockErrors.h"

namespace plat {

namespace {

CHostLookupSink* g_sink = nullptr;
uint32_t g_lastHandle = 0;
// Handles of the requests whose answers are still wanted.
std::unordered_set<uint32_t> g_pending;
// Look-ups that Qt still runs, wanted or cancelled: each ends in Complete.
int g_running = 0;

int WinSockErrorFromLookup(QHostInfo::HostInfoError error) {
    switch (error) {
        case QHostInfo::NoError:
            return 0;
        case QHostInfo::HostNotFound:
            return WSAHOST_NOT_FOUND;
        case QHostInfo::UnknownError:
            break;
    }
    return WSANO_RECOVERY;
}

void Deliver(uint32_t handle, int error, const HostEntry& entry) {
    if (g_pending.erase(handle) == 0) {
        return;  // cancelled
    }
    if (g_sink) {
        const int length = error == 0 ? static_cast<int>(sizeof(HostEntry)) : 0;
        g_sink->OnHostLookup(handle, error, length, error == 0 ? entry : HostEntry());
    }
}

// Turns Qt's answer into the entry and posts it, so that it never arrives inside the request.
void Complete(uint32_t handle, uint32_t requestedAddr, const QHostInfo& info) {
    --g_running;
    HostEntry entry;
    int error = WinSockErrorFromLookup(info.error());
    if (error == 0) {
        entry.name = info.hostName().toStdString();
        bool found = false;
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                entry.addr = htonl(address.toIPv4Address());
                found = true;
                break;
            }
        }
        if (!found && requestedAddr != 0) {
            entry.addr = requestedAddr;
            found = true;
        }
        if (!found) {
            error = WSANO_DATA;  // the name exists but has no IPv4 address
        }
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle, error, entry] { Deliver(handle, error, entry); },
        Qt::QueuedConnection);
}

uint32_t Start(const QString& name, uint32_t requestedAddr) {
    if (!QCoreApplication::instance()) {
        WSASetLastError(WSAENETDOWN);
        return 0;
    }
    uint32_t handle = ++g_lastHandle;
    if (handle == 0) {
        handle = ++g_lastHandle;
    }
    g_pending.insert(handle);
    ++g_running;
    QHostInfo::lookupHost(
        name, QCoreApplication::instance(),
        [handle, requestedAddr](const QHostInfo& info) { Complete(handle, requestedAddr, info); });
    return handle;
}

}  // namespace

void SetHostLookupSink(CHostLookupSink* sink) {
    g_sink = sink;
}

uint32_t AsyncGetHostByName(const std::string& name) {
    if (name.empty()) {
        WSASetLastError(WSAEINVAL);
        return 0;
    }
    return Start(QString::fromStdString(name), 0);
}

uint32_t AsyncGetHostByAddr(uint32_t addr) {
    // An address goes to the look-up in dotted form, which Qt answers with a reverse look-up.
    return Start(QHostAddress(ntohl(addr)).toString(), addr);
}

int CancelAsyncRequest(uint32_t handle) {
    // The look-up itself runs on to its end and its answer is dropped: aborting it in Qt would
    // lose the record of the answer's receiver.
    if (g_pending.erase(handle) == 0) {
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    return 0;
}

bool FinishHostLookups(int timeoutMs) {
    g_sink = nullptr;
    g_pending.clear();
    QElapsedTimer clock;
    clock.start();
    // Only posted events are sent: the answers come as posted calls, and nothing else (sockets,
    // timers, input) may run while the program is ending.
    QCoreApplication::sendPostedEvents();
    while (g_running > 0 && clock.elapsed() < timeoutMs) {
        QThread::msleep(2);
        QCoreApplication::sendPostedEvents();
    }
    QCoreApplication::sendPostedEvents();  // the answers Complete posted, dropped by Deliver
    return g_running == 0;
}

}  // namespace plat
