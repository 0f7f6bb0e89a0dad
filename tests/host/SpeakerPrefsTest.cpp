// The speaker choices of mutes.ini: read as written, by hand or by the program; saved one line at
// a time, the rest of the file kept; a speaker is known by the id without its address word.
#include <arpa/inet.h>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "host/SpeakerPrefs.h"

namespace {

PartyID Speaker(uint32_t addr, uint32_t stamp, uint32_t serial) {
    PartyID id = NullPartyID();
    id.hostAddr = htonl(addr);
    id.stamp = htonl(stamp);
    id.serial = htonl(serial);
    return id;
}

TEST(SpeakerPrefs, ReadsWritesAndKeepsTheRestOfTheFile) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/mutes.ini";
    std::ofstream(path, std::ios::binary) << "; by hand\n[Speakers]\n100.7 = 150 , "
                                             "Muted\n200.1=abc\n300.2=80\n[Other]\n9.9=1,muted\n";
    CSpeakerPrefs prefs;
    prefs.Load(path);
    const PartyID ann = Speaker(0x0A000001, 100, 7);
    EXPECT_TRUE(prefs.IsMuted(ann));
    EXPECT_EQ(prefs.GetVolume(ann), 150);
    // The same avatar from another address is the same speaker.
    EXPECT_TRUE(prefs.IsMuted(Speaker(0x0A000002, 100, 7)));
    EXPECT_EQ(prefs.GetVolume(Speaker(1, 200, 1)), 100) << "a line it cannot read is none";
    EXPECT_EQ(prefs.GetVolume(Speaker(1, 300, 2)), 80);
    EXPECT_FALSE(prefs.IsMuted(Speaker(1, 9, 9))) << "another section";

    ASSERT_TRUE(prefs.SetMuted(ann, false));
    ASSERT_TRUE(prefs.SetVolume(Speaker(1, 4, 5), 250));  // held to 200
    ASSERT_TRUE(prefs.SetMuted(Speaker(1, 4, 5), true));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "; by hand\n[Speakers]\n100.7 =150\n200.1=abc\n300.2=80\n4.5=200,muted\n[Other]\n"
              "9.9=1,muted\n");
    CSpeakerPrefs again;
    again.Load(path);
    EXPECT_FALSE(again.IsMuted(ann));
    EXPECT_TRUE(again.IsMuted(Speaker(7, 4, 5)));
    EXPECT_EQ(again.GetVolume(Speaker(7, 4, 5)), 200);
}

}  // namespace
