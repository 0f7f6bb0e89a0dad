// The GSM 06.10 codec: whole frames only, exact byte counts, refused frames, independent states
// and a round trip that keeps the shape of speech.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "speech/GSMPub610.h"

namespace {

constexpr int kFrameSamples = 160;
// One frame of 160 samples, or 320 bytes, is coded into 33 bytes. Counts in the tests are
// multiples of these unless a partial frame is the point.
constexpr int kCodedBytes = 33;
// Fills output before a decode, so that samples the decoder did not write can be recognised.
constexpr int16_t kSentinel = 0x5A5A;

// A voiced, syllable-like test signal: a 120 Hz glottal pulse train through two resonances,
// switched on and off four times a second.
std::vector<int16_t> SpeechLike(int samples) {
    std::vector<int16_t> out(samples);
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    const double pi = 3.14159265358979;
    // Coefficients of a two-pole resonance at f Hz for 8000 samples a second. The radius r must
    // stay below 1, or the ringing after each pulse would grow instead of dying away.
    auto coef = [&](double f, double r, double& a1, double& a2) {
        a1 = 2 * r * std::cos(2 * pi * f / 8000);
        a2 = -r * r;
    };
    double a1, a2, b1, b2;
    coef(700, 0.97, a1, a2);
    coef(1200, 0.95, b1, b2);
    for (int i = 0; i < samples; ++i) {
        // A pulse every 67 samples is 8000 / 67, or about 119 Hz.
        double pulse = (i % 67 == 0) ? 1.0 : 0.0;
        double y = pulse + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        double z = y + b1 * z1 + b2 * z2;
        z2 = z1;
        z1 = z;
        // Rises from 0 to 1 and back in 2000 samples, which is 12.5 frames. The shift in the round
        // trip test is chosen from this period.
        double envelope = 0.5 - 0.5 * std::cos(2 * pi * 4.0 * i / 8000);
        // Clamped before the conversion, because a value outside the 16-bit range would not
        // survive the cast.
        out[i] =
            static_cast<int16_t>(std::lround(std::clamp(z * 600 * envelope, -30000.0, 30000.0)));
    }
    return out;
}

// The RMS level of each whole frame; samples left over at the end are dropped. The sum is a double
// because 160 squares of 30000 come to 144 billion, far beyond 32 bits.
std::vector<double> FrameEnvelope(const std::vector<int16_t>& s) {
    std::vector<double> env;
    for (size_t f = 0; f + kFrameSamples <= s.size(); f += kFrameSamples) {
        double sum = 0;
        for (int i = 0; i < kFrameSamples; ++i) {
            sum += double(s[f + i]) * s[f + i];
        }
        env.push_back(std::sqrt(sum / kFrameSamples));
    }
    return env;
}

// Pearson correlation over the length of the shorter input, so envelopes of 94 and 100 frames can
// be compared. Both must vary, since a constant one makes the divisor 0.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(n);
    mb /= static_cast<double>(n);
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// Encodes frame by frame with one codec, whose history runs on from each frame to the next. The
// input must be a whole number of frames, because the output is sized by whole frames while the
// loop runs until the samples are used up.
std::vector<uint8_t> EncodeAll(CGSMPub610& codec, const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> coded(pcm.size() / kFrameSamples * kCodedBytes);
    for (size_t f = 0; f * kFrameSamples < pcm.size(); ++f) {
        EXPECT_EQ(codec.Encode(&pcm[f * kFrameSamples], &coded[f * kCodedBytes], 320, 33), 33);
    }
    return coded;
}

class GSMCodecTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so the tests can take an open codec for
    // granted.
    void SetUp() override { ASSERT_TRUE(m_codec.OpenCodec()); }
    CGSMPub610 m_codec;
};

}  // namespace

TEST(CodecBase, EveryOperationFailsCleanly) {
    CCodec codec;
    int16_t pcm[160] = {};
    uint8_t coded[33] = {};
    EXPECT_EQ(codec.GetFrameInfo(), nullptr);
    EXPECT_FALSE(codec.OpenCodec());
    // Failure is -1, which differs from 0, the result when a valid call holds no whole frame.
    EXPECT_EQ(codec.Encode(pcm, coded, 320, 33), -1);
    EXPECT_EQ(codec.Decode(coded, pcm, 33, 320), -1);
}

TEST_F(GSMCodecTest, FrameInfoIs320PcmBytesTo33Coded) {
    const CodecFrameInfo* info = m_codec.GetFrameInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->pcmBytes, 320);
    EXPECT_EQ(info->codedBytes, 33);
}

