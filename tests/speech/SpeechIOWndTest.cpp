// The speech window on the headless kit: the Talk button's commands as the pointer moves, the
// layout from the seven rectangles and the button pictures, the popup without a parent, the
// meters' set-up, the timer's lamp and depth, and creation that fails.
#include <gtest/gtest.h>
#include <memory>

#include <vector>

#include "kit/Bitmap.h"
#include "kit/ButtonBitmaps.h"
#include "kit/headless/HeadlessButton.h"
#include "kit/headless/HeadlessCanvas.h"
#include "kit/headless/HeadlessWindow.h"
#include "os/Format.h"
#include "speech/PushButton.h"
#include "speech/SpeechIOFixture.h"
#include "speech/SpeechIOWnd.h"
#include "support/MessageRecorder.h"
#include "support/Pump.h"

using namespace speechtest;

namespace {

// The button is tested alone in a bare window, and the commands it sends are collected in order.
// The window is declared before the button, so it outlives it.
class PushButton : public testing::Test {
protected:
    PushButton() : m_window(nullptr, plat::KitRect{0, 0, 200, 200}) {}

    // Without a parent the target stays an empty function. The result is the kit's own button,
    // through which the tests play the mouse.
    plat::CHeadlessButton* Make(int down, int up, bool withParent = true) {
        CPushButton::CommandTarget target;
        if (withParent) {
            target = [this](int command) { m_commands.push_back(command); };
        }
        EXPECT_TRUE(m_button.Create(&m_window, "Talk", plat::KitRect{10, 10, 40, 40}, 104,
                                    plat::kStyleVisible, target));
        m_button.SetCommands(down, up);
        return m_window.FindById<plat::CHeadlessButton>(104);
    }

    plat::CHeadlessWindow m_window;
    CPushButton m_button;
    std::vector<int> m_commands;
};

}  // namespace

// Down is sent when the pointer presses or comes back, up when it leaves or lets go, so the two
// strictly alternate and a listener can treat them as start and stop.
TEST_F(PushButton, CommandsFollowThePointerOnAndOffTheButton) {
    plat::CHeadlessButton* button = Make(105, 106);
    button->PressMouse();
    EXPECT_EQ(m_commands, (std::vector<int>{105}));
    button->DragOff();
    EXPECT_EQ(m_commands, (std::vector<int>{105, 106}));
    button->DragBack();
    EXPECT_EQ(m_commands, (std::vector<int>{105, 106, 105}));
    button->ReleaseMouse();
    EXPECT_EQ(m_commands, (std::vector<int>{105, 106, 105, 106}));
}

// The up command already went out at the drag, so the release adds none.
TEST_F(PushButton, ReleaseOutsideAfterDraggingOffSendsNothingMore) {
    plat::CHeadlessButton* button = Make(105, 106);
    button->PressMouse();
    button->DragOff();
    button->ReleaseMouse();
    EXPECT_EQ(m_commands, (std::vector<int>{105, 106}));
}

TEST_F(PushButton, ButtonWithoutParentOrWithACommandOf0SendsNothing) {
    struct Case {
        int down, up;
        bool withParent;
    };
    // With one command at 0 the other is withheld too: {0, 106} sends no 106 at the release and
    // {105, 0} no 105 at the press. A lone half would start something that never stops, or the
    // reverse.
    const Case cases[] = {{105, 106, false}, {0, 106, true}, {105, 0, true}};
    for (const Case& c : cases) {
        CPushButton button;
        plat::CHeadlessWindow window(nullptr, plat::KitRect{0, 0, 100, 100});
        std::vector<int> commands;
        CPushButton::CommandTarget target;
        if (c.withParent) {
            target = [&](int command) { commands.push_back(command); };
        }
        ASSERT_TRUE(button.Create(&window, "Talk", plat::KitRect{0, 0, 10, 10}, 104,
                                  plat::kStyleVisible, target));
        button.SetCommands(c.down, c.up);
        auto* kit = window.FindById<plat::CHeadlessButton>(104);
        kit->PressMouse();
        kit->ReleaseMouse();
        EXPECT_TRUE(commands.empty()) << c.down << ", " << c.up << ", " << c.withParent;
    }
}

