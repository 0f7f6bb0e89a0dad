// WAV files of speech: the header fields byte by byte, the samples read back by our own reader
// and by sox where it is installed, and headers that lie about their sizes refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/FileStore.h"
#include "speech/SpeechHistory.h"
#include "speech/SpeechIOFixture.h"
#include "speech/WaveFile.h"
#include "support/TestHome.h"

using namespace speechtest;

namespace {

// Reads four bytes least significant first; the caller must know that at + 3 lies inside b, as the
// indexing is unchecked. The top byte is widened to unsigned before the shift because a value of
// 0x80 or more would otherwise reach the sign bit of an int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// The length is passed explicitly because a chunk tag in the file has no terminating zero.
std::string Tag(const std::vector<uint8_t>& b, size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

bool HaveSox() {
    return std::system("command -v sox >/dev/null 2>&1") == 0;
}

// Runs a command and returns its standard output.
std::string Output(const std::string& command) {
    // Stays empty when the pipe cannot be opened, so a caller comparing the output sees a
    // mismatch.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        // Appends by count rather than as a C string: raw samples contain zero bytes, which must
        // not end the text.
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// An utterance of real GSM frames, decoded as playback decodes it.
std::vector<int16_t> DecodedTone(int frames) {
    CUtterance utterance;
    utterance.m_frames = CodedTone(frames);
    return CSpeechHistory::Decode(utterance);
}

}  // namespace

TEST(WaveFile, HeaderSaysSixteenBitMonoEightKilohertzWithTheRightSizes) {
    const std::vector<int16_t> samples = DecodedTone(25);
    ASSERT_EQ(samples.size(), 25u * 160);
    const std::vector<uint8_t> file = CWaveFile::Build(samples.data(), samples.size());
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    // 25 frames give 4000 samples, so 8000 data bytes follow the 44 header bytes: 8044 in all.
    ASSERT_EQ(file.size(), 44 + dataBytes);
    EXPECT_EQ(Tag(file, 0), "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes, hence 44 - 8 = 36 plus the
    // data; here 8036.
    EXPECT_EQ(U32(file, 4), 36 + dataBytes);
    EXPECT_EQ(Tag(file, 8), "WAVE");
    EXPECT_EQ(Tag(file, 12), "fmt ");
    EXPECT_EQ(U32(file, 16), 16u);
    EXPECT_EQ(U16(file, 20), 1) << "PCM";
    EXPECT_EQ(U16(file, 22), 1) << "one channel";
    EXPECT_EQ(U32(file, 24), 8000u);
    EXPECT_EQ(U32(file, 28), 16000u) << "bytes per second";
    EXPECT_EQ(U16(file, 32), 2) << "block alignment";
    EXPECT_EQ(U16(file, 34), 16) << "bits per sample";
    EXPECT_EQ(Tag(file, 36), "data");
    EXPECT_EQ(U32(file, 40), dataBytes);
    // Little-endian samples from byte 44.
    EXPECT_EQ(static_cast<int16_t>(U16(file, 44 + 2 * 1000)), samples[1000]);

    CWaveFile::Format format;
    std::vector<int16_t> back;
    ASSERT_TRUE(CWaveFile::Parse(file.data(), file.size(), format, back));
    EXPECT_EQ(format.sampleRate, 8000u);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(back, samples);
}

TEST(WaveFile, SoxReadsTheSameHeaderAndSamples) {
    if (!HaveSox()) {
        GTEST_SKIP() << "sox is not installed";
    }
    CTestHome home("");
    const std::vector<int16_t> samples = DecodedTone(50);
    const std::vector<uint8_t> file = CWaveFile::Build(samples.data(), samples.size());
    const std::string path = home.Path() + "/speech.wav";
    ASSERT_TRUE(plat::WriteWholeFile(path, file.data(), file.size()));

    EXPECT_EQ(Output("soxi -r '" + path + "'"), "8000\n");
    EXPECT_EQ(Output("soxi -c '" + path + "'"), "1\n");
    EXPECT_EQ(Output("soxi -b '" + path + "'"), "16\n");
    EXPECT_EQ(Output("soxi -s '" + path + "'"), std::to_string(samples.size()) + "\n");
    // sox decodes the file to raw signed 16-bit little-endian samples: the very ones written.
    const std::string raw = Output("sox '" + path + "' -t raw -e signed -b 16 -L - 2>/dev/null");
    // Must come before the memcmp: if sox fails and prints nothing, comparing zero bytes would
    // pass.
    ASSERT_EQ(raw.size(), samples.size() * 2);
    EXPECT_EQ(std::memcmp(raw.data(), samples.data(), raw.size()), 0);
}

// Each case overwrites one 32-bit field of a valid 244-byte file (100 samples, 200 data bytes), so
// Parse has a single reason to refuse it. In the "not WAVE" case the value plus one turns the tag
// into "XAVE". In the last case 36 + 200 is already the right RIFF size, so only the cut to 30
// bytes, inside the fmt chunk, makes the file bad.
TEST(WaveFile, ReaderRefusesHeadersThatLieAboutTheirSizes) {
    const std::vector<int16_t> samples(100, 7);
    const std::vector<uint8_t> good = CWaveFile::Build(samples.data(), samples.size());
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;  // a 32-bit field written at at
        size_t cutTo;    // 0: whole
    } cases[] = {
        {"RIFF size beyond the file", 4, 1000000, 0},
        {"data chunk beyond the RIFF end", 40, 1000000, 0},
        {"fmt chunk too short", 16, 8, 0},
        {"not WAVE", 8, 0x45564157u + 1, 0},
        {"file cut inside the header", 4, 36 + 200, 30},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        for (int i = 0; i < 4; ++i) {
            // Writes the value least significant byte first, as the header stores it: 1000000
            // (0x0F4240) becomes 40 42 0F 00.
            bad[c.at + i] = static_cast<uint8_t>((c.value >> (8 * i)) & 0xFF);
        }
        if (c.cutTo != 0) {
            bad.resize(c.cutTo);
        }
        CWaveFile::Format format;
        std::vector<int16_t> back;
        EXPECT_FALSE(CWaveFile::Parse(bad.data(), bad.size(), format, back)) << c.what;
    }
}
