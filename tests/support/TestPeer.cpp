/*
 * Builds, sends and reads session packets over a plain TCP socket, so that a test can act as the
 * other end of a connection. The builders return byte vectors; sending passes them straight to the
 * socket, or through OpenSSL into memory buffers whose output then goes to the socket. Receiving
 * runs the other way and reads a fixed header before the rest of the packet. Waits for a
 * connection or for incoming data work to a deadline and run the pump between polls if one is set.
 * StartTls needs a connection that is already open, and Close ends both the TLS state and the
 * sockets.
 */
#include "TestPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 56;
constexpr size_t kMaxPacket = 5000;

// Deadlines use the steady clock, so a change of the system time cannot shorten or lengthen a
// wait.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Rounds up to the next multiple of 8 and leaves exact multiples alone: 68 becomes 72, 72 stays
// 72.
size_t RoundUp8(size_t n) {
    return (n + 7) / 8 * 8;
}

// Stores the high byte first, the order in which U16 reads it back. The vector must already reach
// offset + 1, as nothing here checks it.
void Put16(std::vector<uint8_t>& p, size_t offset, uint16_t value) {
    p[offset] = static_cast<uint8_t>(value >> 8);
    p[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

// Copies the id's memory as it stands, so its words must already be in wire order; TestID and
// WholeTestID see to that with htonl.
void PutId(std::vector<uint8_t>& p, size_t offset, const PartyID& id) {
    std::memcpy(p.data() + offset, &id, sizeof id);
}

}  // namespace

PartyID TestID(uint32_t stamp, uint32_t serial) {
    PartyID id = NullPartyID();
    id.stamp = htonl(stamp);
    id.serial = htonl(serial);
    return id;
}

PartyID WholeTestID(uint32_t serial) {
    PartyID id{};
    id.hostAddr = htonl(0x0A000001);
    id.stamp = htonl(0x12345678);
    id.serial = htonl(serial);
    // The spare words are set without htonl, so their byte order in a packet follows the
    // machine's. Copying and comparing whole ids is not affected.
    id.spare[0] = 0xA1A2A3A4;
    id.spare[1] = 0xB1B2B3B4;
    return id;
}

uint16_t TestPacket::U16(size_t offset) const {
    // A field that reaches past the end reads as 0, so a test can query a short packet without
    // checking its length first.
    if (offset + 2 > bytes.size()) {
        return 0;
    }
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

PartyID TestPacket::Id(size_t offset) const {
    PartyID id = NullPartyID();
    if (offset + sizeof id <= bytes.size()) {
        std::memcpy(&id, bytes.data() + offset, sizeof id);
    }
    return id;
}

std::string TestPacket::TextAt(size_t offset) const {
    std::string text;
    // The size check comes before the byte is read, so an offset past the end gives an empty text
    // and a missing NUL ends the text at the packet end.
    for (size_t i = offset; i < bytes.size() && bytes[i] != 0; ++i) {
        text += static_cast<char>(bytes[i]);
    }
    return text;
}

std::string TestPacket::Text() const {
    return TextAt(U16(56));
}

PartyID TestPacket::AddedID() const {
    // The field at 58 holds the offset of the party description, and the id sits 8 bytes into it.
    // With the description at 64, as AvatarAdded places it, the id is read from 72.
    return Id(static_cast<size_t>(U16(58)) + 8);
}

std::string TestPacket::DescText(size_t field) const {
    // Two steps: the description field holds an offset counted from the packet start, not from the
    // description. For field 2 and a description at 64, the value at 66 might be 112, and the
    // nickname is read from there.
    return TextAt(U16(static_cast<size_t>(U16(58)) + field));
}

CTestPeer::CTestPeer() = default;

CTestPeer::~CTestPeer() {
    Close();
}

bool CTestPeer::Connect(uint16_t port, const std::string& address, int timeoutMs) {
    // Any earlier connection is dropped first, so one peer can connect again and again. The
    // recorded m_wire, m_capture and m_skipped are not cleared and go on growing across
    // connections.
    Close();
    m_peerClosed = false;
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return false;
    }
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The local port stays 0, so the system picks a free one; only the address is fixed. The bind
    // has to come before the connect, which would otherwise choose the address itself.
    if (!m_localAddress.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, m_localAddress.c_str(), &local.sin_addr) != 1 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            Close();
            return false;
        }
    }
    // Set before connecting, because TCP settles its window scaling during the handshake.
    if (m_receiveBuffer > 0) {
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &m_receiveBuffer, sizeof m_receiveBuffer);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        Close();
        return false;
    }
    // Non-blocking connect, so that a pump keeps the program's accept going meanwhile.
    int flags = ::fcntl(m_fd, F_GETFL);
    ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno != EINPROGRESS) {
        Close();
        return false;
    }
    const int64_t deadline = NowMs() + timeoutMs;
    while (rc != 0) {
        pollfd pfd{m_fd, POLLOUT, 0};
        // With a pump, each poll is short so that the pump runs often; without one, a single poll
        // covers all the time left. A negative remainder is raised to 0 below, since poll takes a
        // negative time-out as endless.
        const int slice = m_pump ? m_pumpSliceMs : static_cast<int>(deadline - NowMs());
        int ready = ::poll(&pfd, 1, slice < 0 ? 0 : slice);
        if (ready > 0) {
            // A socket also turns writable when its connect has failed, so SO_ERROR has to tell
            // the two cases apart.
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error != 0) {
                Close();
                return false;
            }
            break;
        }
        if (m_pump) {
            m_pump();
        }
        if (NowMs() >= deadline) {
            Close();
            return false;
        }
    }
    ::fcntl(m_fd, F_SETFL, flags);
    if (m_pump) {
        m_pump();  // let the program see the accept
    }
    return true;
}