namespace {

class SpeechIOWindow : public CSpeechIOTest {};

// A picture that cannot be loaded gives false before any pixels are compared, so a missing
// resource fails the test instead of matching an empty bitmap.
bool ShowsPicture(const plat::CHeadlessButton* button, int picture) {
    CBitmap expected;
    return plat::LoadBitmapResource(picture, &expected) &&
           button->GetShownBitmap().SamePixels(expected);
}

}  // namespace

TEST_F(SpeechIOWindow, ControlsSitAtTheirRectanglesAndButtonsTakeTheirPictureSizes) {
    SetUpSession();
    SpeechIOWnd* window = m_speech->GetWindow();
    ASSERT_NE(window, nullptr);
    auto* kitWindow = m_view.FindByName<plat::CHeadlessWindow>("SpeechIOWnd");
    ASSERT_NE(kitWindow, nullptr);
    EXPECT_EQ(kitWindow->GetParentNode(), &m_view);
    EXPECT_EQ(kitWindow->GetRect(), (plat::KitRect{8, 316, 632, 452}));

    plat::CHeadlessButton* talk = TalkButton();
    plat::CHeadlessButton* skip = SkipButton();
    ASSERT_NE(talk, nullptr);
    ASSERT_NE(skip, nullptr);
    EXPECT_EQ(talk->GetName(), "Talk");
    EXPECT_EQ(skip->GetName(), "Skip");
    // Left and top come from the layout, the size from the picture: 8 + 79 = 87 and 8 + 47 = 55.
    // In the same way Skip ends at 96 + 26 = 122 and 8 + 20 = 28.
    EXPECT_EQ(talk->GetRect(), (plat::KitRect{8, 8, 87, 55}));
    EXPECT_EQ(skip->GetRect(), (plat::KitRect{96, 8, 122, 28}));
    EXPECT_TRUE(ShowsPicture(talk, plat::kTalkUpBitmap));
    EXPECT_TRUE(ShowsPicture(skip, plat::kSkipUpBitmap));
    talk->PressMouse();
    EXPECT_TRUE(ShowsPicture(talk, plat::kTalkDownBitmap));
    talk->ReleaseMouse();

    struct MeterCase {
        const char* name;
        plat::KitRect rect;
        CMeterWnd* meter;
        plat::KitColor bar;
        int max;
    };
    // The maximum sets the meaning of a meter: 16 is one step for each bit of the level mask, 1
    // makes a lamp that is on or off, and 100 is the full scale of the queue.
    const MeterCase meters[] = {
        {"Mic Level", {140, 8, 156, 128}, &window->GetMicMeter(), plat::KitRGB(0, 255, 0), 16},
        {"Sending", {164, 8, 180, 24}, &window->GetSendMeter(), plat::KitRGB(0, 255, 0), 1},
        {"Receiving", {188, 8, 204, 24}, &window->GetReceiveMeter(), plat::KitRGB(255, 0, 0), 1},
        {"Queue Depth",
         {212, 8, 412, 24},
         &window->GetQueueMeter(),
         plat::KitRGB(128, 128, 128),
         100},
    };
    for (const MeterCase& m : meters) {
        SCOPED_TRACE(m.name);
        plat::CHeadlessCanvas* canvas = Meter(m.name);
        ASSERT_NE(canvas, nullptr);
        // The four meters share one ID, so they can be told apart only by name.
        EXPECT_EQ(canvas->GetNodeId(), SpeechIOWnd::kMeterId);
        EXPECT_EQ(canvas->GetRect(), m.rect);
        EXPECT_EQ(m.meter->GetMin(), 0);
        EXPECT_EQ(m.meter->GetMax(), m.max);
        // Full, the meter shows its bar colour inside its border.
        m.meter->SetValue(m.max);
        EXPECT_EQ(canvas->GetPixel(2, canvas->GetClientRect().Height() - 1), m.bar);
        m.meter->SetValue(0);
        // At 0 no bar is left and the background shows, even in the first row.
        EXPECT_EQ(canvas->GetPixel(2, 0), plat::KitRGB(255, 255, 255));
    }
    EXPECT_EQ(window->GetTimerId(), SpeechIOWnd::kTimerId);
    EXPECT_TRUE(window->GetTimer().IsActive());
}

