// CControlChannel: the operator's way into a running server, a Unix socket (ctl.sock) in the
// server's home that `mervox-server ctl` connects to. The socket is made owner-only (0600) and a
// peer of another user is refused (plat::CLocalListener tells the peer's user). Everything runs
// in the server's one event loop without blocking: the socket and each connection are
// non-blocking, watched by notifiers; a
// request is the command's words, each ended by a line feed, then an empty line; the answer is
// "0" (done) or "1" (failed) on a line of its own, then the text, and the channel closes. At most
// kMaxClients at once, each for at most kClientSeconds, with requests of at most kMaxRequest bytes.
// Ownership: owned by the server's entry, beside the host it runs commands on; owns its
// connections. Threading: main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/KitTimer.h"
#include "sockets/LocalStream.h"

class CHost;

class CControlChannel {
public:
    static constexpr const char* kSocketName = "ctl.sock";
    static constexpr size_t kMaxClients = 8;
    static constexpr size_t kMaxRequest = 8192;
    static constexpr int kClientSeconds = 10;

    explicit CControlChannel(CHost& host);
    ~CControlChannel();
    CControlChannel(const CControlChannel&) = delete;
    CControlChannel& operator=(const CControlChannel&) = delete;

    // Listens on home/ctl.sock; false, with the reason, when it cannot (a server that answers
    // there already keeps it).
    bool Listen(const std::string& home, std::string& problem);

private:
    struct Client {
        std::unique_ptr<plat::CLocalStream> stream;
        std::string request;
        std::string answer;
        size_t sent = 0;
        int64_t deadlineMs = 0;  // on the monotonic clock
    };
    void OnAcceptable();
    void OnReadable(Client* client);
    void OnWritable(Client* client);
    void Answer(Client* client, bool ok, const std::string& text);
    void Drop(Client* client);
    void DropLate();

    CHost& m_host;
    plat::CLocalListener m_listener;
    std::vector<std::unique_ptr<Client>> m_clients;
    // Clients dropped inside their own notification, destroyed at the next accept or check.
    std::vector<std::unique_ptr<Client>> m_dropped;
    plat::CKitTimer m_lateCheck;
};

// `mervox-server ctl`: sends args to the server of home and prints its answer; the exit status.
int RunControlClient(const std::string& home, const std::vector<std::string>& args);
