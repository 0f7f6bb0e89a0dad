// The small operating-system services: local time, module file name, directory search, the
// console stream, the default message box and the signal watcher.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/ForeignLocale.h"

#include "os/ConsoleOutput.h"
#include "os/DirectorySearch.h"
#include "os/LocalTime.h"
#include "os/MessageBox.h"
#include "os/ModuleFile.h"
#include "os/SignalWatcher.h"

namespace {

// Mid-month at noon UTC, so the date is the same in every time zone.
constexpr std::time_t kMarch14th2024 = 1710417600;

TEST(LocalTime, FormatsInEnglishWhateverTheProcessLocale) {
    std::string text;
    {
        CForeignLocale french;
        ASSERT_TRUE(french.IsActive()) << "no French locale and no locale sources to make one";
        char local[64];
        std::tm when{};
        const std::time_t t = kMarch14th2024;
        localtime_r(&t, &when);
        std::strftime(local, sizeof local, "%b", &when);
        ASSERT_NE(std::string(local), "Mar") << "the locale did not change the month names";
        text = plat::FormatLocalTime("%b %d %y|%a|%p", kMarch14th2024);
    }
    EXPECT_EQ(text.substr(0, 9), "Mar 14 24");
    EXPECT_EQ(text.substr(9, 5), "|Thu|");
    EXPECT_TRUE(text.substr(14) == "AM" || text.substr(14) == "PM") << text;
}

TEST(LocalTime, CurrentTimeHasTheLogShape) {
    const std::string text = plat::FormatLocalTime("%b %d %H:%M:%S %y");
    ASSERT_EQ(text.size(), 18u) << text;
    EXPECT_EQ(text[3], ' ');
    EXPECT_EQ(text[9], ':');
}

class ModuleFile : public ::testing::Test {
protected:
    void TearDown() override {
        plat::SetModuleHome("");
        plat::SetProgramPath("");
        unsetenv("MERVOX_HOME");
    }
};

TEST_F(ModuleFile, HomeRules) {
    const std::string exe = plat::GetProgramPath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe[0], '/');
    EXPECT_EQ(exe.substr(exe.rfind('/')), "/test_os");

    setenv("MERVOX_HOME", "/srv/env-home", 1);
    EXPECT_EQ(plat::GetProgramPath(), "/srv/env-home/test_os");
    // A home set by the program wins over the environment; a trailing '/' is not doubled.
    plat::SetModuleHome("/srv/set-home/");
    EXPECT_EQ(plat::GetProgramPath(), "/srv/set-home/test_os");
    plat::SetModuleHome("relative/home");
    EXPECT_EQ(plat::GetProgramPath(), "relative/home/test_os");
    plat::SetProgramPath("/x/WinRel/mervox");
    EXPECT_EQ(plat::GetProgramPath(), "/x/WinRel/mervox");
    plat::SetProgramPath("");
    plat::SetModuleHome("");
    setenv("MERVOX_HOME", "", 1);
    EXPECT_EQ(plat::GetProgramPath(), exe);
}

