/*
 * Integer gain arithmetic on samples, plus a tone generator; the functions share only the
 * kUnityGain scale.
 */
#include "speech/SampleGain.h"

#include <algorithm>
#include <cmath>

int GainFromPercent(int percent) {
    return std::max(percent, 0) * kUnityGain / 100;
}

int GainFromPercents(int percent, int otherPercent) {
    // Widened to 64 bits before multiplying and divided once at the end, so only one rounding
    // occurs: 50 and 50 give 64, a quarter of unity.
    return static_cast<int>(static_cast<long long>(std::max(percent, 0)) *
                            std::max(otherPercent, 0) * kUnityGain / 10000);
}

void ApplyGain(int16_t* samples, int count, int gain) {
    if (gain == kUnityGain) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        // The product needs more than 16 bits: 20000 at gain 512 becomes 40000 and is then held at
        // 32767.
        const long long scaled = static_cast<long long>(samples[i]) * gain / kUnityGain;
        samples[i] = static_cast<int16_t>(std::clamp<long long>(scaled, -32768, 32767));
    }
}

std::vector<int16_t> MakeToneSamples(int count, int hz, int amplitude) {
    constexpr double kPi = 3.14159265358979323846;
    constexpr int kFade = 40;  // 5 ms
    std::vector<int16_t> samples(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        double envelope = 1.0;
        envelope = std::min(envelope, static_cast<double>(i) / kFade);
        // The smaller ramp wins, so the first and last samples are 0; a tone of 41 samples reaches
        // only half its amplitude, at sample 20.
        envelope = std::min(envelope, static_cast<double>(count - 1 - i) / kFade);
        const double value = amplitude * envelope * std::sin(2.0 * kPi * hz * i / 8000.0);
        samples[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
    return samples;
}
