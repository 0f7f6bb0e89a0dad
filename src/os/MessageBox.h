// Message boxes: the channel for a condition that stops an operation. A box is modal, captioned
// with the application title "MERVOX", has a warning icon and one OK button, and returns when it
// is dismissed. Where it goes is set once per process with a sink (os/MessageSink.h);
// without one, a box is one line on standard error holding its text alone, as the server shows
// its boxes.
// Free functions over process-wide state. Threading: main thread only.
#pragma once

#include <string>

#include "os/MessageSink.h"
#include "os/ModalScope.h"

namespace plat {

// Installs the sink (not owned); null restores the default, a line on standard error.
void SetMessageSink(CMessageSink* sink);
// The installed sink, or null while the default is in use.
CMessageSink* GetMessageSink();

// Shows a modal message box through the installed sink.
void MessageBox(const std::string& text);

}  // namespace plat