// The user's data directory follows the XDG rule; a build-tree program is not installed.
TEST_F(ModuleFile, UserDataDirectoryAndInstalledFiles) {
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string xdg = savedXdg ? savedXdg : "";
    const std::string home = savedHome ? savedHome : "";
    struct Case {
        const char* xdg;  // null: unset
        const char* home;
        const char* dir;
    };
    const Case cases[] = {
        {"/data/x", "/home/u", "/data/x"},
        {"relative/x", "/home/u", "/home/u/.local/share"},  // a relative value is ignored
        {"", "/home/u", "/home/u/.local/share"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {nullptr, "/", "/.local/share"},
        {nullptr, "", ""},
    };
    for (const Case& c : cases) {
        if (c.xdg) {
            setenv("XDG_DATA_HOME", c.xdg, 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        setenv("HOME", c.home, 1);
        EXPECT_EQ(plat::GetUserDataDir(), c.dir) << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
    }
    savedXdg ? setenv("XDG_DATA_HOME", xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
    EXPECT_EQ(plat::GetInstalledDataDir(), "");
}

TEST(DirectorySearch, EntriesInNameOrderWithTheirAttributes) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    for (const char* name : {"b.mvl", "A.mvl", "c"}) {
        std::ofstream(root + "/" + name) << "x";
    }
    ASSERT_EQ(mkdir((root + "/Sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/.hidden").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/locked").c_str(), 0555), 0);
    ASSERT_EQ(symlink(root.c_str(), (root + "/loop").c_str()), 0);

    plat::CDirectorySearch search;
    ASSERT_TRUE(search.Open(root));
    struct Seen {
        std::string name;
        bool isDirectory;
        bool further;
    };
    std::vector<Seen> seen;
    plat::FindData entry;
    while (search.Next(entry)) {
        seen.push_back({entry.name, entry.isDirectory, entry.hasFurtherAttributes});
    }
    const std::vector<Seen> expected = {
        {".", true, false},      {"..", true, false},     {".hidden", true, true},
        {"A.mvl", false, false}, {"b.mvl", false, false}, {"c", false, false},
        {"locked", true, true},  {"loop", true, true},    {"Sub", true, false},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].name, expected[i].name);
        EXPECT_EQ(seen[i].isDirectory, expected[i].isDirectory) << seen[i].name;
        EXPECT_EQ(seen[i].further, expected[i].further) << seen[i].name;
    }
    EXPECT_TRUE(plat::CDirectorySearch::DirectoryExists(root));
    EXPECT_FALSE(plat::CDirectorySearch::DirectoryExists(root + "/c"));
    EXPECT_FALSE(plat::CDirectorySearch::DirectoryExists(root + "/none"));
    EXPECT_FALSE(search.Open(root + "/none"));
}

// A pipe that nobody reads: lines that do not fit are dropped at once (the call returns), the
// ones that went out are whole, and once there is room one line counts the dropped ones.
TEST(ConsoleStream, FullPipeDropsWholeLinesAndCountsThemOnceItDrains) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    plat::CConsoleStream stream(ends[1]);
    // Lines of a whole pipe page each, so that no notice fits in behind them while it is full.
    const std::string text(plat::CConsoleStream::kMaxLine - 1, 'x');
    int written = 0;
    int dropped = 0;
    for (int i = 0; i < 40; ++i) {
        (stream.WriteLine(text + "longer than a page") ? written : dropped) += 1;
    }
    EXPECT_GT(written, 0);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(stream.Dropped(), dropped);

    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof(buffer))) > 0;) {
        got.append(buffer, static_cast<size_t>(n));
    }
    // Whole lines only, each cut to the longest line.
    EXPECT_EQ(got.size(), static_cast<size_t>(written) * plat::CConsoleStream::kMaxLine);
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), written);
    EXPECT_EQ(std::count(got.begin(), got.end(), 'x'), written * static_cast<long>(text.size()));

    EXPECT_TRUE(stream.WriteLine("after"));
    EXPECT_EQ(stream.Dropped(), 0);
    const ssize_t n = read(ends[0], buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0),
              std::to_string(dropped) + " output lines were dropped\nafter\n");

    // A reader that has gone: every line is dropped, and nothing stops the program.
    close(ends[0]);
    plat::IgnoreBrokenPipe();
    EXPECT_FALSE(stream.WriteLine("nobody reads this"));
    EXPECT_EQ(stream.Dropped(), 1);
    close(ends[1]);
}

TEST(MessageBox, WithoutASinkEveryBoxIsOneLineOnStandardError) {
    ASSERT_EQ(plat::GetMessageSink(), nullptr);
    testing::internal::CaptureStderr();
    plat::MessageBox("Error opening file:  'odd\nname.mvu'");
    plat::MessageBox("Init Failed");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error opening file:  'odd name.mvu'\nInit Failed\n");
}

TEST(SignalWatcher, TermArrivesAsACallFromTheEventLoop) {
    std::vector<int> received;
    plat::CSignalWatcher watcher([&received](int number) { received.push_back(number); });
    ASSERT_TRUE(watcher.IsValid());
    raise(SIGTERM);
    raise(SIGINT);
    EXPECT_TRUE(received.empty());  // nothing runs inside the handler
    QElapsedTimer clock;
    clock.start();
    while (received.size() < 2 && clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
}

}  // namespace
