// CGSMPub610: the GSM 06.10 full-rate codec over libgsm, with the library's default options:
// frames of 160 samples (320 bytes, 20 ms) coded into 33 bytes. A coder state carries history from
// frame to frame, so an object encodes one speaker's frames in order, or decodes one stream of
// frames. A libgsm state cannot serve both directions (each destroys the other's history), so
// the object keeps one state for encoding and one for decoding.
// Ownership: owned by the speech module; owns its coder states. Threading: main thread only.
#pragma once

#include "speech/Codec.h"

struct gsm_state;

class CGSMPub610 : public CCodec {
public:
    CGSMPub610();
    ~CGSMPub610() override;

    const CodecFrameInfo* GetFrameInfo() const override { return &m_frameInfo; }
    bool OpenCodec() override;
    // Only whole frames are coded: a part frame at the end of the input is left alone, so no
    // read goes past it, and a negative count codes nothing. -1 before a successful OpenCodec.
    int16_t Encode(const int16_t* samples, uint8_t* coded, int16_t pcmBytes,
                   int16_t capacity) override;
    // Whole frames only, as Encode. -1 at once when the library refuses a frame (its first four
    // bits are not 0xD); the frames before it stay decoded. A count whose PCM result does not fit
    // a signed 16-bit number (more than 102 frames) is refused with -1 before any work, rather
    // than returned wrapped.
    int16_t Decode(const uint8_t* coded, int16_t* samples, int16_t codedBytes,
                   int16_t capacity) override;
    // Starts the decoding state afresh, so that what follows decodes as from a new stream (an
    // utterance then plays the same whatever was played before it). False, with no decoding
    // state, when it cannot be made again.
    bool ResetDecoder();

private:
    gsm_state* m_gsm = nullptr;        // encoding state; null until OpenCodec
    gsm_state* m_gsmDecode = nullptr;  // decoding state; null until OpenCodec
};
