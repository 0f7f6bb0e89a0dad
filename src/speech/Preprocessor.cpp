/*
 * Runs microphone frames through one speexdsp state, made on first need and kept through later
 * changes of the settings.
 */
#include "speech/Preprocessor.h"

#include <speex/speex_preprocess.h>

void CPreprocessor::Free::operator()(SpeexPreprocessState_* state) const {
    speex_preprocess_state_destroy(state);
}

CPreprocessor::CPreprocessor() = default;
CPreprocessor::~CPreprocessor() = default;

bool CPreprocessor::Configure(bool denoise, bool agc) {
    m_denoise = denoise;
    m_agc = agc;
    // An existing state is kept here; the two stored flags alone make Process skip it.
    if (!denoise && !agc) {
        return true;
    }
    if (!m_state) {
        m_state.reset(speex_preprocess_state_init(kFrameSamples, 8000));
        // The flags are already stored, but IsActive also needs the state, so frames pass
        // unchanged after this failure.
        if (!m_state) {
            return false;
        }
    }
    int on = denoise ? 1 : 0;
    speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
    on = agc ? 1 : 0;
    speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_AGC, &on);
    if (agc) {
        float level = kAgcLevel;
        speex_preprocess_ctl(m_state.get(), SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
    }
    return true;
}

void CPreprocessor::Process(int16_t* frame) {
    if (IsActive()) {
        speex_preprocess_run(m_state.get(), frame);
    }
}
