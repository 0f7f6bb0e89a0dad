// The operator's commands to a running server (who, kick, ban, unban, bans, reload), carried
// out on its host. Each gives its answer as text and whether it succeeded; kicks and bans are
// written to the event log.
// Free functions. Threading: main thread (called from the control channel in the event loop).
#pragma once

#include <string>
#include <vector>

class CHost;

struct ControlAnswer {
    bool ok = false;
    std::string text;  // ends with a line feed when not empty
};

// args: the command and its arguments, as given to `mervox-server ctl`.
ControlAnswer RunServerCommand(CHost& host, const std::vector<std::string>& args);
