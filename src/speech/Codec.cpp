/*
 * Defaults of the codec interface: each operation reports failure at once and leaves the caller's
 * buffers untouched, so a working codec has to override all four.
 */
#include "speech/Codec.h"

CCodec::CCodec() = default;

CCodec::~CCodec() = default;

const CodecFrameInfo* CCodec::GetFrameInfo() const {
    return nullptr;
}

bool CCodec::OpenCodec() {
    return false;
}

int16_t CCodec::Encode(const int16_t* /*samples*/, uint8_t* /*coded*/, int16_t /*pcmBytes*/,
                       int16_t /*capacity*/) {
    return -1;
}

int16_t CCodec::Decode(const uint8_t* /*coded*/, int16_t* /*samples*/, int16_t /*codedBytes*/,
                       int16_t /*capacity*/) {
    return -1;
}
