#include "speech/SpeechSettings.h"

#include <algorithm>

SpeechSettings SpeechSettings::Load(const std::string& path) {
    SpeechSettings s;
    s.inputDevice = plat::ReadIniString("Audio", "input_device", "", path);
    s.outputDevice = plat::ReadIniString("Audio", "output_device", "", path);
    s.inputGain = std::clamp(plat::ReadIniInt("Audio", "input_gain", 100, path), 0, kMaxPercent);
    s.outputVolume =
        std::clamp(plat::ReadIniInt("Audio", "output_volume", 100, path), 0, kMaxPercent);
    s.speechCue = plat::ReadIniInt("User", "speech_cue", 0, path) != 0;
    s.livePlayback = plat::ReadIniInt("User", "live_playback", 1, path) != 0;
    s.noiseSuppression = plat::ReadIniInt("Audio", "noise_suppression", 1, path) != 0;
    s.autoGain = plat::ReadIniInt("Audio", "auto_gain", 1, path) != 0;
    s.voiceActivation = plat::ReadIniInt("User", "voice_activation", 0, path) != 0;
    s.voiceThreshold = std::clamp(plat::ReadIniInt("Audio", "voice_threshold", 10, path), 1, 100);
    return s;
}

std::vector<plat::ProfileValue> SpeechSettings::ToProfile() const {
    return {
        {"Audio", "input_device", inputDevice},
        {"Audio", "output_device", outputDevice},
        {"Audio", "input_gain", std::to_string(inputGain)},
        {"Audio", "output_volume", std::to_string(outputVolume)},
        {"User", "speech_cue", speechCue ? "1" : "0"},
        {"User", "live_playback", livePlayback ? "1" : "0"},
        {"Audio", "noise_suppression", noiseSuppression ? "1" : "0"},
        {"Audio", "auto_gain", autoGain ? "1" : "0"},
        {"User", "voice_activation", voiceActivation ? "1" : "0"},
        {"Audio", "voice_threshold", std::to_string(voiceThreshold)},
    };
}
