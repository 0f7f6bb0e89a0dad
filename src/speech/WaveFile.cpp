/*
 * Converts between samples and WAV bytes, one byte at a time in little-endian order, so the result
 * does not depend on the host's own. Build derives its sizes from the sample count first and then
 * appends the fields in file order. Parse walks the chunks by their lengths, notes where the
 * samples lie and decodes them only after the walk, since the format may follow the data.
 */
#include "speech/WaveFile.h"

#include <cstring>
#include <limits>

namespace {

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
    }
}

void PutTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

uint16_t GetU16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t GetU32(const uint8_t* at) {
    // Widened before shifting: a top byte of 0x80 or more would otherwise reach the sign bit of an
    // int.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

std::vector<uint8_t> CWaveFile::Build(const int16_t* samples, size_t count) {
    // A RIFF size is 32 bits: a longer sound (over 74 hours) is cut rather than written with a
    // size that wraps.
    const size_t maxSamples = (std::numeric_limits<uint32_t>::max() - kHeaderBytes) / 2;
    if (count > maxSamples) {
        count = maxSamples;
    }
    // The cap above keeps this cast exact and leaves room for the 36 header bytes added to the
    // RIFF size.
    const uint32_t dataBytes = static_cast<uint32_t>(count * 2);
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + dataBytes);
    PutTag(out, "RIFF");
    // Three samples give 6 data bytes, a RIFF size of 42 and a file of 50 bytes.
    PutU32(out, static_cast<uint32_t>(kHeaderBytes - 8) + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, 1);  // PCM
    PutU16(out, 1);  // one channel
    PutU32(out, kSampleRate);
    PutU32(out, kSampleRate * 2);  // bytes per second
    PutU16(out, 2);                // bytes per sample frame
    PutU16(out, 16);               // bits per sample
    PutTag(out, "data");
    PutU32(out, dataBytes);
    for (size_t i = 0; i < count; ++i) {
        PutU16(out, static_cast<uint16_t>(samples[i]));
    }
    return out;
}

bool CWaveFile::Parse(const uint8_t* bytes, size_t size, Format& format,
                      std::vector<int16_t>& samples) {
    samples.clear();
    if (bytes == nullptr || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 ||
        std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return false;
    }
    // The RIFF size counts what follows its own field; it may not claim more than is there.
    const uint64_t riffEnd = static_cast<uint64_t>(GetU32(bytes + 4)) + 8;
    // Bytes after the RIFF end are tolerated and ignored.
    if (riffEnd > size) {
        return false;
    }
    bool haveFormat = false;
    const uint8_t* data = nullptr;
    uint64_t dataLength = 0;
    size_t at = 12;
    while (at + 8 <= riffEnd) {
        const uint8_t* chunk = bytes + at;
        const uint64_t length = GetU32(chunk + 4);
        // Summed in 64 bits, so a length near 4 GB cannot wrap round and pass the check below.
        const uint64_t bodyEnd = at + 8 + length;
        if (bodyEnd > riffEnd) {
            return false;
        }
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) {
                return false;
            }
            // Written during the walk: a later refusal leaves these fields changed, and a second
            // such chunk overwrites them. For samples, the first chunk counts.
            format.formatTag = GetU16(body);
            format.channels = GetU16(body + 2);
            format.sampleRate = GetU32(body + 4);
            format.byteRate = GetU32(body + 8);
            format.blockAlign = GetU16(body + 12);
            format.bitsPerSample = GetU16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && data == nullptr) {
            data = body;
            dataLength = length;
        }
        // Chunks are padded to an even length.
        at = static_cast<size_t>(bodyEnd + (length & 1));
    }
    if (!haveFormat || data == nullptr) {
        return false;
    }
    // Other formats still return true with no samples, so callers must look at format.
    if (format.formatTag == 1 && format.bitsPerSample == 16) {
        // An odd last byte is dropped: 7 bytes give 3 samples.
        samples.resize(static_cast<size_t>(dataLength / 2));
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int16_t>(GetU16(data + 2 * i));
        }
    }
    return true;
}
