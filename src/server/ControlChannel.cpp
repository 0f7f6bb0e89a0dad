/*
 * Serves one command per local connection, and holds the command-line side that asks for it. An
 * accepted stream becomes a client whose bytes gather until the request is complete; the command
 * then runs at once, and its answer goes out in as many writes as it takes before the client is
 * dropped. Dropped clients are closed but kept for a while, because their notifier may still be on
 * the call stack; the next accept or timer tick destroys them.
 */
#include "server/ControlChannel.h"

#include <cstdio>

#include "os/Clock.h"
#include "server/ServerCommands.h"

namespace {

std::string SocketPath(const std::string& home) {
    return (home.empty() ? std::string(".") : home) + "/" + CControlChannel::kSocketName;
}

// The words of a request: lines up to the empty one; false while it is not complete.
bool SplitRequest(const std::string& request, std::vector<std::string>& args) {
    // The first of the two line feeds also ends the last word, so the loop runs up to and
    // including it and each find succeeds. For "who\n\n" end is 3: the word is bytes 0 to 2, at
    // becomes 4 and the loop stops.
    const size_t end = request.find("\n\n");
    if (end == std::string::npos) {
        return false;
    }
    args.clear();
    size_t at = 0;
    while (at <= end) {
        const size_t nl = request.find('\n', at);
        args.push_back(request.substr(at, nl - at));
        at = nl + 1;
    }
    return true;
}

}  // namespace

CControlChannel::CControlChannel(CHost& host) : m_host(host) {}

CControlChannel::~CControlChannel() {
    m_lateCheck.KillTimer();
    m_clients.clear();
    m_dropped.clear();
}

bool CControlChannel::Listen(const std::string& home, std::string& problem) {
    if (!m_listener.Listen(SocketPath(home), problem)) {
        problem = "ctl: " + problem;
        return false;
    }
    m_listener.WatchAcceptable([this] { OnAcceptable(); });
    m_lateCheck.SetTickHandler([this] { DropLate(); });
    // Deadlines are checked once a second, so a client can outlast its 10 seconds by about one.
    m_lateCheck.SetTimer(1000);
    return true;
}

void CControlChannel::OnAcceptable() {
    m_dropped.clear();
    for (;;) {
        bool sameUser = false;
        std::unique_ptr<plat::CLocalStream> stream = m_listener.Accept(sameUser);
        if (!stream) {
            return;  // nothing more waiting (or out of descriptors: the next one tries again)
        }
        if (!sameUser || m_clients.size() >= kMaxClients) {
            stream->WriteOnce(sameUser ? "1\nthe server is busy: try again\n"
                                       : "1\nrefused: not the server's user\n");
            continue;  // closed as it goes
        }
        auto client = std::make_unique<Client>();
        // The callbacks keep this raw pointer: the Client stays at one heap address while its
        // unique_ptr moves between the vectors.
        Client* raw = client.get();
        raw->stream = std::move(stream);
        // Set once and not moved by later traffic, so a peer that sends or reads slowly is cut off
        // too.
        raw->deadlineMs = plat::MonotonicMs() + kClientSeconds * 1000;
        raw->stream->WatchReadable([this, raw] { OnReadable(raw); });
        m_clients.push_back(std::move(client));
    }
}

void CControlChannel::OnReadable(Client* client) {
    char buffer[1024];
    for (;;) {
        size_t n = 0;
        const plat::CLocalStream::Io io = client->stream->Read(buffer, sizeof(buffer), n);
        if (io == plat::CLocalStream::Io::kData) {
            client->request.append(buffer, n);
            // Checked after each read of at most 1024 bytes, so the request never holds more than
            // 8192 + 1024 = 9216 bytes.
            if (client->request.size() > kMaxRequest) {
                Answer(client, false, "request too long\n");
                return;
            }
            continue;
        }
        std::vector<std::string> args;
        // Tried before the end of the stream is considered, so a peer that stops sending after the
        // empty line still has its command run.
        if (SplitRequest(client->request, args)) {
            client->stream->WatchReadable(nullptr);
            const ControlAnswer answer = RunServerCommand(m_host, args);
            Answer(client, answer.ok, answer.text);
            return;
        }
        if (io != plat::CLocalStream::Io::kWouldBlock) {
            Drop(client);  // gone before it asked anything
        }
        return;
    }
}

