// Gains on 16-bit speech samples: the microphone's gain before coding, the loudspeaker's volume
// (times a speaker's own volume) after decoding. A gain is a factor in 1/256 steps (kUnityGain is
// 1.0); applying one costs an integer multiply and a clamp per sample, and a result beyond the
// sample range stays at its limit instead of wrapping round.
// Free functions, no state. Threading: any.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kUnityGain = 256;

// The factor of a percentage (100 -> kUnityGain); negative percentages count as 0.
int GainFromPercent(int percent);
// The factor of two percentages applied one after the other (a volume and a speaker's volume).
int GainFromPercents(int percent, int otherPercent);
// Multiplies count samples by gain / 256, saturating at -32768 and 32767. Nothing is done at
// kUnityGain.
void ApplyGain(int16_t* samples, int count, int gain);

// count samples at 8000 per second of a sine tone of hz, peak amplitude, faded in and out over
// its first and last 5 ms so that it starts and stops without a click.
std::vector<int16_t> MakeToneSamples(int count, int hz, int amplitude);
