// The words of the sound devices' error numbers: every number a device gives has a sentence of
// its own, and a message keeps its first line as it stands with the words as its second.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "sound/SoundDevice.h"

namespace {

TEST(SoundErrorWords, EveryNumberHasASentenceOfItsOwnUnderTheMessageAsItStands) {
    const uint32_t numbers[] = {
        plat::kSoundErrFailed,       plat::kSoundErrBadDevice, plat::kSoundErrBusy,
        plat::kSoundErrBadHandle,    plat::kSoundErrNoDriver,  plat::kSoundErrNoMemory,
        plat::kSoundErrBadParameter, plat::kSoundErrBadFormat, plat::kSoundErrStillQueued,
        plat::kSoundErrUnprepared,
    };
    const std::string unknown = plat::SoundErrorWords(999);
    std::set<std::string> seen;
    for (uint32_t number : numbers) {
        SCOPED_TRACE(number);
        const std::string words = plat::SoundErrorWords(number);
        EXPECT_NE(words, unknown);
        EXPECT_TRUE(seen.insert(words).second) << "shared with another number: " << words;
        EXPECT_TRUE(words.back() == '.' || words.back() == '?') << "a whole sentence: " << words;
    }
    EXPECT_EQ(plat::WithSoundErrorWords("can't start recording: 6", plat::kSoundErrNoDriver),
              "can't start recording: 6\nNo sound device could be opened: is there a sound "
              "card, or a sound server running?");
}

}  // namespace
