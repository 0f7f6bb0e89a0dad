/*
 * Codes and decodes speech one frame at a time through libgsm. The constructor sets the frame
 * sizes, so they can be read before OpenCodec makes the two states. Encode and Decode then each
 * advance their own state frame by frame, and ResetDecoder replaces only the decoding one.
 */
#include "speech/GSMPub610.h"

#include <gsm.h>

#include <cstdint>

namespace {

constexpr int kFrameSamples = 160;
constexpr int kPcmBytes = 320;
constexpr int kCodedBytes = 33;

}  // namespace

CGSMPub610::CGSMPub610() {
    m_frameInfo = {kPcmBytes, kCodedBytes};
}

CGSMPub610::~CGSMPub610() {
    if (m_gsm) {
        gsm_destroy(m_gsm);
    }
    if (m_gsmDecode) {
        gsm_destroy(m_gsmDecode);
    }
}

bool CGSMPub610::OpenCodec() {
    // Only a missing state is made, so calling again after a partial failure keeps the state that
    // exists.
    if (!m_gsm) {
        m_gsm = gsm_create();
    }
    if (!m_gsmDecode) {
        m_gsmDecode = gsm_create();
    }
    return m_gsm && m_gsmDecode;
}

int16_t CGSMPub610::Encode(const int16_t* samples, uint8_t* coded, int16_t pcmBytes,
                           int16_t /*capacity*/) {
    int frames = pcmBytes > 0 ? pcmBytes / kPcmBytes : 0;
    int result = frames * kCodedBytes;  // at most 102 frames: always fits
    // An input shorter than one frame returns 0 even without a state; 700 bytes make 2 frames and
    // 66 coded bytes.
    if (frames > 0 && !m_gsm) {
        return -1;
    }
    for (int i = 0; i < frames; ++i) {
        // The library takes its input through a non-const pointer but only reads it.
        gsm_encode(m_gsm, const_cast<gsm_signal*>(samples), coded);
        samples += kFrameSamples;
        coded += kCodedBytes;
    }
    return static_cast<int16_t>(result);
}

int16_t CGSMPub610::Decode(const uint8_t* coded, int16_t* samples, int16_t codedBytes,
                           int16_t /*capacity*/) {
    int frames = codedBytes > 0 ? codedBytes / kCodedBytes : 0;
    int result = frames * kPcmBytes;
    // 102 frames give 32640 bytes, which fits; 103 would give 32960, above 32767.
    if (result > INT16_MAX || (frames > 0 && !m_gsmDecode)) {
        return -1;
    }
    for (int i = 0; i < frames; ++i) {
        if (gsm_decode(m_gsmDecode, const_cast<gsm_byte*>(coded), samples) < 0) {
            return -1;
        }
        coded += kCodedBytes;
        samples += kFrameSamples;
    }
    return static_cast<int16_t>(result);
}

bool CGSMPub610::ResetDecoder() {
    if (m_gsmDecode) {
        gsm_destroy(m_gsmDecode);
    }
    // Overwrites the destroyed pointer even when creation fails, so the destructor cannot destroy
    // it twice.
    m_gsmDecode = gsm_create();
    return m_gsmDecode != nullptr;
}