// Byte counts in and out, and that nothing is written beyond the whole frames counted.
TEST_F(GSMCodecTest, EncodeCountsCoverWholeFramesOnly) {
    struct Case {
        int16_t pcmBytes;
        // 700 bytes are two frames and 60 bytes over, giving 66; 7680 are 24 frames, giving 24 *
        // 33 = 792. A negative count is treated as no frames, not as an error.
        int16_t expectCoded;
    } cases[] = {{0, 0}, {320, 33}, {7680, 792}, {100, 0}, {700, 66}, {-320, 0}};
    // One frame more than the largest count, so a codec that took a frame too many would show up
    // as extra output instead of reading beyond the input.
    std::vector<int16_t> pcm = SpeechLike(24 * kFrameSamples + kFrameSamples);
    for (const Case& c : cases) {
        std::vector<uint8_t> coded(900, 0xEE);
        EXPECT_EQ(m_codec.Encode(pcm.data(), coded.data(), c.pcmBytes, 900), c.expectCoded)
            << c.pcmBytes;
        for (size_t i = c.expectCoded > 0 ? c.expectCoded : 0; i < coded.size(); ++i) {
            ASSERT_EQ(coded[i], 0xEE) << "written past the frames counted, at " << i;
        }
    }
}

TEST_F(GSMCodecTest, DecodeCountsCoverWholeFramesOnly) {
    CGSMPub610 encoder;
    ASSERT_TRUE(encoder.OpenCodec());
    std::vector<uint8_t> coded = EncodeAll(encoder, SpeechLike(25 * kFrameSamples));
    struct Case {
        int16_t codedBytes;
        // 40 bytes are one frame and 7 bytes over, and the rest is ignored.
        int16_t expectPcm;
    } cases[] = {{0, 0}, {33, 320}, {792, 7680}, {40, 320}, {-33, 0}};
    for (const Case& c : cases) {
        std::vector<int16_t> pcm(25 * kFrameSamples, kSentinel);
        EXPECT_EQ(m_codec.Decode(coded.data(), pcm.data(), c.codedBytes, 8000), c.expectPcm)
            << c.codedBytes;
        // The expected count is in bytes but the index is in samples: after 320 bytes the check
        // starts at sample 160.
        for (size_t i = c.expectPcm > 0 ? c.expectPcm / 2 : 0; i < pcm.size(); ++i) {
            ASSERT_EQ(pcm[i], kSentinel) << "written past the frames counted, at " << i;
        }
    }
}

// A count whose result cannot be expressed as a signed 16-bit number must not come back wrapped.
TEST_F(GSMCodecTest, CountWhoseResultOverflowsSixteenBitsIsRefused) {
    const int16_t frames = 103;  // 103 * 320 = 32960
    // Each byte is 0xD0, so each frame starts with the signature nibble 0xD. The refusal below is
    // thus due to the count and not to the data.
    std::vector<uint8_t> coded(frames * kCodedBytes, 0xD0);
    std::vector<int16_t> pcm(frames * kFrameSamples, kSentinel);
    EXPECT_EQ(m_codec.Decode(coded.data(), pcm.data(), frames * kCodedBytes, 0), -1);
    // The count is checked before any frame is decoded, so the output is untouched.
    EXPECT_EQ(pcm[0], kSentinel);
    // One frame fewer gives 102 * 320 = 32640, which still fits below 32767. The last argument is
    // 0 in both calls, so it is not what separates them.
    EXPECT_EQ(m_codec.Decode(coded.data(), pcm.data(), 102 * kCodedBytes, 0), 32640);
}

TEST_F(GSMCodecTest, RefusedFrameReturnsMinusOneAfterTheFramesBeforeIt) {
    CGSMPub610 encoder, reference;
    ASSERT_TRUE(encoder.OpenCodec());
    ASSERT_TRUE(reference.OpenCodec());
    std::vector<uint8_t> coded = EncodeAll(encoder, SpeechLike(3 * kFrameSamples));
    ASSERT_EQ(coded[kCodedBytes] >> 4, 0xD);
    coded[kCodedBytes] = 0x5F;  // the second frame loses its signature nibble

    std::vector<int16_t> pcm(3 * kFrameSamples, kSentinel);
    // The result does not tell how many frames were decoded before the refused one.
    EXPECT_EQ(m_codec.Decode(coded.data(), pcm.data(), 3 * kCodedBytes, 960), -1);

    std::vector<int16_t> first(kFrameSamples);
    // A codec just opened decodes the first frame alone. Equal samples show that the frame was
    // decoded normally before the refusal.
    ASSERT_EQ(reference.Decode(coded.data(), first.data(), kCodedBytes, 320), 320);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), pcm.begin()));
    // Covers the refused second frame and also the third, which is intact but comes after the
    // stop.
    for (size_t i = kFrameSamples; i < pcm.size(); ++i) {
        ASSERT_EQ(pcm[i], kSentinel) << i;
    }
}

