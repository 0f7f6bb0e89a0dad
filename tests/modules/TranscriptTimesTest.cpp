// The times of transcript lines: the "[12:04] " prefix when timestamps are on, each line's time
// as the tooltip over it (also after the transcript was trimmed), and the saved transcript with
// every line kept and its date and time.
#include <ctime>
#include <string>

#include "ModuleFixture.h"
#include "modules/TextIOWnd.h"
#include "os/LocalTime.h"

namespace {

class TranscriptTimes : public CModuleTest {
protected:
    TextIOWnd* Window(CTextIO* text) { return text->GetWindow(); }
    static std::string Tip(std::time_t t) { return plat::FormatLocalTime("%Y-%m-%d %H:%M:%S", t); }

    const std::time_t m_t0 = 1'800'000'000;
};

}  // namespace

TEST_F(TranscriptTimes, TimestampsPutTheTimeInFrontOfEachLine) {
    m_host.ChangeSettings().timestamps = true;
    CTextIO* text = AddTextIO(1);
    Window(text)->AppendLineAt("Alice", "hello", m_t0);
    Window(text)->AppendLineAt("", "x", m_t0 + 60);
    EXPECT_EQ(Transcript()->GetWindowText(),
              "\r\n" + plat::FormatLocalTime("[%H:%M] ", m_t0) + "Alice:  hello\r\n" +
                  plat::FormatLocalTime("[%H:%M] ", m_t0 + 60) + ":  x");
}

TEST_F(TranscriptTimes, TooltipNamesTheTimeOfTheLineUnderThePointerAlsoAfterTrimming) {
    CTextIO* text = AddTextIO(1);
    Window(text)->AppendLineAt("Ann", "first", m_t0);
    Window(text)->AppendLineAt("Bob", "second", m_t0 + 1);
    // "\r\nAnn:  first\r\nBob:  second": Ann's line runs from 2 to 14, Bob's from 16.
    EXPECT_EQ(Transcript()->ToolTipAt(0), "") << "the empty line the transcript begins with";
    EXPECT_EQ(Transcript()->ToolTipAt(2), Tip(m_t0));
    EXPECT_EQ(Transcript()->ToolTipAt(14), Tip(m_t0)) << "the end of Ann's line";
    EXPECT_EQ(Transcript()->ToolTipAt(16), Tip(m_t0 + 1));
    EXPECT_EQ(Transcript()->ToolTipAt(1000), Tip(m_t0 + 1)) << "below the last line";

    // Lines of 100 characters until the front has been cut several times.
    const std::string hundred(94, 'z');
    for (int i = 0; i < 60; ++i) {
        Window(text)->AppendLineAt("Cy", hundred, m_t0 + 10 + i);
    }
    Window(text)->AppendLineAt("Dee", "last", m_t0 + 100);
    const std::string shown = Transcript()->GetWindowText();
    ASSERT_LT(shown.size(), 3200u) << "trimmed";
    const int dee = static_cast<int>(shown.rfind("Dee:  last"));
    EXPECT_EQ(Transcript()->ToolTipAt(dee), Tip(m_t0 + 100));
    const int previous = static_cast<int>(shown.rfind("Cy:  ", dee));
    EXPECT_EQ(Transcript()->ToolTipAt(previous + 3), Tip(m_t0 + 69));
}

TEST_F(TranscriptTimes, SavedTranscriptHoldsEveryLineWithItsDateAndTime) {
    CTextIO* text = AddTextIO(1);
    const std::string hundred(94, 'z');
    for (int i = 0; i < 60; ++i) {
        Window(text)->AppendLineAt("Cy", hundred, m_t0 + i);
    }
    Window(text)->AppendLineAt("Ann", "two\nlines", m_t0 + 100);
    const std::string saved = Window(text)->GetSavedText();
    EXPECT_EQ(saved.rfind("[" + Tip(m_t0) + "] Cy:  " + hundred + "\n", 0), 0u)
        << "the first line, trimmed from the transcript long ago, is still saved";
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 62);
    const std::string last = "[" + Tip(m_t0 + 100) + "] Ann:  two\n\tlines\n";
    EXPECT_EQ(saved.substr(saved.size() - last.size()), last);
}

// The program's own lines ("*** bob joined") are saved as the window shows them, in the same
// line format with their time and without a nickname; the tooltip over one names its time.
TEST_F(TranscriptTimes, SavedTranscriptKeepsTheProgramsOwnLines) {
    CTextIO* text = AddTextIO(1);
    Window(text)->AppendLineAt("Ann", "hi", m_t0);
    const std::time_t before = std::time(nullptr);
    Window(text)->AppendNotice("*** Bob joined");
    const std::time_t after = std::time(nullptr);
    Window(text)->AppendLineAt("Bob", "hello", m_t0 + 2);
    const std::string saved = Window(text)->GetSavedText();
    const std::string first = "[" + Tip(m_t0) + "] Ann:  hi\n";
    const std::string last = "[" + Tip(m_t0 + 2) + "] Bob:  hello\n";
    ASSERT_EQ(saved.rfind(first, 0), 0u) << saved;
    ASSERT_GT(saved.size(), first.size() + last.size()) << saved;
    const std::string notice =
        saved.substr(first.size(), saved.size() - first.size() - last.size());
    EXPECT_TRUE(notice == "[" + Tip(before) + "] *** Bob joined\n" ||
                notice == "[" + Tip(after) + "] *** Bob joined\n")
        << notice;
    EXPECT_EQ(saved.substr(saved.size() - last.size()), last);
    // "\r\nAnn:  hi\r\n*** Bob joined": the notice begins at 12.
    const std::string tip = Transcript()->ToolTipAt(14);
    EXPECT_TRUE(tip == Tip(before) || tip == Tip(after)) << tip;
}