// The pictures by the names the window forms: up and pressed of each button the same size, and
// different from each other, so that a held Talk button shows that it is held.
TEST(SpeechIOButtonPictures, TalkIs79By47AndSkip26By20UpAndPressed) {
    struct Case {
        int up, down, width, height;
    };
    const Case cases[] = {{plat::kTalkUpBitmap, plat::kTalkDownBitmap, 79, 47},
                          {plat::kSkipUpBitmap, plat::kSkipDownBitmap, 26, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.up);
        CBitmap up;
        CBitmap down;
        // The resource is asked for by its number written as text after a # sign, the other way of
        // naming it beside the plain number used by ShowsPicture.
        ASSERT_TRUE(plat::LoadBitmapResource(plat::Format("#%d", c.up), &up));
        ASSERT_TRUE(plat::LoadBitmapResource(plat::Format("#%d", c.down), &down));
        EXPECT_EQ(up.GetWidth(), c.width);
        EXPECT_EQ(up.GetHeight(), c.height);
        EXPECT_EQ(down.GetWidth(), c.width);
        EXPECT_EQ(down.GetHeight(), c.height);
        EXPECT_FALSE(up.SamePixels(down));
    }
}

TEST_F(SpeechIOWindow, SkipButtonShowsItsPressedPictureWhileHeld) {
    SetUpSession();
    SkipButton()->PressMouse();
    EXPECT_TRUE(ShowsPicture(SkipButton(), plat::kSkipDownBitmap));
    SkipButton()->ReleaseMouse();
    EXPECT_TRUE(ShowsPicture(SkipButton(), plat::kSkipUpBitmap));
}

// The window's timer runs with a period of 300 ms; on the real event loop its ticks reach the
// Receiving lamp, which, lit again whenever it is seen off, changes at every tick.
TEST_F(SpeechIOWindow, TimerTicksEvery300Ms) {
    SetUpSession();
    EXPECT_EQ(m_speech->GetWindow()->GetTimer().GetPeriod(), 300);
    CMeterWnd& lamp = m_speech->GetWindow()->GetReceiveMeter();
    CPump pump;
    int changes = 0;
    int shown = lamp.GetValue();
    // Runs each time the pump asks whether it is done. It counts a change when the lamp differs
    // from the last value seen, and marks an arrival whenever the lamp is off, so that the next
    // tick lights it and the one after puts it out.
    auto watch = [&] {
        if (lamp.GetValue() != shown) {
            shown = lamp.GetValue();
            ++changes;
        }
        if (shown == 0) {
            m_speech->GetWindow()->SetReceiving();
        }
        return changes;
    };
    // Each change needs a tick of its own, so five changes take about 1.5 s at 300 ms; the limit
    // is far larger to allow for a slow machine.
    EXPECT_TRUE(pump.Until([&] { return watch() >= 5; }, 20000));
}

TEST_F(SpeechIOWindow, WithoutKeywordsEveryControlSitsAt00AndMetersAreVertical) {
    m_own = AddAvatar(kOwnSerial, "Me");
    auto speech = std::make_unique<CSpeechIO>();
    speech->SetContainerID(m_own->GetID());
    m_speech = Add(std::move(speech));
    EXPECT_EQ(TalkButton()->GetRect(), (plat::KitRect{0, 0, 79, 47}));
    EXPECT_EQ(SkipButton()->GetRect(), (plat::KitRect{0, 0, 26, 20}));
    plat::CHeadlessCanvas* mic = Meter("Mic Level");
    EXPECT_EQ(mic->GetRect(), (plat::KitRect{0, 0, 32, 32}));
    // The highest bit set in 0x0080 is bit 7, which makes a bit length of 8. The bar grows upward,
    // so the bottom row is green and the top row still white.
    m_speech->GetWindow()->SetMicLevel(0x0080);  // level 8 of 16: the lower half
    int height = mic->GetClientRect().Height();
    EXPECT_EQ(mic->GetPixel(5, height - 1), plat::KitRGB(0, 255, 0));
    EXPECT_EQ(mic->GetPixel(5, 0), plat::KitRGB(255, 255, 255));
}