// Coded data comes from the network: frames of arbitrary bits that carry the signature decode to
// whole frames of samples, without a fault and without writing past them.
TEST_F(GSMCodecTest, ArbitraryFramesWithTheSignatureDecodeToWholeFrames) {
    // A fixed seed makes each run decode the same bits, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Takes higher bits, because the low bits of such a generator repeat after a short period.
        return static_cast<uint8_t>(seed >> 16);
    };
    constexpr int kFrames = 24;
    std::vector<uint8_t> coded(kFrames * kCodedBytes);
    // The extra sample at the end is a guard that must keep its value.
    std::vector<int16_t> pcm(kFrames * kFrameSamples + 1, kSentinel);
    // The codec is not reopened between rounds, so each one starts from the history that the
    // arbitrary frames before it left behind.
    for (int round = 0; round < 200; ++round) {
        for (uint8_t& byte : coded) {
            byte = next();
        }
        for (int f = 0; f < kFrames; ++f) {
            // Only the high nibble is forced; the low one still carries arbitrary coded bits.
            coded[f * kCodedBytes] = static_cast<uint8_t>(0xD0 | (coded[f * kCodedBytes] & 0x0F));
        }
        ASSERT_EQ(m_codec.Decode(coded.data(), pcm.data(), kFrames * kCodedBytes, 7680), 7680)
            << "round " << round;
        ASSERT_EQ(pcm.back(), kSentinel);
    }
}

// Encoding with one codec (or, within one codec, encoding) must not disturb decoding.
TEST(GSMCodecStates, EncodingAndDecodingKeepIndependentHistories) {
    std::vector<int16_t> voiceA = SpeechLike(40 * kFrameSamples);
    // The reversed signal has the same length but different frames, so a mix-up of the two
    // histories changes the result.
    std::vector<int16_t> voiceB(voiceA.rbegin(), voiceA.rend());
    CGSMPub610 refEncoder, refDecoder, feed;
    ASSERT_TRUE(refEncoder.OpenCodec());
    ASSERT_TRUE(refDecoder.OpenCodec());
    ASSERT_TRUE(feed.OpenCodec());
    std::vector<uint8_t> codedB = EncodeAll(feed, voiceB);
    std::vector<uint8_t> expectCodedA = EncodeAll(refEncoder, voiceA);
    std::vector<int16_t> expectDecodedB(voiceB.size());
    ASSERT_EQ(refDecoder.Decode(codedB.data(), expectDecodedB.data(), 40 * 33, 0), 40 * 320);

    for (bool oneObject : {false, true}) {
        CGSMPub610 encoder, decoder;
        ASSERT_TRUE(encoder.OpenCodec());
        ASSERT_TRUE(decoder.OpenCodec());
        // In the second pass one object does both jobs, so its encoder and decoder states are
        // tested against each other.
        CGSMPub610& dec = oneObject ? encoder : decoder;
        std::vector<uint8_t> codedA(expectCodedA.size());
        std::vector<int16_t> decodedB(voiceB.size());
        for (int f = 0; f < 40; ++f) {
            // The calls alternate frame by frame, and the results must equal, bit for bit, the
            // references made without alternating. State shared between the two directions would
            // show as a difference.
            encoder.Encode(&voiceA[f * kFrameSamples], &codedA[f * kCodedBytes], 320, 33);
            dec.Decode(&codedB[f * kCodedBytes], &decodedB[f * kFrameSamples], 33, 320);
        }
        EXPECT_EQ(codedA, expectCodedA) << (oneObject ? "one object" : "two objects");
        EXPECT_EQ(decodedB, expectDecodedB) << (oneObject ? "one object" : "two objects");
    }
}

TEST_F(GSMCodecTest, RoundTripKeepsTheEnvelopeOfSpeech) {
    CGSMPub610 decoder;
    ASSERT_TRUE(decoder.OpenCodec());
    std::vector<int16_t> input = SpeechLike(100 * kFrameSamples);  // 2 s
    std::vector<uint8_t> coded(100 * kCodedBytes);
    for (int f = 0; f < 100; f += 24) {
        const int frames = std::min(24, 100 - f);
        const auto pcmBytes = static_cast<int16_t>(frames * 320);
        const auto codedBytes = static_cast<int16_t>(frames * 33);
        ASSERT_EQ(m_codec.Encode(&input[f * kFrameSamples], &coded[f * kCodedBytes], pcmBytes,
                                 codedBytes),
                  codedBytes);
    }
    std::vector<int16_t> output(input.size());
    // Decoded in blocks of 12 frames although encoded in blocks of 24, since the history in the
    // codec must make the block size irrelevant. The last block holds the remaining 4 frames in
    // both loops.
    for (int f = 0; f < 100; f += 12) {
        const int frames = std::min(12, 100 - f);
        const auto codedBytes = static_cast<int16_t>(frames * 33);
        const auto pcmBytes = static_cast<int16_t>(frames * 320);
        ASSERT_EQ(decoder.Decode(&coded[f * kCodedBytes], &output[f * kFrameSamples], codedBytes,
                                 pcmBytes),
                  pcmBytes);
    }
    std::vector<double> in = FrameEnvelope(input), out = FrameEnvelope(output);
    // The codec is lossy, so levels per frame are compared and not the samples themselves.
    EXPECT_GT(Correlation(in, out), 0.9);
    // Against the envelope half a syllable off, the same output is no better than chance.
    std::vector<double> shifted(in.begin() + 6, in.end());
    // Six frames are about half of the 12.5-frame period, so loud frames meet quiet ones. This
    // shows that the high value above comes from the timing being kept.
    EXPECT_LT(Correlation(shifted, out), 0.5);
}
