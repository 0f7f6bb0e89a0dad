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
    };
}
