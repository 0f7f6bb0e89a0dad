// CDelayedCall: a function run once from the main thread's event loop, some time after it was
// asked for. Asking again while a call waits changes nothing (the first time stays), so that a
// burst of requests costs one call; a request made after the call ran waits again.
// Ownership: a member of whoever it calls; destroying it cancels a waiting call.
// Threading: main thread only; needs the application object (QCoreApplication) to run.
#pragma once

#include <functional>
#include <memory>

namespace plat {

class CDelayedCall {
public:
    explicit CDelayedCall(std::function<void()> call);
    ~CDelayedCall();
    CDelayedCall(const CDelayedCall&) = delete;
    CDelayedCall& operator=(const CDelayedCall&) = delete;

    // Asks for the call delayMs from now, unless one waits already. False when there is no event
    // loop to run it (nothing waits then: the caller does the work itself).
    bool Request(int delayMs);
    // Forgets a waiting call.
    void Cancel();
    bool IsWaiting() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::function<void()> m_call;
};

}  // namespace plat
