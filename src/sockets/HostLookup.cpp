#include "sockets/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <QCoreApplication>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "sockets/SocketErrors.h"

namespace plat {

namespace {

// Look-ups run on a few worker threads of this module, never on the main thread. The state the
// workers share is held by each of them as well as by the module, so a worker that is still
// inside the resolver when the program ends uses nothing that has gone; and since no answer is
// handed to anyone once the program has said it is ending, nothing is left half delivered.
constexpr int kMaxWorkers = 4;

struct Request {
    uint32_t handle = 0;
    std::string name;   // host name in ASCII form; empty for an address
    uint32_t addr = 0;  // network order; the address asked about, or 0
};

struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Request> queue;  // one entry per look-up asked for and not yet taken
    int workers = 0;
    int busy = 0;            // requests taken by a worker and not answered yet
    bool delivering = true;  // false once the program is ending: answers are dropped
    HostResolver resolver;   // empty: the system's resolver
};

std::shared_ptr<Shared>& TheShared() {
    static std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    return shared;
}

CHostLookupSink* g_sink = nullptr;
uint32_t g_lastHandle = 0;
// Handles of the requests whose answers are still wanted.
std::unordered_set<uint32_t> g_pending;

void Deliver(uint32_t handle, int error, const HostEntry& entry) {
    if (g_pending.erase(handle) == 0) {
        return;  // cancelled
    }
    if (g_sink) {
        const int length = error == 0 ? static_cast<int>(sizeof(HostEntry)) : 0;
        g_sink->OnHostLookup(handle, error, length, error == 0 ? entry : HostEntry());
    }
}

// The system's resolver. A name gives its first IPv4 address under the name asked for; an
// address gives its name, or its dotted form when it has none.
HostAnswer SystemResolve(const std::string& name, uint32_t addr) {
    HostAnswer answer;
    if (name.empty()) {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = addr;
        char host[NI_MAXHOST] = {};
        if (getnameinfo(reinterpret_cast<const sockaddr*>(&where), sizeof where, host, sizeof host,
                        nullptr, 0, 0) == 0 &&
            host[0] != '\0') {
            answer.entry.name = host;
        } else {
            char dotted[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &where.sin_addr, dotted, sizeof dotted);
            answer.entry.name = dotted;
        }
        answer.entry.addr = addr;
        return answer;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        answer.error = SocketErrorFromLookup(result);
        return answer;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    for (const addrinfo* at = list.get(); at; at = at->ai_next) {
        if (at->ai_family == AF_INET && at->ai_addr) {
            answer.entry.name = name;
            answer.entry.addr = reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr.s_addr;
            return answer;
        }
    }
    answer.error = kSockErrNoAddress;  // the name exists but has no IPv4 address
    return answer;
}

void Work(std::shared_ptr<Shared> shared) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return !shared->queue.empty(); });
        Request request = std::move(shared->queue.front());
        shared->queue.pop_front();
        ++shared->busy;
        const HostResolver resolver = shared->resolver;
        lock.unlock();
        HostAnswer answer = resolver ? resolver(request.name, request.addr)
                                     : SystemResolve(request.name, request.addr);
        lock.lock();
        --shared->busy;
        // Posted while the lock is held, so that the program cannot say it is ending between the
        // check and the post: once delivering is false no answer reaches the event loop.
        if (shared->delivering && QCoreApplication::instance()) {
            const uint32_t handle = request.handle;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [handle, answer] { Deliver(handle, answer.error, answer.entry); },
                Qt::QueuedConnection);
        }
        shared->wake.notify_all();
    }
}

// A fresh non-zero handle, noted as wanted.
uint32_t NextHandle() {
    uint32_t handle = ++g_lastHandle;
    if (handle == 0) {
        handle = ++g_lastHandle;
    }
    g_pending.insert(handle);
    return handle;
}

uint32_t Start(Request request) {
    if (!QCoreApplication::instance()) {
        SetSocketError(kSockErrNetworkDown);
        return 0;
    }
    const uint32_t handle = NextHandle();
    request.handle = handle;
    const std::shared_ptr<Shared>& shared = TheShared();
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->delivering = true;
    shared->queue.push_back(std::move(request));
    // Every worker is started with the first look-up, so that the program's threads (and the
    // memory their stacks take) are the same from then on, however slow the look-ups become.
    // Each thread owns its share of the state and is never joined: it waits for work for as long
    // as the program runs.
    while (shared->workers < kMaxWorkers) {
        try {
            std::thread(Work, shared).detach();
            ++shared->workers;
        } catch (const std::system_error&) {
            break;
        }
    }
    if (shared->workers == 0) {  // nobody would ever answer
        shared->queue.pop_back();
        g_pending.erase(handle);
        SetSocketError(kSockErrNoBuffers);
        return 0;
    }
    shared->wake.notify_all();
    return handle;
}

}  // namespace

void SetHostLookupSink(CHostLookupSink* sink) {
    g_sink = sink;
}

uint32_t StartNameLookup(const std::string& name) {
    if (name.empty()) {
        SetSocketError(kSockErrInvalid);
        return 0;
    }
    // A name in any script is looked up in its ASCII form; one that has none is not found.
    const QByteArray ascii = QUrl::toAce(QString::fromStdString(name));
    if (ascii.isEmpty()) {
        if (!QCoreApplication::instance()) {
            SetSocketError(kSockErrNetworkDown);
            return 0;
        }
        const uint32_t handle = NextHandle();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [handle] { Deliver(handle, kSockErrHostNotFound, HostEntry()); }, Qt::QueuedConnection);
        return handle;
    }
    Request request;
    request.name = ascii.toStdString();
    return Start(std::move(request));
}

uint32_t StartAddressLookup(uint32_t addr) {
    Request request;
    request.addr = addr;
    return Start(std::move(request));
}

int CancelLookup(uint32_t handle) {
    // The look-up itself runs on to its end and its answer is dropped.
    if (g_pending.erase(handle) == 0) {
        SetSocketError(kSockErrInvalid);
        return kSocketFailed;
    }
    return 0;
}

bool FinishHostLookups(int timeoutMs) {
    g_sink = nullptr;
    g_pending.clear();
    const std::shared_ptr<Shared>& shared = TheShared();
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->queue.clear();
        done = shared->wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return shared->busy == 0; });
        shared->delivering = false;
    }
    // The answers posted before are dropped by Deliver; only posted events are sent, since
    // nothing else (sockets, timers, input) may run while the program is ending.
    QCoreApplication::sendPostedEvents();
    return done;
}

void SetHostResolver(HostResolver resolver) {
    const std::shared_ptr<Shared>& shared = TheShared();
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->resolver = std::move(resolver);
}

}  // namespace plat