TEST_F(SpeechIOWindow, ModuleWithoutAViewGetsATopLevelWindowAtWindowAt) {
    // The view has to be taken away before the module is added, because the window is made during
    // the start.
    m_host.SetMainWindow(nullptr);
    m_own = AddAvatar(kOwnSerial, "Me");
    CSpeechIO* speech = Add(MakeSpeech());
    plat::CKitWindow* window = speech->GetWindow()->GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetRect(), (plat::KitRect{8, 316, 632, 452}));
    // No parent means a window of its own on the desktop, and the view must not have received one
    // as well.
    EXPECT_EQ(dynamic_cast<plat::CHeadlessWindow*>(window)->GetParentNode(), nullptr);
    EXPECT_EQ(m_view.FindByName<plat::CHeadlessWindow>("SpeechIOWnd"), nullptr);
}

TEST_F(SpeechIOWindow, MicLevelShowsTheBitLengthOfTheMask) {
    SetUpSession();
    SpeechIOWnd* window = m_speech->GetWindow();
    // Only the highest bit counts: 0x0100 is bit 8 and gives 9, and 0xFFFF gives 16 just as 0x8000
    // does. A mask of 0 has no bit and empties the meter.
    const std::pair<uint16_t, int> cases[] = {{0, 0},      {1, 1},       {2, 2},
                                              {0x0100, 9}, {0x8000, 16}, {0xFFFF, 16}};
    for (const auto& [mask, level] : cases) {
        window->SetMicLevel(mask);
        EXPECT_EQ(window->GetMicMeter().GetValue(), level) << "mask " << mask;
    }
}

TEST_F(SpeechIOWindow, TimerShowsTheDepthAndLightsReceivingForOneTickAfterArrivals) {
    SetUpSession();
    SpeechIOWnd* window = m_speech->GetWindow();
    // Two arrivals before a tick light the lamp for one tick, not two: arrivals are remembered as
    // a flag and not counted.
    window->SetReceiving();
    window->SetReceiving();
    window->SetQueueDepth(7);
    // Neither call touches the meters; until the timer runs they keep their old values.
    EXPECT_EQ(window->GetReceiveMeter().GetValue(), 0);
    EXPECT_EQ(window->GetQueueMeter().GetValue(), 0);
    window->OnTimer(SpeechIOWnd::kTimerId + 1);  // not the window's timer
    EXPECT_EQ(window->GetReceiveMeter().GetValue(), 0);
    window->GetTimer().Tick();
    EXPECT_EQ(window->GetReceiveMeter().GetValue(), 1);
    EXPECT_EQ(window->GetQueueMeter().GetValue(), 7);
    // Nothing arrived since the last tick, so this one puts the lamp out.
    window->GetTimer().Tick();
    EXPECT_EQ(window->GetReceiveMeter().GetValue(), 0);
}

TEST_F(SpeechIOWindow, TalkAndSkipButtonsDriveTheModule) {
    SetUpSession();
    PressTalk();
    EXPECT_TRUE(m_speech->IsTalking());
    TalkButton()->DragOff();
    // The button's command is handled as posted work, so the module has not stopped until this has
    // run.
    RunPosted();
    EXPECT_FALSE(m_speech->IsTalking()) << "dragging off stops talking";
    ASSERT_EQ(m_probe->m_packets.size(), 1u);
    TalkButton()->DragBack();
    RunPosted();
    EXPECT_TRUE(m_speech->IsTalking());
    ReleaseTalk();
    EXPECT_FALSE(m_speech->IsTalking());
    // Each time the button comes up one ending packet leaves, even with nothing recorded: one for
    // the drag and one for the release.
    EXPECT_EQ(m_probe->m_packets.size(), 2u);
}

TEST_F(SpeechIOWindow, WindowThatCannotBeMadeFailsTheStartWithoutAMessage) {
    m_own = AddAvatar(kOwnSerial, "Me");
    // The view refuses to create children, so the module has no window and its start fails.
    // AddParty's result is the only sign of it, unlike a playback failure, which also shows a
    // message.
    m_view.SetFailCreate(true);
    EXPECT_FALSE(m_session.AddParty(MakeSpeech()));
    EXPECT_TRUE(m_messages.m_messages.empty());
}
