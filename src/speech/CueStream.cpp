/*
 * Hands out a stored sound piece by piece, one playback buffer per call, and reports nothing to
 * play once all of it is copied.
 */
#include "speech/CueStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

void CCueStream::SetSamples(std::vector<int16_t> samples) {
    m_samples = std::move(samples);
    m_played = 0;
}

bool CCueStream::FillBuffer(CAudioBuffer* buffer) {
    plat::AudioBlock* header = buffer->GetHeader();
    const size_t room = header->capacityBytes / 2;
    if (m_played >= m_samples.size() || room == 0) {
        return false;
    }
    auto* out = reinterpret_cast<int16_t*>(buffer->GetData());
    const size_t n = std::min(room, m_samples.size() - m_played);
    std::memcpy(out, m_samples.data() + m_played, n * 2);
    // The last piece can be shorter than the buffer; without zeros the tail would play leftover
    // samples.
    std::fill(out + n, out + room, static_cast<int16_t>(0));
    m_played += n;
    return true;
}
