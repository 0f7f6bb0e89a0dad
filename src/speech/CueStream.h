// CCueStream: a playback stream of its own for a short sound that must be heard while the speech
// playback is closed: the cue a user hears on pressing Talk while someone else has the floor. It
// plays its samples once, frame by frame, and then has nothing to play (the device plays its own
// silence) until it is given other samples or closed.
// Ownership: owned by the speech module. Threading: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "speech/AudioStream.h"

class CCueStream : public CAudioStream {
public:
    // What the next opening plays; played once from its start.
    void SetSamples(std::vector<int16_t> samples);
    bool FillBuffer(CAudioBuffer* buffer) override;

private:
    std::vector<int16_t> m_samples;
    size_t m_played = 0;
};
