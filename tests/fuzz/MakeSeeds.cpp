// Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/: well-formed
// inputs of each kind, from which the fuzzer mutates. Run it after a change of the formats:
//   build-fuzz/tests/fuzz/fuzz_make_seeds tests/fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/TlsChannel.h"
#include "net/TlsContext.h"
#include "support/TestCertificates.h"
#include "support/TestHome.h"
#include "support/TestPeer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Set once in main before the first Write; each seed path is built below it, as root/target/name.
std::string g_root;

// Creates the target's directory when it is absent and replaces a seed of the same name, so a
// second run overwrites the files it names. A seed that is renamed or dropped here leaves its old
// file behind in the corpus.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path dir = std::filesystem::path(g_root) / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Copies by the string's length, so a NUL inside it reaches the file. A plain literal is turned
// into a std::string first and ends at its first NUL; a seed with a NUL must pass a string built
// with an explicit length.
void Write(const std::string& target, const std::string& name, const std::string& text) {
    Write(target, name, Bytes(text.begin(), text.end()));
}

// Puts the parts end to end with no separator or length between them, so the order of the list is
// the order on the wire.
Bytes Join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// What follows the 56-byte header.
Bytes Body(const Bytes& packet) {
    // The packet must hold at least 56 bytes, or the range would start past its end; exactly 56
    // give an empty body.
    return Bytes(packet.begin() + 56, packet.end());
}

// Overwrites two bytes in place, high byte first: 6 becomes 00 06. The vector must already reach
// at + 2 bytes, as nothing is grown here.
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

// Gives the low n bytes of v, lowest first: Le(40, 4) is 28 00 00 00. n may be at most 4, since a
// shift by 32 or more is undefined for a 32-bit value.
Bytes Le(uint32_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return b;
}

// Builds an uncompressed BMP: the 14-byte file header, the 40-byte info header, a palette of the
// given number of entries, then the rows.
Bytes Bitmap(int width, int height, int depth, int colours) {
    // BMP rows are padded to a multiple of four bytes, so the bits are rounded up to whole 32-bit
    // words. Width 9 at depth 1 gives (9 + 31) / 32 * 4 = 4 bytes; width 3 at depth 24 gives 103 /
    // 32 * 4 = 12, of which 9 hold pixels.
    const int rowBytes = (depth * width + 31) / 32 * 4;
    // Where the pixels start: both headers and four bytes for each palette entry. 256 colours give
    // 54 + 1024 = 1078, and no palette gives 54.
    const uint32_t offBits = 14 + 40 + 4 * colours;
    const uint32_t size = offBits + rowBytes * height;
    Bytes b = {'B', 'M'};
    // The fields in file order, which must not change: the first three complete the 14-byte header
    // after "BM", and the rest, from the 40 on, add up to the 40 bytes that this value announces.
    for (const Bytes& part :
         {Le(size, 4), Le(0, 4), Le(offBits, 4), Le(40, 4), Le(width, 4), Le(height, 4), Le(1, 2),
          Le(depth, 2), Le(0, 4), Le(rowBytes * height, 4), Le(0, 4), Le(0, 4), Le(colours, 4),
          Le(0, 4)}) {
        b.insert(b.end(), part.begin(), part.end());
    }
    for (int i = 0; i < colours; ++i) {
        // An even grey ramp from 0 to 255: 16 colours step by 17, and 2 colours are black and
        // white. The inner condition keeps a palette of one entry from dividing by zero.
        const uint8_t c = static_cast<uint8_t>(i * 255 / (colours > 1 ? colours - 1 : 1));
        b.insert(b.end(), {c, c, c, 0});
    }
    for (int i = 0; i < rowBytes * height; ++i) {
        // The cast keeps the low eight bits, so the pattern wraps: i = 7 gives 259, stored as 3.
        // Padding bytes take part in it too and are not zero.
        b.push_back(static_cast<uint8_t>(i * 37));
    }
    return b;
}

