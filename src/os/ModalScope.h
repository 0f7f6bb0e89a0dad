// Marks a modal box or dialog running its own event loop: while one of these lives the idle hook
// is not called (plat::InModalLoop). Scopes nest.
// Ownership: a local object of the code that runs the nested loop. Threading: main thread only.
#pragma once

namespace plat {

class CModalScope {
public:
    CModalScope();
    ~CModalScope();
    CModalScope(const CModalScope&) = delete;
    CModalScope& operator=(const CModalScope&) = delete;
};

// True while any CModalScope lives.
bool InModalLoop();

}  // namespace plat
