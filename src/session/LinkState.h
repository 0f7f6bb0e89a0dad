// LinkState: where a client session stands with its server, as the user's modules and the main
// window show it.
// Plain values. Threading: main thread only.
#pragma once

enum class LinkState {
    kOffline,     // no server: none asked for yet, the one asked for refused or not reached
    kConnecting,  // a connection asked for and not yet accepted by the server
    kJoined,      // accepted by the server: lines and speech go out
    kLost,        // an accepted connection was lost; automatic attempts may follow
};