bool CTestPeer::FinishSending() {
    return m_fd >= 0 && ::shutdown(m_fd, SHUT_WR) == 0;
}

void CTestPeer::Close() {
    // The TLS state goes first and without a closing TLS message: the other end sees just the TCP
    // close. m_peerClosed keeps its value until the next Connect or Listen.
    EndTls();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
}

void CTestPeer::Reset() {
    if (m_fd >= 0) {
        linger value{};
        value.l_onoff = 1;
        // Lingering switched on with a time of 0 makes close drop unsent data and send a reset.
        // The option must therefore be set before Close runs.
        value.l_linger = 0;
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
    }
    Close();
}

bool CTestPeer::Listen(uint16_t port) {
    Close();
    m_peerClosed = false;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        return false;
    }
    // Lets a test listen on a port again while old connections on it are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 1) != 0) {
        Close();
        return false;
    }
    return true;
}

bool CTestPeer::Accept(int timeoutMs) {
    if (m_listenFd < 0) {
        return false;
    }
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        pollfd pfd{m_listenFd, POLLIN, 0};
        const int64_t left = deadline - NowMs();
        const int slice = m_pump ? m_pumpSliceMs : static_cast<int>(left < 0 ? 0 : left);
        if (::poll(&pfd, 1, slice) > 0) {
            break;
        }
        if (m_pump) {
            m_pump();
        }
        // On a time-out the listening socket stays open, so Accept may be called again. After a
        // connection is taken it is closed, and another Accept needs a new Listen.
        if (NowMs() >= deadline) {
            return false;
        }
    }
    m_fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(m_listenFd);
    m_listenFd = -1;
    if (m_fd < 0) {
        return false;
    }
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (m_pump) {
        m_pump();  // let the program see its connect complete
    }
    return true;
}

bool CTestPeer::SendRaw(const void* data, size_t size) {
    if (m_fd < 0) {
        return false;
    }
    if (m_ssl != nullptr) {
        size_t written = 0;
        // An empty write skips OpenSSL and just flushes. Otherwise the encrypted bytes land in
        // m_tlsOut, and nothing reaches the socket until FlushTls.
        if (size > 0 && SSL_write_ex(m_ssl, data, size, &written) != 1) {
            ERR_clear_error();
            return false;
        }
        if (!FlushTls()) {
            return false;
        }
        if (m_pump) {
            m_pump();
        }
        return true;
    }
    if (!SendWire(data, size)) {
        return false;
    }
    if (m_pump) {
        m_pump();
    }
    return true;
}

bool CTestPeer::SendRecords(const std::vector<std::vector<uint8_t>>& packets) {
    if (m_ssl == nullptr) {
        return false;
    }
    for (const std::vector<uint8_t>& packet : packets) {
        size_t written = 0;
        if (SSL_write_ex(m_ssl, packet.data(), packet.size(), &written) != 1) {
            ERR_clear_error();
            return false;
        }
    }
    if (!FlushTls()) {
        return false;
    }
    if (m_pump) {
        m_pump();
    }
    return true;
}