void CControlChannel::Answer(Client* client, bool ok, const std::string& text) {
    // Called from the reader's own notification: stopped now, destroyed with the client.
    client->stream->WatchReadable(nullptr);
    client->answer = std::string(ok ? "0\n" : "1\n") + text;
    client->sent = 0;
    client->stream->WatchWritable([this, client] { OnWritable(client); });
}

void CControlChannel::OnWritable(Client* client) {
    // sent marks where a partial write stopped, so the next call resumes there. Finished or
    // failed, the client is dropped; closing marks the answer's end, since it carries no length.
    while (client->sent < client->answer.size()) {
        size_t n = 0;
        const plat::CLocalStream::Io io = client->stream->Write(
            client->answer.data() + client->sent, client->answer.size() - client->sent, n);
        if (io == plat::CLocalStream::Io::kData) {
            client->sent += n;
            continue;
        }
        if (io == plat::CLocalStream::Io::kWouldBlock) {
            return;  // the notifier calls again when there is room
        }
        break;
    }
    Drop(client);
}

void CControlChannel::Drop(Client* client) {
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->get() == client) {
            client->stream->Close();
            // Its notifier may be the caller: destroyed later, not inside its own signal.
            m_dropped.push_back(std::move(*it));
            m_clients.erase(it);
            return;
        }
    }
}

void CControlChannel::DropLate() {
    m_dropped.clear();
    const int64_t now = plat::MonotonicMs();
    // Collected first, because Drop erases from m_clients and would invalidate the loop over it.
    std::vector<Client*> late;
    for (const auto& client : m_clients) {
        if (client->deadlineMs <= now) {
            late.push_back(client.get());
        }
    }
    for (Client* client : late) {
        Drop(client);
    }
}

int RunControlClient(const std::string& home, const std::vector<std::string>& args) {
    const std::string path = SocketPath(home);
    if (!plat::FitsLocalSocketPath(path)) {
        std::fprintf(stderr, "mervox-server: the path of %s is too long for a socket\n",
                     path.c_str());
        return 1;
    }
    std::string request;
    for (const std::string& arg : args) {
        // An empty argument would put two line feeds in a row and end the request early; a line
        // feed inside an argument would split it into two words.
        if (arg.find('\n') != std::string::npos || arg.empty()) {
            std::fprintf(stderr, "mervox-server: an argument is empty or holds a line break\n");
            return 1;
        }
        request += arg + "\n";
    }
    request += "\n";
    std::string problem;
    std::unique_ptr<plat::CLocalStream> stream = plat::ConnectLocal(path, problem);
    if (!stream) {
        std::fprintf(stderr, "mervox-server: no server is running on %s (%s)\n",
                     home.empty() ? "this home" : home.c_str(), problem.c_str());
        return 1;
    }
    // What the server answers counts, even when it stopped reading early (a request too long).
    (void)stream->SendAll(request);
    // The wait of (10 + 5) * 1000 = 15000 ms outlasts the server's own limit of 10 seconds.
    std::string answer;
    (void)stream->ReceiveAll(answer, (CControlChannel::kClientSeconds + 5) * 1000);
    stream.reset();
    if (answer.size() < 2 || answer[1] != '\n' || (answer[0] != '0' && answer[0] != '1')) {
        std::fprintf(stderr, "mervox-server: the server gave no answer\n");
        return 1;
    }
    const std::string text = answer.substr(2);
    if (answer[0] == '0') {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr, "mervox-server: %s", text.c_str());
    return 1;
}
