// CWaveFile: the bytes of a WAV file of speech: a RIFF header with one "fmt " chunk (PCM, 16 bits,
// one channel, 8000 samples per second) and one "data" chunk of little-endian samples. Build
// makes such a file; Parse reads any PCM WAV back (the chunks in any order, unknown chunks
// skipped) and refuses a header that lies about its sizes.
// Ownership: plain values, no state. Threading: any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CWaveFile {
public:
    static constexpr uint32_t kSampleRate = 8000;
    static constexpr size_t kHeaderBytes = 44;

    // What Parse found in the "fmt " chunk.
    struct Format {
        uint16_t formatTag = 0;
        uint16_t channels = 0;
        uint32_t sampleRate = 0;
        uint32_t byteRate = 0;
        uint16_t blockAlign = 0;
        uint16_t bitsPerSample = 0;
    };

    // A whole file holding count samples.
    static std::vector<uint8_t> Build(const int16_t* samples, size_t count);
    // Reads a PCM WAV file. False unless the RIFF and WAVE tags, a "fmt " chunk of at least 16
    // bytes and a "data" chunk are present and every chunk lies inside the bytes given. Samples
    // are returned only for 16-bit PCM (any channel count, interleaved).
    static bool Parse(const uint8_t* bytes, size_t size, Format& format,
                      std::vector<int16_t>& samples);
};