bool CTestPeer::SendWire(const void* data, size_t size) {
    // Recorded before sending, so after a failure m_wire may end with bytes that never left.
    m_wire.append(static_cast<const char*>(data), size);
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the test program. send may take just part of the data, hence the loop.
        ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CTestPeer::FlushTls() {
    // All of it in one send, as one write of the application would go.
    std::string all;
    char buffer[16384];
    int n = 0;
    while ((n = BIO_read(m_tlsOut, buffer, sizeof buffer)) > 0) {
        all.append(buffer, static_cast<size_t>(n));
    }
    return all.empty() || SendWire(all.data(), all.size());
}

bool CTestPeer::ReceiveTls(int64_t deadlineMs) {
    if (!WaitReadable(deadlineMs)) {
        return false;
    }
    char buffer[16384];
    ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        // True means "try again", not "data came": the callers loop, and the deadline still bounds
        // them.
        return true;
    }
    if (n <= 0) {
        m_peerClosed = true;
        return false;
    }
    m_wire.append(buffer, static_cast<size_t>(n));
    return BIO_write(m_tlsIn, buffer, static_cast<int>(n)) == n;
}

bool CTestPeer::StartTls(int timeoutMs) {
    if (m_fd < 0 || m_ssl != nullptr) {
        return false;
    }
    m_sslCtx = SSL_CTX_new(TLS_client_method());
    m_ssl = m_sslCtx ? SSL_new(m_sslCtx) : nullptr;
    if (m_ssl == nullptr) {
        EndTls();
        return false;
    }
    m_tlsIn = BIO_new(BIO_s_mem());
    m_tlsOut = BIO_new(BIO_s_mem());
    // An empty input buffer now reads as "nothing yet" instead of end of stream, so OpenSSL
    // reports SSL_ERROR_WANT_READ and the loops here know to fetch more from the socket.
    BIO_set_mem_eof_return(m_tlsIn, -1);
    // From here m_ssl owns both buffers, and SSL_free releases them; freeing them separately would
    // be a double free.
    SSL_set_bio(m_ssl, m_tlsIn, m_tlsOut);
    SSL_set_connect_state(m_ssl);
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        const int result = SSL_do_handshake(m_ssl);
        // Flushed before the result is looked at, because the call that completes the handshake
        // can also produce the client's last message, which the server still waits for.
        if (!FlushTls()) {
            EndTls();
            return false;
        }
        if (result == 1) {
            break;
        }
        if (SSL_get_error(m_ssl, result) != SSL_ERROR_WANT_READ || !ReceiveTls(deadline)) {
            ERR_clear_error();
            EndTls();
            return false;
        }
    }
    m_tlsVersion = SSL_get_version(m_ssl);
    // This is a borrowed pointer, so it is not freed. Each digest byte becomes two hex digits with
    // a colon between bytes, which makes 95 characters for the 32 bytes of SHA-256.
    if (X509* cert = SSL_get0_peer_certificate(m_ssl)) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        X509_digest(cert, EVP_sha256(), digest, &length);
        static const char kHex[] = "0123456789ABCDEF";
        for (unsigned i = 0; i < length; ++i) {
            m_tlsFingerprint += i > 0 ? ":" : "";
            m_tlsFingerprint += kHex[digest[i] >> 4];
            m_tlsFingerprint += kHex[digest[i] & 0x0F];
        }
    }
    return true;
}

void CTestPeer::EndTls() {
    // Both free calls accept null, so this also works for a peer that never used TLS or whose
    // set-up stopped halfway.
    SSL_free(m_ssl);
    SSL_CTX_free(m_sslCtx);
    m_ssl = nullptr;
    m_sslCtx = nullptr;
    m_tlsIn = m_tlsOut = nullptr;
}

