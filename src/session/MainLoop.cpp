/*
 * Closed sessions go first, so the steps meet only the rest.
 */
#include "session/MainLoop.h"

bool CMainLoop::IdlePass(CTurnSteps& steps) {
    steps.DestroyClosedSessions();
    return steps.StepSessions();
}
