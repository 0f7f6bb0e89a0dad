/*
 * Matches each finished sound block to the stream that submitted it, and ties the router's life to
 * the streams registered. A completion enters at OnSoundCompletion, goes through FindStream and
 * ends in the stream's own handler. The list holds plain pointers, so a stream must be
 * unregistered before it is destroyed.
 */
#include "speech/SoundRouter.h"

#include <algorithm>

#include "speech/AudioStream.h"

std::unique_ptr<CSoundRouter> CSoundRouter::s_instance;

bool CSoundRouter::Register(CAudioStream* stream) {
    if (!s_instance) {
        // The router goes into s_instance only once its queue exists, so a failed Create leaves no
        // instance and the next Register tries afresh.
        auto router = std::make_unique<CSoundRouter>();
        if (!router->Create()) {
            return false;
        }
        s_instance = std::move(router);
    }
    s_instance->AddStream(stream);
    return true;
}

void CSoundRouter::Unregister(CAudioStream* stream) {
    // False from RemoveStream means that the list is now empty, even if this stream was never on
    // it.
    if (s_instance && !s_instance->RemoveStream(stream)) {
        // The last stream may be going inside a notification the router is delivering.
        plat::CSoundCompletionQueue::Dispose(std::move(s_instance));
    }
}

bool CSoundRouter::Create() {
    return plat::CSoundCompletionQueue::Create("SoundRouter");
}

void CSoundRouter::AddStream(CAudioStream* stream) {
    m_streams.push_back(stream);
}

bool CSoundRouter::RemoveStream(CAudioStream* stream) {
    auto it = std::find(m_streams.begin(), m_streams.end(), stream);
    if (it != m_streams.end()) {
        m_streams.erase(it);
    }
    return !m_streams.empty();
}

CAudioStream* CSoundRouter::FindStream(uint32_t device, plat::AudioBlock* header) const {
    for (CAudioStream* stream : m_streams) {
        if (!stream->IsOpen() || !stream->IsDevice(device)) {
            continue;
        }
        // Only the oldest submitted buffer is compared, so a block that comes back out of turn
        // matches no stream.
        CAudioBuffer* oldest = stream->GetOldestSubmitted();
        if (oldest && oldest->GetHeader() == header) {
            return stream;
        }
    }
    return nullptr;
}

void CSoundRouter::OnBlockPlayed(uint32_t device, plat::AudioBlock* header) {
    if (CAudioStream* stream = FindStream(device, header)) {
        stream->OnOutputDone();
    }
}

void CSoundRouter::OnBlockRecorded(uint32_t device, plat::AudioBlock* header) {
    if (CAudioStream* stream = FindStream(device, header)) {
        stream->OnInputData();
    }
}

void CSoundRouter::OnSoundCompletion(uint32_t message, uint32_t device, plat::AudioBlock* header) {
    if (message == plat::kBlockPlayed) {
        OnBlockPlayed(device, header);
    } else if (message == plat::kBlockRecorded) {
        OnBlockRecorded(device, header);
    }
}
