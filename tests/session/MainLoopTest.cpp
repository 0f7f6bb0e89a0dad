// One turn of the program: an idle pass destroys the sessions that shut down before any session
// steps, and asks for another pass exactly when a step did some work.
#include <gtest/gtest.h>

#include <string>

#include "session/MainLoop.h"

namespace {

// Writes down the halves of each pass in the order they are called.
class CRecordingSteps : public CTurnSteps {
public:
    explicit CRecordingSteps(bool stepWorks) : m_stepWorks(stepWorks) {}
    void DestroyClosedSessions() override { m_calls += "destroy "; }
    bool StepSessions() override {
        m_calls += "step ";
        return m_stepWorks;
    }

    std::string m_calls;

private:
    bool m_stepWorks;
};

TEST(MainLoop, EachPassDestroysClosedSessionsBeforeTheSessionsStep) {
    for (const bool stepWorks : {true, false}) {
        SCOPED_TRACE(stepWorks ? "a step did work" : "no step did work");
        CRecordingSteps steps(stepWorks);
        CMainLoop loop(&steps);
        EXPECT_EQ(loop.IdlePass(), stepWorks);
        EXPECT_EQ(loop.IdlePass(), stepWorks);
        EXPECT_EQ(steps.m_calls, "destroy step destroy step ");
    }
}

TEST(MainLoop, WithoutStepsAPassDoesNothingUntilTheyAreGiven) {
    CRecordingSteps steps(true);
    CMainLoop loop;
    EXPECT_FALSE(loop.IdlePass());
    loop.SetSteps(&steps);
    EXPECT_TRUE(loop.IdlePass());
    loop.SetSteps(nullptr);
    EXPECT_FALSE(loop.IdlePass());
    EXPECT_EQ(steps.m_calls, "destroy step ");
}

}  // namespace
