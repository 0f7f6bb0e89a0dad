// The microphone's cleaning by libspeexdsp's preprocessor: steady noise comes out much quieter
// with noise suppression, a quiet voice louder with gain control, and with both off a frame
// passes unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "speech/Preprocessor.h"

namespace {

constexpr int kFrame = CPreprocessor::kFrameSamples;

double Rms(const std::vector<int16_t>& samples, size_t from) {
    double sum = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

// Runs seconds of a signal through the preprocessor, frame by frame.
std::vector<int16_t> Clean(CPreprocessor& preprocessor, std::vector<int16_t> samples) {
    for (size_t at = 0; at + kFrame <= samples.size(); at += kFrame) {
        preprocessor.Process(samples.data() + at);
    }
    return samples;
}

std::vector<int16_t> Noise(double seconds, double amplitude) {
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0.0, amplitude);
    std::vector<int16_t> out(static_cast<size_t>(seconds * 8000));
    for (int16_t& s : out) {
        s = static_cast<int16_t>(std::clamp(gauss(random), -32768.0, 32767.0));
    }
    return out;
}

// A voice-like signal: a 150 Hz buzz in syllables of rising and falling loudness.
std::vector<int16_t> Voice(double seconds, double amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * 8000));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / 8000;
        const double syllable = std::pow(std::sin(M_PI * t / 0.25), 2.0);
        const double buzz =
            std::sin(2 * M_PI * 600 * t) * (0.5 + 0.5 * std::sin(2 * M_PI * 150 * t));
        out[i] = static_cast<int16_t>(amplitude * syllable * buzz);
    }
    return out;
}

}  // namespace

TEST(Preprocessor, NoiseSuppressionQuietsSteadyNoise) {
    CPreprocessor preprocessor;
    ASSERT_TRUE(preprocessor.Configure(true, false));
    const std::vector<int16_t> noise = Noise(3.0, 1500.0);
    const std::vector<int16_t> cleaned = Clean(preprocessor, noise);
    const size_t lastSecond = noise.size() - 8000;
    EXPECT_LT(Rms(cleaned, lastSecond), Rms(noise, lastSecond) / 4) << "at least 12 dB less";
}

TEST(Preprocessor, GainControlRaisesAQuietVoice) {
    CPreprocessor preprocessor;
    ASSERT_TRUE(preprocessor.Configure(false, true));
    const std::vector<int16_t> voice = Voice(4.0, 600.0);
    const std::vector<int16_t> raised = Clean(preprocessor, voice);
    const size_t lastSecond = voice.size() - 8000;
    EXPECT_GT(Rms(raised, lastSecond), Rms(voice, lastSecond) * 2);
}

TEST(Preprocessor, BothOffLeaveTheFrameAsItWas) {
    CPreprocessor preprocessor;
    ASSERT_TRUE(preprocessor.Configure(true, true));
    ASSERT_TRUE(preprocessor.Configure(false, false));
    EXPECT_FALSE(preprocessor.IsActive());
    const std::vector<int16_t> noise = Noise(0.5, 1500.0);
    EXPECT_EQ(Clean(preprocessor, noise), noise);
}
