// SpeechSettings: the sound settings of the client's configuration file: the devices to open by
// name ([Audio] input_device, output_device; empty for the system default), the microphone's
// gain and the loudspeaker's volume in percent ([Audio] input_gain, output_volume, 0 to 200,
// default 100), whether a short tone marks the start of every utterance played ([User]
// speech_cue, 0 or 1, default 0) and the rule of playback ([User] live_playback: 1, the default,
// plays an utterance while it is spoken; 0 waits for each whole, and sends packets of 480 ms).
// Absent keys keep the defaults.
// A plain value. Threading: main thread.
#pragma once

#include <string>
#include <vector>

#include "os/IniFile.h"

struct SpeechSettings {
    static constexpr int kMaxPercent = 200;

    std::string inputDevice;
    std::string outputDevice;
    int inputGain = 100;
    int outputVolume = 100;
    bool speechCue = false;
    bool livePlayback = true;
    // The microphone: noise suppression and automatic gain control ([Audio] noise_suppression,
    // auto_gain, 0 or 1, default 1); voice activation ([User] voice_activation, default 0) with
    // its threshold in percent of full scale ([Audio] voice_threshold, 1 to 100, default 10).
    bool noiseSuppression = true;
    bool autoGain = true;
    bool voiceActivation = false;
    int voiceThreshold = 10;

    // The settings of the configuration file at path; percentages outside 0 to 200 are held to
    // that range.
    static SpeechSettings Load(const std::string& path);
    // The values that write these settings into a configuration file.
    std::vector<plat::ProfileValue> ToProfile() const;
    bool operator==(const SpeechSettings&) const = default;
};
