// Where message boxes go: the client installs a Qt box, the server writes one line on standard
// error, tests install a recorder (tests/support). An interface only.
// Ownership: a sink is owned by whoever installs it with plat::SetMessageSink and must outlive
// its installation. Threading: main thread only.
#pragma once

#include <string>

namespace plat {

class CMessageSink {
public:
    virtual ~CMessageSink() = default;
    // Shows text and returns when the user has answered. A sink that runs a nested event loop
    // must hold a CModalScope while it does, so that the idle hook stays out of it.
    virtual void Show(const std::string& text) = 0;
};

}  // namespace plat