// Used both as a session_file_client seed and as the file part of two avatar_block_editor seeds.
// The containerID of each window block repeats the Avatar's partyID, so the two must be changed
// together.
const char kClientFile[] =
    "// The client's own session.\n"
    "Session {\n    sessID {0, 2, 1};\n    background \"background.bmp\";\n};\n"
    "Avatar {\n    partyID {0, 100, 1};\n    nickName \"Guest\";\n"
    "    touchURL \"mervox://localhost/lobby.mvl\";\n};\n"
    "TextIO {\n    containerID {0, 100, 1};\n    windowAt {8, 8, 432, 300};\n"
    "    textOutAt {0, 0, 432, 236};\n    textInAt {0, 244, 432, 56};\n};\n"
    "ListUsers {\n    containerID {0, 100, 1};\n    windowAt {448, 8, 184, 300};\n};\n"
    "SpeechIO {\n    containerID {0, 100, 1};\n    windowAt {8, 316, 624, 136};\n"
    "    talkBtnAt {8, 8, 79, 47};\n    skipBtnAt {96, 35, 26, 20};\n"
    "    micLevelAt {136, 8, 16, 47};\n    sendAt {160, 8, 16, 16};\n"
    "    receiveAt {160, 39, 16, 16};\n    queueAt {184, 8, 120, 16};\n};\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-DIR\n", argv[0]);
        return 2;
    }
    g_root = argv[1];

    Write("session_file_client", "client.mvl", kClientFile);
    Write("session_file_client", "avatar-only.mvl",
          "Session { sessID {0, 2, 1}; };\nAvatar { partyID {0, 100, 1}; nickName \"Guest\"; };\n");
    // Several syntax errors in one file: a comma missing in sessID, no semicolon after background,
    // a Session block that is not closed, a nickname without its closing quote and a windowAt with
    // two numbers instead of four.
    Write("session_file_client", "broken.mvl",
          "Session { sessID {0, 2 1}; background \"background.bmp\"\n"
          "Avatar { partyID {0, 100, 1}; nickName \"Guest; };\nListUsers { windowAt {1, 2}; };\n");
    // The Avatar block writer's input: the nickname's length and bytes, the new stamp and serial
    // (big-endian), then the file.
    auto editorInput = [](const std::string& nick, uint32_t stamp, uint32_t serial,
                          const std::string& file) {
        // Braces make this one element holding the length; parentheses would make that many zero
        // bytes. One byte limits the nickname to 255 bytes. Al "B" has six, so that seed starts
        // with 06.
        Bytes b{static_cast<uint8_t>(nick.size())};
        b.insert(b.end(), nick.begin(), nick.end());
        for (uint32_t v : {stamp, serial}) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                b.push_back(static_cast<uint8_t>(v >> shift));
            }
        }
        // The file carries no length of its own: it is whatever follows the nickname and the eight
        // id bytes.
        b.insert(b.end(), file.begin(), file.end());
        return b;
    };
    Write("avatar_block_editor", "client", editorInput("Al \"B\"", 7, 8, kClientFile));
    // The nickname and the id 100, 1 are those already in the file, so the new values equal the
    // old ones.
    Write("avatar_block_editor", "same-id", editorInput("Guest", 100, 1, kClientFile));
    Write("avatar_block_editor", "no-nickname",
          editorInput("Me", 5, 6,
                      "Avatar {\r\n    partyID {0, 5, 6};\r\n};\r\nTextIO { containerID {0, 5, "
                      "6}; };\r\n"));
    // The length 50 counts the NUL and the final line feed; without it the string would end after
    // "// x". No line feed stands between the NUL and the Avatar text, so the block lies on the
    // comment's own line.
    Write("avatar_block_editor", "nul-in-comment",
          editorInput("New", 1, 2,
                      std::string("// x\0Avatar { partyID {0, 3, 4}; nickName \"Z\"; };\n", 50)));
    Write("session_file_server", "default.mvl",
          "Session {\n    sessID {0, 1, 1};\n    ConnectMax 64;\n};\n");
    Write("session_file_server", "closed.mvl",
          "/* no room */ Session { sessID {0, 1, 3}; ConnectMax 0; };\n");
    Write("session_file_server", "nameless.mvl",
          "Session { ConnectMax 2; };\nAvatar { nickName \"x\"; };\n");

    const PartyID clientSession = TestID(9, 1);
    const PartyID avatar = TestID(9, 2);
    const PartyID serverSession = TestID(1, 1);
    // Opens every server_stream seed that joins several packets, and the last tls_stream one, so
    // the later packets follow a request to join.
    const Bytes request = CTestPeer::TextPacket(CTestPeer::kConnectRequest, CTestPeer::kRouteDirect,
                                                clientSession, NullPartyID(), "default.mvl");
    const Bytes added = CTestPeer::AvatarAdded(clientSession, avatar, "mallory", "seat3");
    const Bytes text = CTestPeer::TextPacket(CTestPeer::kPartyText, CTestPeer::kRouteBroadcast,
                                             avatar, avatar, "hello there");
    const Bytes speech = CTestPeer::DataPacket(avatar, 2, Bytes(33 * 3, 0xD5));
    const Bytes ending = CTestPeer::DataPacket(avatar, 2, Bytes());
    const Bytes deleted = CTestPeer::PartyDeleted(clientSession, avatar);
    Write("server_stream", "join-talk-leave",
          Join({request, added, text, speech, ending, deleted}));
    // The TLS target's modes: a real first flight of each side, and a session's plain stream.
    {
        // The server's context is built from file paths, so the key pair has to be written to this
        // home before ForServer is called.
        CTestHome home("");
        const TestKeyPair pair = CTestAuthority::SelfSigned("DNS:localhost");
        home.WriteFile("cert.pem", pair.certPem);
        home.WriteFile("key.pem", pair.keyPem);
        std::string problem;
        auto serverContext =
            CTlsContext::ForServer(home.Path() + "/cert.pem", home.Path() + "/key.pem", problem);
        auto clientContext = CTlsContext::ForClient(problem);
        auto client = CTlsChannel::ForClient(*clientContext, "localhost");
        auto server = CTlsChannel::ForServer(*serverContext);
        // Nothing has been fed to the client yet, so this only leaves its first flight in the
        // output buffer. The server needs those bytes before its own handshake step can produce an
        // answer. TLS hellos carry random bytes, so these seeds differ from run to run.
        client->Handshake();
        const Bytes hello(client->OutputData(), client->OutputData() + client->OutputSize());
        server->Feed(hello.data(), static_cast<int>(hello.size()));
        server->Handshake();
        const Bytes answer(server->OutputData(), server->OutputData() + server->OutputSize());
        // The first byte picks the mode, 0 to 3, and the rest is that mode's stream. Bytes{0} is
        // one byte of value 0, whereas Bytes(0) would be empty and lose the mode.
        Write("tls_stream", "server-hears-hello", Join({Bytes{0}, hello}));
        Write("tls_stream", "client-hears-answer", Join({Bytes{1}, answer}));
        Write("tls_stream", "port-hears-hello", Join({Bytes{2}, hello}));
        Write("tls_stream", "session-join-talk-leave",
              Join({Bytes{3}, request, added, text, speech, ending, deleted}));
    }
    Write("server_stream", "unknown-session",
          CTestPeer::TextPacket(CTestPeer::kConnectRequest, CTestPeer::kRouteDirect, clientSession,
                                NullPartyID(), "nowhere.mvl"));
    // The sender's own ids are made from 9, but the text and the deletion name an id made from 7.
    Write("server_stream", "speaks-for-honest",
          Join({request,
                CTestPeer::TextPacket(CTestPeer::kPartyText, CTestPeer::kRouteBroadcast,
                                      TestID(7, 1), TestID(7, 1), "not me"),
                CTestPeer::PartyDeleted(clientSession, TestID(7, 1))}));

    Write("server_stream", "claims-honest-id",
          Join({request, CTestPeer::AvatarAdded(clientSession, TestID(7, 1), "imposter")}));

    const Bytes accepted = CTestPeer::TextPacket(
        CTestPeer::kConnectAccepted, CTestPeer::kRouteDirect, serverSession, NullPartyID(), "");
    const Bytes otherAdded = CTestPeer::AvatarAdded(serverSession, avatar, "ann", "row2");
    Write("client_stream", "accepted-talk-leave",
          Join({accepted, otherAdded, text, speech, ending, deleted}));
    Write("client_stream", "refused",
          CTestPeer::TextPacket(CTestPeer::kConnectFailed, CTestPeer::kRouteDirect, serverSession,
                                NullPartyID(), "Connection Refused."));
    Write("client_stream", "deletes-own-avatar",
          Join({accepted, CTestPeer::PartyDeleted(serverSession, TestID(100, 1))}));

    Write("party_added_server", "avatar", Body(added));
    Write("party_added_client", "avatar", Body(otherAdded));
    // Only the two leading bytes of the avatar's body change; all that follows them stays as
    // AvatarAdded wrote it.
    Bytes module = Body(added);
    Put16(module, 0, 6);  // a text module's kind
    Write("party_added_server", "module", module);
    Write("party_added_client", "module", module);

    // Speech scripts: opcode 0 a packet (source, format, length mode, length, offset mode,
    // offset, payload size, payload), 2 play buffers, 3 Skip, 4 a speaker leaves, 5 a speaker
    // comes back. A mode below 192 makes the field the right value plus the low byte as a delta.
    Bytes utterance;
    for (int source = 0; source < 2; ++source) {
        // Eleven bytes: one each for opcode, source, format and length mode, two for the length,
        // one for the offset mode, two each for the offset and the payload size. Modes and deltas
        // of 0 ask for the right values. The 99 must match the number of payload bytes appended
        // next.
        const Bytes packet = {0, static_cast<uint8_t>(source), 0, 0, 0, 0, 0, 0, 0, 0, 99};
        utterance.insert(utterance.end(), packet.begin(), packet.end());
        utterance.insert(utterance.end(), 99, 0xD5);
    }
    // An ending packet: length 0 (mode raw), no payload.
    const Bytes end0 = {0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0};
    const Bytes end1 = {0, 1, 0, 255, 0, 0, 0, 0, 0, 0, 0};
    Bytes talk = utterance;
    talk.insert(talk.end(), end0.begin(), end0.end());
    talk.insert(talk.end(), end1.begin(), end1.end());
    talk.insert(talk.end(), {2, 7, 2, 7});
    Write("speech_playback", "two-speakers", talk);
    Bytes skip = utterance;
    // Only source 1 gets an ending packet; source 0's speech stays open when the script goes on.
    skip.insert(skip.end(), end1.begin(), end1.end());
    // Reads as 2 1, 3, 4 0, 2 7, 5 0: play, Skip (which takes no operand), speaker 0 leaves, play
    // again, speaker 0 comes back.
    skip.insert(skip.end(), {2, 1, 3, 4, 0, 2, 7, 5, 0});
    Write("speech_playback", "skip-and-leave", skip);
    // Source 3 with format 200. Both modes are 0, so the length is the right one plus 40 and the
    // offset the right one plus 0x70, that is 112; 24 payload bytes follow.
    Bytes odd = {0, 3, 200, 0, 0, 40, 0, 0, 0x70, 0, 24};
    odd.insert(odd.end(), 24, 0xD5);
    odd.insert(odd.end(), end0.begin(), end0.end());
    odd.insert(odd.end(), {2, 7, 2, 7});
    Write("speech_playback", "odd-format-offset", odd);

    // The first byte, 0 to 3, picks the kind of input. Here it needs the explicit length, as a
    // string made from "\0" alone would be empty and the text would start with its bracket.
    Write("host_inputs", "ini",
          std::string("\0", 1) +
              "[Startup]\nport=6004\nsession_dir=sessions\n"
              "cache_timeout=6000\n[User]\nhome_url=mervox://localhost/\n");
    Write("host_inputs", "location-file",
          std::string("\1") + "  mervox://127.0.0.1:6004/lobby.mvl#seat7 wave\r\n");
    Write("host_inputs", "command-line", std::string("\2") + "mervox://host/x.mvl  other.mvu");
    Write("host_inputs", "location",
          std::string("\3") + "mervox://h:65535/default.mvl#frag rest of it");

    // In all four pictures the pixels do not fill the padded row: 24, 9, 20 and 72 bits in rows of
    // 32, 32, 32 and 96. Each palette has an entry for every index its depth can hold, so the
    // pattern cannot point outside it.
    Write("background_bitmap", "grey8.bmp", Bitmap(3, 2, 8, 256));
    Write("background_bitmap", "mono1.bmp", Bitmap(9, 3, 1, 2));
    Write("background_bitmap", "four4.bmp", Bitmap(5, 2, 4, 16));
    // With no colours the palette loop does not run and the pixels start at byte 54; three rows of
    // 12 bytes make a file of 90.
    Write("background_bitmap", "true24.bmp", Bitmap(3, 3, 24, 0));
    return 0;
}
