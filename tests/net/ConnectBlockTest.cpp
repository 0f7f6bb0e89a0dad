// The key=value block after a connect request's session name: what is written, what is read back,
// and what a reader refuses, in one table; and the request that carries it, read by a reader of
// the session name alone.
#include <gtest/gtest.h>

#include <string>

#include "net/ConnectBlock.h"
#include "net/Packet.h"

namespace {

using namespace std::string_literals;

TEST(ConnectBlock, EncodesEscapesAndReadsBack) {
    struct Case {
        ConnectFields fields;
        std::string bytes;
    };
    const Case cases[] = {
        {{}, ""s},
        {{{"proof", "0a1b"}}, "proof=0a1b\0"s},
        {{{"password", "a b%c\nd"}, {"x_1", ""}}, "password=a%20b%25c%0Ad\0x_1=\0"s},
        {{{"password", "\x7f\x01="s}}, "password=%7F%01=\0"s},
        {{{"password", "\xc3\xa9t\xc3\xa9"}}, "password=\xc3\xa9t\xc3\xa9\0"s},
    };
    for (const Case& c : cases) {
        std::string block;
        ASSERT_TRUE(EncodeConnectBlock(c.fields, block));
        EXPECT_EQ(block, c.bytes);
        ConnectFields read;
        ASSERT_TRUE(DecodeConnectBlock(block.data(), block.size(), read)) << c.bytes;
        EXPECT_EQ(read, c.fields) << c.bytes;
        // The zeros that pad a packet end the block.
        const std::string padded = block + std::string(7, '\0');
        ASSERT_TRUE(DecodeConnectBlock(padded.data(), padded.size(), read));
        EXPECT_EQ(read, c.fields);
    }
}

TEST(ConnectBlock, RefusesWhatBreaksTheRules) {
    const std::string bad[] = {
        "proof\0"s,                             // no '='
        "=x\0"s,                                // empty key
        "Proof=x\0"s,                           // upper case in the key
        "pro-of=x\0"s,                          // a character keys do not have
        "proof=a b\0"s,                         // a blank unescaped
        "proof=%4\0"s,                          // an escape cut short
        "proof=%G0\0"s,                         // not hex
        "proof=abc"s,                           // no NUL at the end
        std::string(33, 'k') + "=x\0"s,         // key too long
        "v=" + std::string(1025, 'x') + "\0"s,  // value too long
        "v=" + std::string(400, '%') + "\0"s,   // escapes that do not read
    };
    for (const std::string& bytes : bad) {
        ConnectFields read{{"stale", "entry"}};
        EXPECT_FALSE(DecodeConnectBlock(bytes.data(), bytes.size(), read)) << bytes;
        EXPECT_TRUE(read.empty());
    }
    std::string many;
    for (int i = 0; i < 17; ++i) {
        many += "k" + std::to_string(i) + "=v\0"s;
    }
    ConnectFields read;
    EXPECT_FALSE(DecodeConnectBlock(many.data(), many.size(), read));
    std::string block;
    EXPECT_FALSE(EncodeConnectBlock({{"Bad", "x"}}, block));
    EXPECT_FALSE(EncodeConnectBlock({{"v", std::string(1025, 'x')}}, block));
}

TEST(ConnectBlock, RequestNamesItsSessionToAReaderOfTheNameAloneAndCarriesTheBlock) {
    const ConnectFields fields{{"proof", std::string(64, 'f')}, {"future_key", "1"}};
    const CPacketRef request =
        BuildConnectRequest(NullPartyID(), NullPartyID(), "lobby.mvl", fields);
    ASSERT_TRUE(request);
    EXPECT_EQ(GetType(request.Get()), PKT_CONNECT_REQUEST);
    EXPECT_EQ(GetLength(request.Get()) % 8, 0);
    TerminateLastByte(request.Get());
    std::string name;
    ASSERT_TRUE(ReadText(request.Get(), name));
    EXPECT_EQ(name, "lobby.mvl");
    ConnectFields read;
    ASSERT_TRUE(ReadConnectBlock(request.Get(), read));
    EXPECT_EQ(read, fields);
    EXPECT_EQ(FindConnectField(read, "proof"), std::string(64, 'f'));
    EXPECT_EQ(FindConnectField(read, "password"), "");

    // A request as every client without the block sends it: no fields, and that is no error.
    const CPacketRef plain = BuildTextPacket(PKT_CONNECT_REQUEST, ROUTE_DIRECT, NullPartyID(),
                                             NullPartyID(), "lobby.mvl");
    ASSERT_TRUE(plain);
    TerminateLastByte(plain.Get());
    EXPECT_TRUE(ReadConnectBlock(plain.Get(), read));
    EXPECT_TRUE(read.empty());
}

}  // namespace
