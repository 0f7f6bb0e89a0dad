// CSpeechIO: the speech module (kind 9, persistent): records, compresses and sends the user's
// speech through its container and plays what the others say. Ownership: owned by its session, like
// every party. Threading: main thread only.
#pragma once

#include "session/Party.h"

class CAudioBuffer;

class CSpeechIO : public CParty {
public:
    CSpeechIO();
    ~CSpeechIO() override;

    // The audio stream asks for the next buffer to play, and hands over each recorded buffer.
    virtual void FillPlayback(CAudioBuffer* buffer);
    virtual void OnRecorded(CAudioBuffer* buffer);
};