std::vector<uint8_t> CTestPeer::Header(size_t length, uint16_t type, uint16_t routing,
                                       const PartyID& source, const PartyID& dest) {
    // Zero filling supplies the padding and text terminators the other builders rely on. The
    // length must cover the 56-byte header and fit in 16 bits, as the length field holds no more.
    std::vector<uint8_t> p(length, 0);
    p[0] = 1;  // the reference count carries nothing on the wire
    Put16(p, 2, static_cast<uint16_t>(length));
    Put16(p, 4, type);
    Put16(p, 6, routing);
    PutId(p, 8, source);
    PutId(p, 28, dest);
    std::memset(p.data() + 48, 0xFF, 4);  // arrival address of a packet built here
    return p;
}

std::vector<uint8_t> CTestPeer::TextPacket(uint16_t type, uint16_t routing, const PartyID& source,
                                           const PartyID& dest, const std::string& text) {
    // The 65 is the text's offset of 64 plus its NUL. For "abc" that gives 68, rounded to a packet
    // of 72 bytes.
    std::vector<uint8_t> p = Header(RoundUp8(text.size() + 65), type, routing, source, dest);
    Put16(p, 56, 64);
    std::memcpy(p.data() + 64, text.data(), text.size());
    return p;
}

std::vector<uint8_t> CTestPeer::AvatarAdded(const PartyID& sessionID, const PartyID& partyID,
                                            const std::string& nick, const std::string& fragment) {
    const size_t descOffset = 64;
    // Counts the nickname and its NUL, the lone NUL of the empty URL, and the fragment and its
    // NUL. For "Ann" and no fragment that is 6, so the description takes 54 rounded to 56 bytes
    // and the packet 64 + 56 + 8 = 128.
    const size_t texts = nick.size() + 1 + 1 + fragment.size() + 1;  // empty touch URL
    const size_t descLength = RoundUp8(48 + texts);
    const size_t length = RoundUp8(descOffset + descLength + 8);
    std::vector<uint8_t> p = Header(length, kPartyAdded, kRouteBroadcast, sessionID, NullPartyID());
    Put16(p, 56, kKindAvatar);
    Put16(p, 58, static_cast<uint16_t>(descOffset));
    const size_t d = descOffset;
    Put16(p, d, static_cast<uint16_t>(descLength));
    // The texts follow the 48 fixed bytes of the description. For "Ann" the nickname goes to 112,
    // the empty URL to 116 and the fragment to 117.
    size_t at = d + 48;
    Put16(p, d + 2, static_cast<uint16_t>(at));
    std::memcpy(p.data() + at, nick.data(), nick.size());
    at += nick.size() + 1;
    Put16(p, d + 4, static_cast<uint16_t>(at));
    at += 1;
    Put16(p, d + 6, static_cast<uint16_t>(at));
    std::memcpy(p.data() + at, fragment.data(), fragment.size());
    PutId(p, d + 8, partyID);
    PutId(p, d + 28, NullPartyID());
    Put16(p, d + descLength, 8);  // the avatar trailer
    return p;
}

std::vector<uint8_t> CTestPeer::PartyDeleted(const PartyID& sessionID, const PartyID& partyID) {
    // The id fills 20 bytes from offset 56 and ends at 76; 80 is the next multiple of 8.
    std::vector<uint8_t> p = Header(80, kPartyDeleted, kRouteBroadcast, sessionID, NullPartyID());
    PutId(p, 56, partyID);
    return p;
}

std::vector<uint8_t> CTestPeer::DataPacket(const PartyID& partyID, uint16_t format,
                                           const std::vector<uint8_t>& data) {
    std::vector<uint8_t> p =
        Header(RoundUp8(data.size() + 65), kPartyData, kRouteBroadcast, partyID, partyID);
    Put16(p, 56, format);
    // The exact data size is stored because the packet length is rounded: 5 bytes of data make a
    // 72-byte packet, and the padding could not be told from data otherwise.
    Put16(p, 58, static_cast<uint16_t>(data.size()));
    Put16(p, 60, 64);
    if (!data.empty()) {
        std::memcpy(p.data() + 64, data.data(), data.size());
    }
    return p;
}

bool CTestPeer::SendConnectRequest(const std::string& sessionName, const PartyID& sessionID) {
    return SendPacket(
        TextPacket(kConnectRequest, kRouteDirect, sessionID, NullPartyID(), sessionName));
}

bool CTestPeer::SendConnectRequest(const std::string& sessionName, const PartyID& sessionID,
                                   const std::string& block) {
    return SendPacket(TextPacket(kConnectRequest, kRouteDirect, sessionID, NullPartyID(),
                                 sessionName + std::string(1, '\0') + block));
}

