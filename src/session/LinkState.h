// LinkState: where a client session stands with its server, as the user's modules and the main
// window show it.
// Plain values. Threading: main thread only.
#pragma once

#include <string>

enum class LinkState {
    kOffline,     // no server: none asked for yet, the one asked for refused or not reached
    kConnecting,  // a connection asked for and not yet accepted by the server
    kJoined,      // accepted by the server: lines and speech go out
    kLost,        // an accepted connection was lost; automatic attempts may follow
};

// What the tooltip of a control that works only while joined (the input line, Talk) says in this
// state: "" when joined; lost says what the loss means for that control.
inline std::string WhyNotJoined(LinkState state, const std::string& host, const char* lost) {
    switch (state) {
        case LinkState::kOffline:
            return "Not connected: File > Open Location... joins a session";
        case LinkState::kConnecting:
            return "Not connected yet: connecting to " + host + "...";
        case LinkState::kLost:
            return "Disconnected from " + host + ": " + lost;
        case LinkState::kJoined:
            break;
    }
    return std::string();
}
