// CCodec: the interface of a speech codec that works on whole frames of 16-bit mono PCM at
// 8000 samples per second. A caller sizes its buffers and packets from GetFrameInfo alone. The
// base class has no coder: every operation fails cleanly (null, false, -1).
// Ownership: owned by the speech module that made it. Threading: main thread only.
#pragma once

#include <cstdint>

// Bytes of PCM in one frame, and bytes that frame becomes when coded.
struct CodecFrameInfo {
    int16_t pcmBytes;
    int16_t codedBytes;
};

class CCodec {
public:
    CCodec();
    virtual ~CCodec();
    CCodec(const CCodec&) = delete;
    CCodec& operator=(const CCodec&) = delete;

    virtual const CodecFrameInfo* GetFrameInfo() const;
    // True when the codec's working state exists. Called once, before any Encode or Decode.
    virtual bool OpenCodec();
    // pcmBytes of samples (whole frames) into coded bytes; the coded byte count, or -1.
    virtual int16_t Encode(const int16_t* samples, uint8_t* coded, int16_t pcmBytes,
                           int16_t capacity);
    // codedBytes of coded data (whole frames) into samples; the PCM byte count, or -1.
    virtual int16_t Decode(const uint8_t* coded, int16_t* samples, int16_t codedBytes,
                           int16_t capacity);

protected:
    CodecFrameInfo m_frameInfo{};  // set by the concrete codec
};
