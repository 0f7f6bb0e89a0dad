// CPreprocessor: the microphone's sound made cleaner before it is coded: noise suppression and
// automatic gain control by libspeexdsp's preprocessor, on frames of 160 samples at 8000 a
// second (one codec frame). Either can be off; with both off a frame passes unchanged.
// Ownership: owned by the speech module; owns the preprocessor's state. Threading: main thread.
#pragma once

#include <cstdint>
#include <memory>

struct SpeexPreprocessState_;

class CPreprocessor {
public:
    static constexpr int kFrameSamples = 160;
    // The level automatic gain control aims at (speexdsp's own default).
    static constexpr float kAgcLevel = 8000.0f;

    CPreprocessor();
    ~CPreprocessor();
    CPreprocessor(const CPreprocessor&) = delete;
    CPreprocessor& operator=(const CPreprocessor&) = delete;

    // Turns the two on or off; the state is made when the first is on. False when it cannot be
    // made (the frames then pass unchanged).
    bool Configure(bool denoise, bool agc);
    bool IsActive() const { return m_state != nullptr && (m_denoise || m_agc); }
    // Cleans one frame of kFrameSamples samples in place.
    void Process(int16_t* frame);

private:
    struct Free {
        void operator()(SpeexPreprocessState_* state) const;
    };
    std::unique_ptr<SpeexPreprocessState_, Free> m_state;
    bool m_denoise = false;
    bool m_agc = false;
};
