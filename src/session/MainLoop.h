// CMainLoop: one turn of the program, the same in mervox and mervox-server. Start here to find
// where a piece of work runs; everything runs on the one main thread, turn after turn:
//
//   1. Events. The Qt application's event loop (exec, in the program's main) delivers whatever
//      is pending, one event after another: a socket's readiness or a look-up's result (the
//      socket router, CSocketRouter, hands it to its CSocket), a sound buffer the device gave
//      back (the sound router, CSoundRouter, hands it to its stream), timers, the user's input,
//      SIGINT and SIGTERM. A notification only marks or queues work; data moves in step 3.
//   2. Idle passes. When no event is pending, the idle hook (plat::CIdleHook) calls IdlePass,
//      and again at once while it reports work, for up to about a millisecond; then back to 1.
//      Never inside a modal loop (a message box or dialog running its own): a pass that fell due
//      there comes once that loop has ended.
//   3. The sessions' steps, in each idle pass, after the sessions that shut down since the last
//      pass have been destroyed: the host's ring (its listener, then every session in list
//      order) gives each session one step (CSession::ServiceConnections: the parties and
//      connections that went are destroyed, then one connection receives or sends) until one
//      of them does some work.
//
// Ownership: held by the program while its event loop runs; the steps it is given (the host)
// are not owned. Threading: main thread only.
#pragma once

// What one idle pass is made of, below the event loop. The host is the one the programs run.
class CTurnSteps {
public:
    virtual ~CTurnSteps() = default;
    // The sessions that shut down since the last pass are destroyed (not inside a nested pass
    // or a modal loop, where their code may be running below it).
    virtual void DestroyClosedSessions() = 0;
    // The sessions' steps in their ring until one of them does some work; true when one did.
    virtual bool StepSessions() = 0;
};

class CMainLoop {
public:
    // One idle pass over these steps (2 and 3 above); true asks for another pass at once.
    static bool IdlePass(CTurnSteps& steps);

    explicit CMainLoop(CTurnSteps* steps = nullptr) : m_steps(steps) {}
    // The client's host comes and goes with its view; while there is none a pass does nothing.
    void SetSteps(CTurnSteps* steps) { m_steps = steps; }
    // What the idle hook calls: one idle pass of the steps; false while there are none.
    bool IdlePass() { return m_steps != nullptr && IdlePass(*m_steps); }

private:
    CTurnSteps* m_steps;  // not owned
};