bool CTestPeer::WaitReadable(int64_t deadlineMs) {
    for (;;) {
        pollfd pfd{m_fd, POLLIN, 0};
        const int64_t left = deadlineMs - NowMs();
        const int slice = m_pump ? m_pumpSliceMs : static_cast<int>(left < 0 ? 0 : left);
        int ready = ::poll(&pfd, 1, slice);
        // Readable also covers a close or an error on the socket; the recv that follows finds out
        // which. A deadline already past still gets one poll, so data that has arrived is not
        // missed.
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (m_pump) {
            m_pump();
        }
        if (NowMs() >= deadlineMs) {
            return false;
        }
    }
}

bool CTestPeer::ReadExactly(uint8_t* data, size_t size, int64_t deadlineMs) {
    while (m_ssl != nullptr && size > 0) {
        size_t got = 0;
        if (SSL_read_ex(m_ssl, data, size, &got) == 1) {
            m_capture.append(reinterpret_cast<const char*>(data), got);
            data += got;
            size -= got;
            continue;
        }
        // The failed read may just mean that no full record is there yet. OpenSSL can also have
        // queued a reply of its own, so that is flushed before more input is awaited.
        const int error = SSL_get_error(m_ssl, 0);
        ERR_clear_error();
        FlushTls();
        if (error != SSL_ERROR_WANT_READ) {
            m_peerClosed = true;
            return false;
        }
        if (!ReceiveTls(deadlineMs)) {
            return false;
        }
    }
    // Reached with bytes still to read just when there is no TLS; the loop above otherwise leaves
    // size at 0 or returns.
    while (size > 0) {
        if (!WaitReadable(deadlineMs)) {
            return false;
        }
        ssize_t n = ::recv(m_fd, data, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            m_peerClosed = true;
            return false;
        }
        m_capture.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
        m_wire.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CTestPeer::Receive(TestPacket& packet, int timeoutMs) {
    if (m_fd < 0 || m_peerClosed) {
        return false;
    }
    // One deadline covers header and body together, so a slow sender cannot double the wait.
    const int64_t deadline = NowMs() + timeoutMs;
    uint8_t header[kHeaderSize];
    if (!ReadExactly(header, kHeaderSize, deadline)) {
        return false;
    }
    const size_t length = static_cast<size_t>(header[2] << 8 | header[3]);
    // The length counts the header too: bytes 00 48 mean 72, leaving 16 to read, and exactly 56
    // leaves none. Checking the lower bound keeps the subtraction below from wrapping around.
    if (length < kHeaderSize || length > kMaxPacket) {
        return false;
    }
    packet.bytes.assign(header, header + kHeaderSize);
    packet.bytes.resize(length);
    return ReadExactly(packet.bytes.data() + kHeaderSize, length - kHeaderSize, deadline);
}

bool CTestPeer::ReceiveType(uint16_t type, TestPacket& packet, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        // Each packet read gets just the time still left, so a stream of other types cannot extend
        // the wait. After a false return, packet may hold the last one skipped.
        const int64_t left = deadline - NowMs();
        if (left <= 0 || !Receive(packet, static_cast<int>(left))) {
            return false;
        }
        if (packet.Type() == type) {
            return true;
        }
        m_skipped.push_back(packet);
    }
}

bool CTestPeer::ReceivesNothing(int timeoutMs) {
    if (m_fd < 0) {
        return true;
    }
    const int64_t deadline = NowMs() + timeoutMs;
    if (!WaitReadable(deadline)) {
        return true;
    }
    uint8_t byte;
    // MSG_PEEK leaves the byte in the socket, so a later Receive still gets the packet whole.
    ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK);
    return n == 0;  // a close is not a packet
}

bool CTestPeer::WaitClosed(int timeoutMs) {
    if (m_fd < 0 || m_peerClosed) {
        return true;
    }
    const int64_t deadline = NowMs() + timeoutMs;
    uint8_t buffer[512];
    for (;;) {
        if (!WaitReadable(deadline)) {
            return false;
        }
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // A reset counts as closed as well as an orderly end. Data that arrives before it is
        // thrown away and goes into neither m_capture nor m_wire.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            m_peerClosed = true;
            return true;
        }
    }
}
