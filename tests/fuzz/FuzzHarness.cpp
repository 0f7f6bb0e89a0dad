#include "FuzzHarness.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "net/Packet.h"
#include "net/TlsChannel.h"
#include "net/TlsContext.h"
#include "os/Format.h"
#include "os/ModuleFile.h"
#include "session/Host.h"
#include "session/Location.h"
#include "session/Party.h"
#include "session/Session.h"
#include "speech/SpeechIO.h"
#include "support/ScriptedSoundDevice.h"
#include "support/TestCertificates.h"
#include "support/TestHome.h"
#include "support/TestHostRig.h"
#include "support/TestPeer.h"

namespace fuzz {

namespace {

// The client of every target: the user's avatar and the modules of the main window, as the
// shipped client file has them, and the background picture beside it.
const char kClientFile[] =
    "Session { sessID {0, 2, 1}; background \"background.bmp\"; };\n"
    "Avatar { partyID {0, 100, 1}; nickName \"Guest\"; };\n"
    "TextIO { containerID {0, 100, 1}; windowAt {8, 8, 432, 300};\n"
    "  textOutAt {0, 0, 432, 236}; textInAt {0, 244, 432, 56}; };\n"
    "ListUsers { containerID {0, 100, 1}; windowAt {448, 8, 184, 300}; };\n"
    "SpeechIO { containerID {0, 100, 1}; windowAt {8, 316, 624, 136};\n"
    "  talkBtnAt {8, 8, 79, 47}; skipBtnAt {96, 35, 26, 20}; micLevelAt {136, 8, 16, 47};\n"
    "  sendAt {160, 8, 16, 16}; receiveAt {160, 39, 16, 16}; queueAt {184, 8, 120, 16}; };\n";

const char kServerFile[] = "Session { sessID {0, 1, 1}; ConnectMax 8; };\n";

size_t RoundUp8(size_t n) {
    return (n + 7) & ~size_t{7};
}

void Put16(std::vector<uint8_t>& p, size_t at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v >> 8);
    p[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

// A packet of the type whose body (from byte 56) is the input, as long as a receiver accepts.
std::vector<uint8_t> WithBody(uint16_t type, const PartyID& source, const uint8_t* data,
                              size_t size) {
    const size_t body = std::min(size, size_t{kPacketMaxLength - kPacketHeaderSize});
    const size_t length = std::min(RoundUp8(kPacketHeaderSize + body), size_t{kPacketMaxLength});
    std::vector<uint8_t> p =
        CTestPeer::Header(length, type, CTestPeer::kRouteBroadcast, source, NullPartyID());
    if (body > 0) {
        std::memcpy(p.data() + kPacketHeaderSize, data, body);
    }
    return p;
}

std::vector<uint8_t> ConnectAccepted(const PartyID& serverSession) {
    return CTestPeer::TextPacket(CTestPeer::kConnectAccepted, CTestPeer::kRouteDirect,
                                 serverSession, NullPartyID(), "");
}

std::string Location(uint16_t port) {
    return plat::Format("mervox://127.0.0.1:%u/", static_cast<unsigned>(port));
}

// The local parties of a session in order, by kind, id and nickname, to be found unchanged later.
std::vector<std::string> LocalParties(CSession* session) {
    std::vector<std::string> parties;
    for (CParty* party : session->GetParties()) {
        if (party->IsLocal()) {
            const PartyID& id = party->GetID();
            parties.push_back(plat::Format("%u %08x %08x %08x %s",
                                           static_cast<unsigned>(party->GetKind()), id.hostAddr,
                                           id.stamp, id.serial, party->GetNickName().c_str()));
        }
    }
    return parties;
}

void CheckLocalParties(CSession* session, const std::vector<std::string>& expected) {
    if (LocalParties(session) != expected) {
        Fail("the client's own parties were changed, replaced or deleted");
    }
}

// Small packets that follow each other on a connection would otherwise wait for the peer's
// delayed acknowledgement, some 40 ms each: the harness wants its answers at once.
void NoDelay(CSession* session) {
    for (CMySocket* connection : session->GetConnections()) {
        int one = 1;
        ::setsockopt(connection->GetSocket(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
}

// What goes wrong before the input reaches the program (a port taken meanwhile, a loopback
// connect refused on a machine out of ports) says nothing about the input: the input is not
// run, and the line says why.
bool Skipped(const char* why) {
    std::fprintf(stderr, "fuzz: input not run: %s\n", why);
    return false;
}

// A port is picked free but is not held until the host listens on it, and several fuzzers run
// at once: another process may take it meanwhile. The host then does not listen, and its peers
// would connect to the other process's listener, which takes them for its own (a stand-in server
// accepts them as its client, a server session lets them join): each process would break the
// other's rules. So an input runs only on a server host that listens on its own port.
bool ListensOnItsPort(const CTestHostRig& rig) {
    return rig.SawStatus(
        plat::Format("listening for clients on port %u.", static_cast<unsigned>(rig.m_port)));
}

// True when the client's connection has read everything its server sent so far.
bool ClientHasReadAll(CSession* session) {
    if (session->GetConnections().empty()) {
        return true;
    }
    CMySocket* connection = session->GetConnections().front();
    int pending = 0;
    if (::ioctl(connection->GetSocket(), FIONREAD, &pending) != 0) {
        return true;
    }
    return pending == 0 && !connection->IsReadable();
}

// A client host joined to a stand-in server: the client is started with the stand-in's location,
// and the stand-in has taken its connection and read its connect request.
class CClientScene {
public:
    CClientScene() : m_port(CTestHome::FreePort()), m_client(false, m_port) {}

    bool Start() {
        if (m_port == 0 || !m_server.Listen(m_port)) {
            return false;  // the port went to someone else meanwhile
        }
        m_client.m_home.WriteFile("sessions/background.bmp", TinyBitmap());
        m_client.AddSessionFile("client.mvl", kClientFile);
        if (!m_client.Start(Location(m_port))) {
            return Skipped("the client did not start on its own file");
        }
        m_pump.Add(&m_client.m_host);
        m_server.m_pump = m_pump.AsCallback();
        m_server.m_pumpSliceMs = 0;
        m_session = m_client.ClientSession();
        if (m_session == nullptr) {
            return Skipped("the client has no session");
        }
        TestPacket request;
        if (!m_server.Accept(kWaitMs) ||
            !m_server.ReceiveType(CTestPeer::kConnectRequest, request, kWaitMs)) {
            return Skipped("the client did not ask to join");
        }
        NoDelay(m_session);
        m_local = LocalParties(m_session);
        return true;
    }

    bool Send(const std::vector<uint8_t>& bytes) { return m_server.SendPacket(bytes); }

    // Lets the client read what was sent so far.
    void Drain() {
        if (!m_pump.Until([this] { return ClientHasReadAll(m_session); }, kWaitMs)) {
            Fail("the client stopped reading its connection");
        }
    }

    // The stand-in ends its stream; the client must close its side.
    void Finish() {
        m_server.FinishSending();
        if (!m_server.WaitClosed(kWaitMs) ||
            !m_pump.Until([this] { return m_session->GetConnections().empty(); }, kWaitMs)) {
            Fail("the client kept a connection whose server had finished");
        }
        CheckLocalParties(m_session, m_local);
    }

    const uint16_t m_port;
    CTestPeer m_server;
    CTestHostRig m_client;
    CFuzzPump m_pump;
    CSession* m_session = nullptr;
    std::vector<std::string> m_local;
};

const PartyID kServerSession = TestID(1, 1);
const PartyID kHonestSession = TestID(5, 1);
const PartyID kHonestAvatar = TestID(7, 1);
const PartyID kAttackerSession = TestID(5, 2);
const PartyID kWitnessSession = TestID(5, 3);
const PartyID kWitnessAvatar = TestID(0x5A5A5A5A, 0x3C3C3C3C);

// True for a packet that speaks for, re-announces or deletes the honest client's avatar, or
// carries the join handshake to an admitted client.
bool Wronged(const TestPacket& packet) {
    switch (packet.Type()) {
        case CTestPeer::kPartyAdded:
            return SameID(packet.AddedID(), kHonestAvatar);
        case CTestPeer::kPartyDeleted:
            return SameID(packet.DeletedID(), kHonestAvatar);
        case CTestPeer::kPartyText:
        case CTestPeer::kPartyData:
            return SameID(packet.Source(), kHonestAvatar);
        case CTestPeer::kConnectRequest:
        case CTestPeer::kConnectFailed:
        case CTestPeer::kConnectAccepted:
            return true;
        default:
            return false;
    }
}

}  // namespace

// A 2 x 2 picture with 256 colours: the smallest background the client shows.
std::string TinyBitmap() {
    std::string bmp(14 + 40 + 256 * 4 + 8, '\0');
    auto put16 = [&bmp](size_t at, uint16_t v) {
        bmp[at] = static_cast<char>(v & 0xFF);
        bmp[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, static_cast<uint16_t>(v & 0xFFFF));
        put16(at + 2, static_cast<uint16_t>(v >> 16));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    put32(10, 14 + 40 + 256 * 4);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    put16(26, 1);
    put16(28, 8);
    put32(34, 8);
    for (int i = 0; i < 256; ++i) {
        const size_t at = 54 + static_cast<size_t>(i) * 4;
        bmp[at] = bmp[at + 1] = bmp[at + 2] = static_cast<char>(i);
    }
    return bmp;
}

void SessionFile(bool isServer, const uint8_t* data, size_t size) {
    Init();
    const uint16_t port = CTestHome::FreePort();
    if (port == 0) {
        return;
    }
    CTestHostRig rig(isServer, port);
    rig.m_home.WriteFile("sessions/background.bmp", TinyBitmap());
    rig.AddSessionFile(isServer ? "default.mvl" : "client.mvl",
                       std::string(reinterpret_cast<const char*>(data), size));
    if (!rig.Start()) {
        return;
    }
    CFuzzPump pump;
    pump.Add(&rig.m_host);
    pump.Step();
    if (!isServer) {
        return;
    }
    if (!ListensOnItsPort(rig)) {
        Skipped("another process took the server's port");
        return;
    }
    // A server that started answers a join of the session it loaded, one way or the other.
    CTestPeer peer;
    peer.m_pump = pump.AsCallback();
    peer.m_pumpSliceMs = 0;
    if (!peer.Connect(port)) {
        Skipped("the server took no connection");
        return;
    }
    peer.SendConnectRequest("default.mvl", kHonestSession);
    TestPacket answer;
    if (!peer.Receive(answer, kWaitMs) && !peer.WaitClosed(kWaitMs)) {
        Fail("the server did not answer a connect request");
    }
}

namespace {

// How the attacker's bytes reach the server: on the plain port, on the TLS port as they are, or
// encrypted after a handshake that went well (the honest client and the witness then use TLS).
enum class Transport { kPlain, kTlsRaw, kTlsSession };

void Stream(const uint8_t* data, size_t size, bool announcement, Transport transport) {
    Init();
    const uint16_t port = CTestHome::FreePort();
    const uint16_t tlsPort = transport == Transport::kPlain ? 0 : CTestHome::FreePort();
    if (port == 0 || (transport != Transport::kPlain && tlsPort == 0)) {
        return;
    }
    const bool tls = transport != Transport::kPlain;
    CTestHostRig rig(true, port,
                     tls ? plat::Format("tls_port=%u\n", static_cast<unsigned>(tlsPort)) : "");
    rig.AddSessionFile("default.mvl", kServerFile);
    if (!rig.Start()) {
        return;
    }
    if (!ListensOnItsPort(rig) ||
        (tls && !rig.SawStatus(plat::Format("listening for TLS clients on port %u.",
                                            static_cast<unsigned>(tlsPort))))) {
        Skipped("another process took the server's port");
        return;
    }
    // The honest client and the witness come the attacker's way in.
    const uint16_t joinPort = tls ? tlsPort : port;
    auto join = [&](CTestPeer& peer) {
        return peer.Connect(joinPort) && (!tls || peer.StartTls());
    };
    CFuzzPump pump;
    pump.Add(&rig.m_host);
    CSession* session = rig.m_host.FindSession("default.mvl");
    if (session == nullptr) {
        Skipped("the server has no default session");
        return;
    }

    // The honest client and the witness are other machines (other loopback addresses): a claim
    // of an avatar id from the holder's own address is taken for the holder coming back.
    CTestPeer honest;
    honest.m_pump = pump.AsCallback();
    honest.m_pumpSliceMs = 0;
    honest.m_localAddress = "127.0.0.2";
    if (!join(honest)) {
        Skipped("the honest client could not connect");
        return;
    }
    TestPacket accepted;
    if (!honest.SendConnectRequest("default.mvl", kHonestSession) ||
        !honest.ReceiveType(CTestPeer::kConnectAccepted, accepted, kWaitMs) ||
        !honest.SendAvatar(kHonestSession, kHonestAvatar, "honest") ||
        !pump.Until([&] { return session->FindParty(kHonestAvatar) != nullptr; }, kWaitMs)) {
        Fail("the honest client could not join a fresh server");
    }
    CMySocket* honestConnection = session->GetConnections().front();
    NoDelay(session);

    CTestPeer attacker;
    attacker.m_pump = pump.AsCallback();
    attacker.m_pumpSliceMs = 0;
    if (!attacker.Connect(joinPort)) {
        Skipped("the server took no second connection");
        return;
    }
    if (transport == Transport::kTlsSession && !attacker.StartTls()) {
        Fail("a handshake with the TLS port failed");
    }
    if (announcement) {
        attacker.SendConnectRequest("default.mvl", kAttackerSession);
        attacker.SendPacket(WithBody(CTestPeer::kPartyAdded, kAttackerSession, data, size));
    } else {
        attacker.SendRaw(data, size);
    }
    attacker.FinishSending();
    if (!attacker.WaitClosed(kWaitMs) ||
        !pump.Until(
            [&] {
                // Every connection but the honest one's has gone (if that went too, the
                // check below says so).
                return rig.m_host.GetListener().GetConnections().empty() &&
                       std::all_of(session->GetConnections().begin(),
                                   session->GetConnections().end(),
                                   [&](CMySocket* c) { return c == honestConnection; });
            },
            kWaitMs)) {
        Fail("the server kept a connection whose peer had finished");
    }
    CParty* mirror = session->FindParty(kHonestAvatar);
    if (session->GetConnections().empty() ||
        session->GetConnections().front() != honestConnection || mirror == nullptr ||
        mirror->GetConnection() != honestConnection || mirror->GetNickName() != "honest") {
        Fail("the honest client's connection or avatar was taken over");
    }

    // A third client joins after the attack: its announcement reaches the honest client after
    // everything the attack made the server send there.
    CTestPeer witness;
    witness.m_pump = pump.AsCallback();
    witness.m_pumpSliceMs = 0;
    witness.m_localAddress = "127.0.0.3";
    if (!join(witness)) {
        Fail("a client could not connect after the attack");
    }
    // A nickname shows one avatar at a time, and the attack may have taken "witness": the
    // witness takes one that no party of the session shows.
    std::string witnessNick = "witness";
    auto shown = [&](const std::string& nick) {
        for (CParty* party : session->GetParties()) {
            if (NicknameKey(party->GetNickName()) == NicknameKey(nick)) {
                return true;
            }
        }
        return false;
    };
    while (shown(witnessNick)) {
        witnessNick += "+";
    }
    if (!witness.SendConnectRequest("default.mvl", kWitnessSession) ||
        !witness.ReceiveType(CTestPeer::kConnectAccepted, accepted, kWaitMs) ||
        !witness.SendAvatar(kWitnessSession, kWitnessAvatar, witnessNick)) {
        Fail("a client could not join after the attack");
    }
    for (;;) {
        TestPacket packet;
        if (!honest.Receive(packet, kWaitMs)) {
            Fail("the honest client lost its connection or its traffic");
        }
        if (Wronged(packet)) {
            Fail(plat::Format("the honest client got packet type %u about itself",
                              static_cast<unsigned>(packet.Type())));
        }
        if (packet.Type() == CTestPeer::kPartyAdded && SameID(packet.AddedID(), kWitnessAvatar)) {
            break;
        }
    }
}

}  // namespace

void ServerStream(const uint8_t* data, size_t size, bool announcement) {
    Stream(data, size, announcement, Transport::kPlain);
}

void TlsStream(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    if (mode >= 2) {
        Stream(data, size, false, mode == 2 ? Transport::kTlsRaw : Transport::kTlsSession);
        return;
    }
    Init();
    // The contexts, and the certificate the server's is made with, once for the process.
    static CTestHome home("");
    static const TestKeyPair pair = CTestAuthority::SelfSigned("DNS:localhost");
    static std::unique_ptr<CTlsContext> serverContext;
    static std::unique_ptr<CTlsContext> clientContext;
    if (!serverContext) {
        home.WriteFile("cert.pem", pair.certPem);
        home.WriteFile("key.pem", pair.keyPem);
        std::string problem;
        serverContext =
            CTlsContext::ForServer(home.Path() + "/cert.pem", home.Path() + "/key.pem", problem);
        clientContext = CTlsContext::ForClient(problem);
        if (!serverContext || !clientContext) {
            Fail("no TLS context: " + problem);
        }
    }
    std::unique_ptr<CTlsChannel> channel =
        mode == 0 ? CTlsChannel::ForServer(*serverContext)
                  : CTlsChannel::ForClient(*clientContext, "localhost");
    if (!channel) {
        Fail("no TLS channel");
    }
    if (mode == 1 && channel->Handshake() != CTlsChannel::Progress::kMore) {
        Fail("a client's hello did not wait for the server");
    }
    // In the pieces a network would give, as the connection feeds it: only while it holds
    // nothing it has not worked through.
    size_t at = 0;
    while (at < size) {
        const size_t piece = std::min<size_t>(size - at, 1 + (data[at] % 3) * 700);
        if (channel->HasInput() && !channel->IsEstablished()) {
            Fail("the handshake left input it could have worked through");
        }
        if (!channel->Feed(data + at, static_cast<int>(piece))) {
            Fail("a feed of a few bytes was refused");
        }
        at += piece;
        channel->Consume(channel->OutputSize());
        if (channel->Handshake() == CTlsChannel::Progress::kFailed) {
            char byte;
            if (channel->Read(&byte, 1) != CTlsChannel::kFailed) {
                Fail("a channel whose handshake failed gave something to read");
            }
            return;
        }
        char plain[4096];
        while (channel->Read(plain, sizeof plain) > 0) {
        }
    }
}

void ClientStream(const uint8_t* data, size_t size, bool announcement) {
    Init();
    CClientScene scene;
    if (!scene.Start()) {
        return;
    }
    if (announcement) {
        scene.Send(ConnectAccepted(kServerSession));
        scene.Send(WithBody(CTestPeer::kPartyAdded, kServerSession, data, size));
    } else {
        scene.m_server.SendRaw(data, size);
    }
    scene.Finish();
}

void SpeechPlayback(const uint8_t* data, size_t size) {
    Init();
    CClientScene scene;
    if (!scene.Start()) {
        return;
    }
    const PartyID speakers[2] = {TestID(30, 1), TestID(31, 1)};
    scene.Send(ConnectAccepted(kServerSession));
    scene.Send(CTestPeer::AvatarAdded(kServerSession, speakers[0], "ann"));
    scene.Send(CTestPeer::AvatarAdded(kServerSession, speakers[1], "bob"));
    scene.Drain();

    CSpeechIO* speech = nullptr;
    CParty* avatar = nullptr;
    for (CParty* party : scene.m_session->GetParties()) {
        if (party->IsKind(kKindSpeechIO)) {
            speech = static_cast<CSpeechIO*>(party);
        } else if (party->IsKind(kKindAvatar) && party->IsLocal()) {
            avatar = party;
        }
    }
    if (speech == nullptr || avatar == nullptr) {
        Fail("the client has no speech module or avatar");
    }
    const PartyID sources[4] = {speakers[0], speakers[1], avatar->GetID(), TestID(32, 1)};

    auto play = [&](int buffers) {
        for (int i = 0; i < buffers; ++i) {
            plat::CScriptedSoundDevice* device = plat::CScriptedSoundDevice::Find(true);
            if (device == nullptr || !device->ReturnOldest()) {
                break;
            }
            scene.m_pump.Step();
        }
    };

    CInput in(data, size);
    while (!in.AtEnd() && !scene.m_session->GetConnections().empty()) {
        switch (in.Byte() % 6) {
            case 0:
            case 1: {
                const PartyID& source = sources[in.Byte() % 4];
                const uint8_t formatByte = in.Byte();
                const uint16_t format = formatByte < 128 ? SPEECH_GSM610 : formatByte - 128;
                // Length and offset are mostly near what the payload makes right, where the
                // checks of a receiver are; now and then anything at all.
                const uint8_t lengthMode = in.Byte();
                const uint16_t rawLength = in.U16();
                const uint8_t offsetMode = in.Byte();
                const uint16_t rawOffset = in.U16();
                const std::vector<uint8_t> payload = in.Bytes(in.U16() % 1200);
                const auto delta = [](uint16_t raw) { return static_cast<int8_t>(raw & 0xFF); };
                const uint16_t dataLength =
                    lengthMode < 192 ? static_cast<uint16_t>(payload.size() + delta(rawLength))
                                     : rawLength;
                const uint16_t dataOffset =
                    offsetMode < 192 ? static_cast<uint16_t>(kPacketBodyOffset + delta(rawOffset))
                                     : rawOffset;
                std::vector<uint8_t> packet = CTestPeer::Header(
                    RoundUp8(kPacketBodyOffset + payload.size()), CTestPeer::kPartyData,
                    CTestPeer::kRouteBroadcast, source, source);
                Put16(packet, kDataFormatField, format);
                Put16(packet, kDataLengthField, dataLength);
                Put16(packet, kDataOffsetField, dataOffset);
                if (!payload.empty()) {
                    std::memcpy(packet.data() + kPacketBodyOffset, payload.data(), payload.size());
                }
                scene.Send(packet);
                scene.Drain();
                break;
            }
            case 2:
                play(in.Byte() % 8 + 1);
                break;
            case 3:
                speech->SkipSpeech();
                break;
            case 4:
                scene.Send(CTestPeer::PartyDeleted(kServerSession, speakers[in.Byte() % 2]));
                scene.Drain();
                break;
            case 5: {
                const int who = in.Byte() % 2;
                scene.Send(CTestPeer::AvatarAdded(kServerSession, speakers[who], "again"));
                scene.Drain();
                break;
            }
        }
    }
    // The server goes: whatever waits is played out.
    scene.Finish();
    play(32);
    if (speech->GetQueueDepth() < 0) {
        Fail("the speech queue depth went below zero");
    }
}

void HostInputs(const uint8_t* data, size_t size) {
    Init();
    if (size == 0) {
        return;
    }
    const int what = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // A command line comes from the program's arguments, which hold no NUL.
    const std::string line = text.substr(0, text.find('\0'));

    CTestHome home(what == 0 ? text : std::string("[Startup]\nport=6004\n"));
    home.WriteFile("sessions/client.mvl", kClientFile);
    CHost host;
    std::string commandLine;
    if (what == 1) {
        home.WriteFile("where.mvu", text);
        commandLine = home.Path() + "/where.mvu";
    } else if (what == 2) {
        commandLine = line;
    }
    home.Use();
    host.SetCommandLine(commandLine);
    const bool ready = host.ParseCommandLine() && host.LocateConfigFile() && host.ReadSettings();
    plat::SetModuleHome("");

    SessionLocation parts;
    ParseLocation(what == 3 ? line : host.GetLocation(), host.GetPortNet(), parts);
    (void)ready;
}

void BackgroundBitmap(const uint8_t* data, size_t size) {
    Init();
    CTestHostRig rig(false, 6004);
    rig.m_home.WriteFile("sessions/picture.bmp",
                         std::string(reinterpret_cast<const char*>(data), size));
    rig.AddSessionFile("client.mvl",
                       "Session { sessID {0, 2, 1}; background \"picture.bmp\"; };\n"
                       "Avatar { partyID {0, 100, 1}; nickName \"Guest\"; };\n");
    rig.Start();
}

}  // namespace fuzz
