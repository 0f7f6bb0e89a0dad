// Audio streams on the scripted sound device: the ring of buffers, the keep-pending restart,
// closing a recording with and without delivering, late notifications, the sound router's life,
// and the speech stream's guard against re-entered handlers.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "speech/AudioStream.h"
#include "speech/SoundRouter.h"
#include "speech/SpeechAudStr.h"
#include "speech/SpeechIO.h"
#include "support/ScriptedSoundDevice.h"

using plat::AudioBlock;
using plat::CScriptedSoundDevice;

namespace {

// Drives audio streams, and the queue that brings them their notifications, against a scripted
// device that returns or fills a buffer only when the test says so, or by a clock in one test.
// Returning a buffer merely posts a notification, so a test acts on the device, calls RunPosted,
// and then looks at what the stream filled, recorded or submitted. Notifications pass through one
// shared CSoundRouter, which matches them to streams by device handle and block. The scripted
// devices and the router are shared state, so the fixture installs and uninstalls the devices
// around each test, and each stream must be gone before the next test begins.
constexpr int kSamples = 160;  // per buffer: 320 bytes
constexpr int kBytes = kSamples * 2;

// 16-bit mono at 8000 samples a second: 2 bytes a sample gives the 16000 bytes a second, and a
// buffer of kSamples lasts 160 / 8000 s = 20 ms.
const plat::AudioFormat kFormat = {plat::WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

// Several rounds, because handling one notification may post another. A test that leaves this out
// sees the stream as it was before the device's last action.
void RunPosted() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Records every fill (marking each sample of the buffer with the fill's number) and every
// recorded buffer that reaches it.
class CTestStream : public CAudioStream {
public:
    struct Recorded {
        // Kept to compare identity and order only; the stream uses the buffer again, so its
        // contents are copied into samples.
        CAudioBuffer* buffer;
        std::vector<int16_t> samples;
    };

    bool FillBuffer(CAudioBuffer* buffer) override {
        // Stored before the marking, so that size() is the fill's number counted from 1: the first
        // fill writes 1 into every sample.
        m_filled.push_back(buffer);
        auto* samples = reinterpret_cast<int16_t*>(buffer->GetData());
        std::fill(samples, samples + buffer->GetHeader()->capacityBytes / 2,
                  static_cast<int16_t>(m_filled.size()));
        return true;
    }
    void ProcessRecorded(CAudioBuffer* buffer) override {
        auto* samples = reinterpret_cast<int16_t*>(buffer->GetData());
        // The copy has to come before the base call, after which filledBytes is 0 and the length
        // of the recording is lost.
        m_recorded.push_back(
            {buffer,
             std::vector<int16_t>(samples, samples + buffer->GetHeader()->filledBytes / 2)});
        CAudioStream::ProcessRecorded(buffer);
    }

    // One entry for each fill, not for each buffer: a buffer that comes round again is listed
    // again, so the size is the number of fills so far.
    std::vector<CAudioBuffer*> m_filled;
    std::vector<Recorded> m_recorded;
};

class AudioStreamTest : public ::testing::Test {
protected:
    void SetUp() override { CScriptedSoundDevice::Install(); }
    void TearDown() override {
        // The streams of the test body are gone by now. Their leftover notifications are run here,
        // while the scripted device is still installed, and so cannot reach the next test.
        RunPosted();
        CScriptedSoundDevice::Uninstall();
    }

    // Turns the stream's buffers into the headers the device knows them by, in the same order, so
    // that both sides can be compared directly.
    static std::vector<AudioBlock*> Headers(const std::vector<CAudioBuffer*>& buffers) {
        std::vector<AudioBlock*> headers;
        for (CAudioBuffer* buffer : buffers) {
            headers.push_back(buffer->GetHeader());
        }
        return headers;
    }

    // Creates the stream's ring (three buffers of kFormat) and opens it in the given direction on
    // a scripted device set up as given; returns that device, or nullptr (with the failure
    // recorded) when the stream did not open.
    static CScriptedSoundDevice* CreateAndOpen(CTestStream& stream, bool isOutput,
                                               const CScriptedSoundDevice::Setup& setup = {}) {
        // Has to come before the open, which is where the query, open, start and submit results of
        // the setup take effect.
        CScriptedSoundDevice::SetSetup(isOutput, setup);
        if (!stream.Create(isOutput, &kFormat, 3, kSamples)) {
            // The ASSERT macros return without a value and so cannot be used in a function that
            // returns a pointer; the caller checks for nullptr instead.
            ADD_FAILURE() << "Create failed";
            return nullptr;
        }
        uint32_t result = isOutput ? stream.OpenOutput() : stream.OpenInput();
        EXPECT_EQ(result, 0u) << "open";
        CScriptedSoundDevice* device = CScriptedSoundDevice::Find(isOutput);
        EXPECT_NE(device, nullptr) << "the open stream has a device";
        return result == 0 ? device : nullptr;
    }

    // Consecutive values, so that a lost, repeated or misplaced sample shows: Ramp(160, 160) is
    // 160 to 319 and follows on from Ramp(0, 160).
    static std::vector<int16_t> Ramp(int from, int count) {
        std::vector<int16_t> samples(count);
        for (int i = 0; i < count; ++i) {
            samples[i] = static_cast<int16_t>(from + i);
        }
        return samples;
    }
};

}  // namespace

TEST_F(AudioStreamTest, OpenOutputWritesThreeAndTheFourthOnlyAfterTheFirstReturns) {
    CTestStream stream;
    ASSERT_TRUE(stream.Create(true, &kFormat, 3, kSamples));
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.GetOldestSubmitted(), nullptr);
    ASSERT_EQ(stream.OpenOutput(), 0u);
    EXPECT_TRUE(stream.IsOpen());

    CScriptedSoundDevice* device = CScriptedSoundDevice::Find(true);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(stream.m_filled.size(), 3u);
    // GetSubmitted is the whole history of what this device was given, returned buffers included;
    // GetQueued and GetQueuedCount cover only what it still holds.
    EXPECT_EQ(device->GetSubmitted(), Headers(stream.m_filled));
    EXPECT_EQ(stream.GetOldestSubmitted(), stream.m_filled[0]);
    EXPECT_EQ(stream.m_filled[0]->GetHeader()->capacityBytes, uint32_t(kBytes));
    RunPosted();
    EXPECT_EQ(device->GetSubmitted().size(), 3u);

    ASSERT_TRUE(device->ReturnOldest());
    EXPECT_EQ(device->GetSubmitted().size(), 3u) << "the notification is posted, not called";
    RunPosted();
    // Handling the notification filled one more buffer. With 3 passed to Create, four buffers go
    // round: three in the device and one spare to fill as soon as one comes back.
    ASSERT_EQ(stream.m_filled.size(), 4u);
    ASSERT_EQ(device->GetSubmitted().size(), 4u);
    EXPECT_EQ(device->GetSubmitted()[3], stream.m_filled[3]->GetHeader());
    EXPECT_EQ(std::count(stream.m_filled.begin(), stream.m_filled.end(), stream.m_filled[3]), 1)
        << "the fourth is the ring's spare buffer";
    EXPECT_EQ(stream.GetOldestSubmitted(), stream.m_filled[1]);

    // The next return reuses the first buffer, refilled.
    ASSERT_TRUE(device->ReturnOldest());
    RunPosted();
    ASSERT_EQ(stream.m_filled.size(), 5u);
    EXPECT_EQ(stream.m_filled[4], stream.m_filled[0]);
    // Five submitted less two returned leaves three.
    EXPECT_EQ(device->GetQueuedCount(), 3);
    // What was played is what was filled, in order.
    std::vector<uint8_t> played = device->GetPlayed();
    ASSERT_EQ(played.size(), size_t(2 * kBytes));
    // Two buffers of 320 bytes were played. Sample 0 belongs to fill 1 and sample 160, the first
    // of the second buffer, to fill 2.
    EXPECT_EQ(reinterpret_cast<int16_t*>(played.data())[0], 1);
    EXPECT_EQ(reinterpret_cast<int16_t*>(played.data())[kSamples], 2);
}

TEST_F(AudioStreamTest, CloseKeepingPendingThenReopenWritesTheSameThreeWithoutFilling) {
    CTestStream stream;
    CScriptedSoundDevice* device = CreateAndOpen(stream, true);
    ASSERT_NE(device, nullptr);
    // Moves the ring on by one, so that the pending buffers are fills 2, 3 and 4 and do not begin
    // at the ring's first buffer.
    ASSERT_TRUE(device->ReturnOldest());
    RunPosted();
    // Taken before the close, since the device and its queue go with it.
    std::vector<AudioBlock*> pending = device->GetQueued();
    ASSERT_EQ(pending.size(), 3u);
    size_t fills = stream.m_filled.size();

    stream.CloseOutput(true);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(CScriptedSoundDevice::Find(true), nullptr);
    for (AudioBlock* header : pending) {
        // A block is prepared for one device, so the close has to undo that before the same block
        // can be handed to the next one.
        EXPECT_FALSE(header->flags & plat::kBlockPrepared);
    }
    ASSERT_EQ(stream.OpenOutput(), 0u);
    device = CScriptedSoundDevice::Find(true);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetSubmitted(), pending);
    EXPECT_EQ(stream.m_filled.size(), fills);
    // They still hold what they were filled with (fills 2, 3 and 4).
    for (size_t i = 0; i < pending.size(); ++i) {
        // The last sample is checked, so a buffer overwritten only in part would show too. For i =
        // 0 it is 2, the mark of the second fill.
        EXPECT_EQ(reinterpret_cast<int16_t*>(pending[i]->data)[kSamples - 1], int16_t(2 + i));
    }
}

// Buffers closed away as played leave room for a whole new ring on the next open.
TEST_F(AudioStreamTest, ReopenAfterCloseWithoutKeepingFillsAndWritesAFullRing) {
    CTestStream stream;
    ASSERT_TRUE(stream.Create(true, &kFormat, 3, kSamples));
    for (int round = 0; round < 3; ++round) {
        size_t fills = stream.m_filled.size();
        ASSERT_EQ(stream.OpenOutput(), 0u);
        CScriptedSoundDevice* device = CScriptedSoundDevice::Find(true);
        EXPECT_EQ(stream.m_filled.size(), fills + 3) << "round " << round;
        EXPECT_EQ(device->GetQueuedCount(), 3) << "round " << round;
        // In the middle round one buffer is played and a fourth filled, so the last open starts
        // from another place in the ring: 3 + 4 = 7 fills before it and 10 after.
        if (round == 1) {
            device->ReturnOldest();
            RunPosted();
        }
        stream.CloseOutput(false);
        RunPosted();
    }
}

TEST_F(AudioStreamTest, CloseInputDeliveringPassesEveryBufferInOrderTheLastOnePartial) {
    CTestStream stream;
    CScriptedSoundDevice* device = CreateAndOpen(stream, false);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsStarted());
    EXPECT_EQ(device->GetQueuedCount(), 3);

    // 400 samples: 160 + 160 + 80. Only the two full buffers are returned; the third stays in the
    // device with 160 bytes in it.
    device->Feed(Ramp(0, 2 * kSamples + 80));  // two full buffers and half of the third
    RunPosted();
    ASSERT_EQ(stream.m_recorded.size(), 2u);
    EXPECT_EQ(device->GetQueuedCount(), 3) << "each delivered buffer makes room for one more";
    // Now the half-filled third buffer, then two empty ones. Noted before the close, to check
    // afterwards that they were delivered in this order.
    std::vector<AudioBlock*> inDevice = device->GetQueued();

    stream.CloseInput(true);
    EXPECT_FALSE(stream.IsOpen());
    // No RunPosted since the close: the three remaining buffers are delivered inside CloseInput
    // itself, the empty ones included.
    ASSERT_EQ(stream.m_recorded.size(), 5u);
    std::vector<size_t> sizes;
    for (const auto& r : stream.m_recorded) {
        sizes.push_back(r.samples.size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{kSamples, kSamples, 80, 0, 0}));
    EXPECT_EQ(stream.m_recorded[0].samples, Ramp(0, kSamples));
    EXPECT_EQ(stream.m_recorded[1].samples, Ramp(kSamples, kSamples));
    EXPECT_EQ(stream.m_recorded[2].samples, Ramp(2 * kSamples, 80));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stream.m_recorded[2 + i].buffer->GetHeader(), inDevice[i]) << "recording order";
        EXPECT_EQ(inDevice[i]->filledBytes, 0u) << "the consumer set the count to 0";
    }
    RunPosted();
    EXPECT_EQ(stream.m_recorded.size(), 5u) << "the reset's notifications change nothing";
}

TEST_F(AudioStreamTest, CloseInputWithoutDeliveringPassesNoneAndReopensWithThree) {
    CTestStream stream;
    CScriptedSoundDevice* first = CreateAndOpen(stream, false);
    ASSERT_NE(first, nullptr);
    // One full buffer and 10 samples in the next. Those 10 must be dropped by the close.
    first->Feed(Ramp(0, kSamples + 10));
    RunPosted();
    ASSERT_EQ(stream.m_recorded.size(), 1u);
    stream.CloseInput(false);
    RunPosted();
    EXPECT_EQ(stream.m_recorded.size(), 1u);

    ASSERT_EQ(stream.OpenInput(), 0u);
    CScriptedSoundDevice* device = CScriptedSoundDevice::Find(false);
    EXPECT_EQ(device->GetQueuedCount(), 3);
    // Exactly one buffer's worth. Had the 10 old samples survived, the buffer would begin with
    // them and not with 500.
    device->Feed(Ramp(500, kSamples));
    RunPosted();
    ASSERT_EQ(stream.m_recorded.size(), 2u);
    EXPECT_EQ(stream.m_recorded[1].samples, Ramp(500, kSamples)) << "nothing left from before";
    stream.CloseInput(false);
}

// A notification whose stream has closed meanwhile, even one that was reopened at once, or one
// for a buffer that is not the oldest in its device, matches nothing.
TEST_F(AudioStreamTest, LateAndStrayNotificationsAreIgnored) {
    CTestStream stream;
    CScriptedSoundDevice* device = CreateAndOpen(stream, true);
    ASSERT_NE(device, nullptr);
    // Deliberately without RunPosted: the notification is still on its way while the stream closes
    // and opens again.
    ASSERT_TRUE(device->ReturnOldest());
    stream.CloseOutput(true);  // the reset posts three more for the old device
    ASSERT_EQ(stream.OpenOutput(), 0u);
    device = CScriptedSoundDevice::Find(true);
    // All three fills are written again, the returned one too, since the stream had not yet heard
    // of its return. The late notification therefore names a block that the new device also holds,
    // and only the device handle tells the two apart.
    std::vector<AudioBlock*> submitted = device->GetSubmitted();
    ASSERT_EQ(submitted.size(), 3u);
    RunPosted();
    EXPECT_EQ(stream.m_filled.size(), 3u);
    EXPECT_EQ(device->GetSubmitted(), submitted);
    EXPECT_EQ(stream.GetOldestSubmitted()->GetHeader(), submitted[0]);

    uint32_t handle = device->GetHandle();
    // Called directly, without the queue, to try handles and blocks the device itself would not
    // report. A completion counts only for the oldest block of an open device.
    CSoundRouter::Instance()->OnBlockPlayed(handle, submitted[1]);           // not the oldest
    CSoundRouter::Instance()->OnBlockRecorded(handle + 1000, submitted[0]);  // no such device
    EXPECT_EQ(stream.m_filled.size(), 3u);
    EXPECT_EQ(stream.GetOldestSubmitted()->GetHeader(), submitted[0]);

    stream.CloseOutput(false);
    CSoundRouter::Instance()->OnBlockPlayed(handle, submitted[0]);  // closed
    EXPECT_EQ(stream.m_filled.size(), 3u);
}

TEST_F(AudioStreamTest, SoundRouterLivesFromTheFirstCreateToTheLastStream) {
    ASSERT_EQ(CSoundRouter::Instance(), nullptr);
    {
        CTestStream unused;  // a stream never created does not touch the router
    }
    EXPECT_EQ(CSoundRouter::Instance(), nullptr);
    auto first = std::make_unique<CTestStream>();
    ASSERT_TRUE(first->Create(true, &kFormat, 3, kSamples));
    CSoundRouter* router = CSoundRouter::Instance();
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(router->GetTitle(), "SoundRouter");
    EXPECT_TRUE(router->IsCreated());
    auto second = std::make_unique<CTestStream>();
    ASSERT_TRUE(second->Create(false, &kFormat, 3, kSamples));
    EXPECT_EQ(CSoundRouter::Instance(), router);
    EXPECT_EQ(router->GetStreams().size(), 2u);

    // Notifications still on their way when the router goes are dropped with it.
    ASSERT_EQ(first->OpenOutput(), 0u);
    CScriptedSoundDevice::Find(true)->ReturnOldest();
    // The stream is destroyed while open and with a notification under way; the router stays
    // because the second stream still needs it.
    first.reset();
    EXPECT_EQ(CSoundRouter::Instance(), router);
    EXPECT_EQ(router->GetStreams().size(), 1u);
    second.reset();
    EXPECT_EQ(CSoundRouter::Instance(), nullptr);
    // The notification posted for the first stream comes up now, with no router left to receive
    // it.
    RunPosted();

    CTestStream third;
    ASSERT_TRUE(third.Create(true, &kFormat, 3, kSamples));
    ASSERT_NE(CSoundRouter::Instance(), nullptr);
    ASSERT_EQ(third.OpenOutput(), 0u);
    CScriptedSoundDevice::Find(true)->ReturnOldest();
    RunPosted();
    EXPECT_EQ(third.m_filled.size(), 4u) << "the new router receives notifications";
}

// Covers a failure at each stage of opening: the format query, the open itself and the start of a
// recording. Each case has its own error number, so a result mixed up with another would show.
TEST_F(AudioStreamTest, OpenFailuresReturnTheDeviceErrorUnchanged) {
    struct Case {
        bool isOutput;
        CScriptedSoundDevice::Setup setup;
        uint32_t expect;
    } cases[] = {
        {true, {.queryError = plat::kSoundErrBadFormat}, plat::kSoundErrBadFormat},
        {true, {.openError = plat::kSoundErrBusy}, plat::kSoundErrBusy},
        {false, {.openError = plat::kSoundErrNoDriver}, plat::kSoundErrNoDriver},
        {false, {.startError = plat::kSoundErrNoMemory}, plat::kSoundErrNoMemory},
    };
    for (const Case& c : cases) {
        CScriptedSoundDevice::SetSetup(c.isOutput, c.setup);
        CTestStream stream;
        ASSERT_TRUE(stream.Create(c.isOutput, &kFormat, 3, kSamples));
        EXPECT_EQ(c.isOutput ? stream.OpenOutput() : stream.OpenInput(), c.expect);
        EXPECT_FALSE(stream.IsOpen());
        EXPECT_EQ(stream.GetOldestSubmitted(), nullptr);
        // When the start fails, the buffers must not be delivered as if they were empty
        // recordings.
        EXPECT_TRUE(stream.m_recorded.empty());
        // From the second case on, this also shows that destroying the previous case's stream,
        // which was open, closed its device.
        EXPECT_EQ(CScriptedSoundDevice::Devices().size(), 0u) << "no device left behind";
        // Clears the failure for the second attempt on this same stream, and keeps it out of the
        // later cases.
        CScriptedSoundDevice::SetSetup(c.isOutput, {});
        // The stream opens normally once the device is willing.
        EXPECT_EQ(c.isOutput ? stream.OpenOutput() : stream.OpenInput(), 0u);
    }
    plat::AudioFormat odd = kFormat;
    odd.bitsPerSample = 24;
    CTestStream stream;
    // Create accepts a format the device cannot play; the error appears only on opening.
    ASSERT_TRUE(stream.Create(true, &odd, 3, kSamples));
    EXPECT_EQ(stream.OpenOutput(), plat::kSoundErrBadFormat);
}

// A buffer the device refuses stays in the ring unwritten; the stream keeps matching the device
// and writes it with the next completion, so playback does not stall.
TEST_F(AudioStreamTest, RefusedBufferIsWrittenAgainAndPlaybackGoesOn) {
    CScriptedSoundDevice::Setup setup;
    setup.refuseSubmit = 1;
    CTestStream stream;
    CScriptedSoundDevice* device = CreateAndOpen(stream, true, setup);
    ASSERT_NE(device, nullptr);
    // The first buffer was taken and a later one refused. Nothing was written past the refused
    // one, as that would play the fills out of order.
    EXPECT_EQ(device->GetQueuedCount(), 1);
    for (int i = 0; i < 6; ++i) {
        // Fails when the device holds nothing, which is what a stall looks like: with no buffer in
        // the device, no completion would come to set the stream going again.
        ASSERT_TRUE(device->ReturnOldest()) << "playback stalled after " << i;
        RunPosted();
    }
    std::vector<uint8_t> played = device->GetPlayed();
    const auto* samples = reinterpret_cast<const int16_t*>(played.data());
    std::vector<int16_t> order;
    for (size_t i = 0; i < played.size() / kBytes; ++i) {
        // One sample stands for its buffer, as a fill writes the same number into all of them.
        // Buffer i starts at sample i * 160.
        order.push_back(samples[i * kSamples]);
    }
    EXPECT_EQ(order, (std::vector<int16_t>{1, 2, 3, 4, 5, 6})) << "every fill is played, in order";
}

TEST_F(AudioStreamTest, RefusedRecordingBufferIsAddedAgainAndRecordingGoesOn) {
    CScriptedSoundDevice::Setup setup;
    setup.refuseSubmit = 1;
    CTestStream stream;
    CScriptedSoundDevice* device = CreateAndOpen(stream, false, setup);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetQueuedCount(), 1);
    for (int i = 0; i < 6; ++i) {
        // One buffer's worth at a time, so the count goes up by one in each pass only if a buffer
        // was waiting in the device. The last pass feeds 800 to 959.
        device->Feed(Ramp(i * kSamples, kSamples));
        RunPosted();
        ASSERT_EQ(stream.m_recorded.size(), size_t(i + 1)) << "recording stalled after " << i;
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(stream.m_recorded[i].samples, Ramp(i * kSamples, kSamples)) << "buffer " << i;
    }
    stream.CloseInput(false);
}

TEST_F(AudioStreamTest, ClockedDeviceReturnsPlaybackBuffersByItself) {
    CScriptedSoundDevice::Setup setup;
    setup.clockMs = 5;
    CTestStream stream;
    ASSERT_NE(CreateAndOpen(stream, true, setup), nullptr);
    QElapsedTimer timer;
    timer.start();
    // The test never returns a buffer itself, so every fill after the three of the open comes from
    // the device's clock. The time limit turns a stopped clock into a failure rather than a hang.
    while (stream.m_filled.size() < 10 && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_GE(stream.m_filled.size(), 10u);
}

namespace {

// The speech module's side of a speech stream, with a hook that runs inside its handlers.
class CHookedSpeechIO : public CSpeechIO {
public:
    bool FillPlayback(CAudioBuffer* buffer) override {
        ++m_fills;
        // Each fill has its own byte: 0x11 for the first, 0x44 for the fourth. This lets a test
        // see which fill wrote a buffer last.
        std::memset(buffer->GetData(), 0x11 * m_fills, buffer->GetHeader()->capacityBytes);
        if (m_onFill) {
            // Taken out of the member before it runs, so that it runs once and a handler entered
            // again from inside it does not start it anew.
            auto hook = std::move(m_onFill);
            hook();
        }
        return true;
    }
    void OnRecorded(CAudioBuffer* buffer) override {
        m_recorded.push_back(buffer->GetHeader()->filledBytes);
        // Emptied before the hook runs; a count that is still set afterwards therefore belongs to
        // a buffer that never reached this handler.
        buffer->GetHeader()->filledBytes = 0;
        if (m_onRecord) {
            auto hook = std::move(m_onRecord);
            hook();
        }
    }
    int m_fills = 0;
    std::vector<uint32_t> m_recorded;
    std::function<void()> m_onFill, m_onRecord;
};

}  // namespace

// While a handler runs a nested event loop (as a message box does), the device returns the next
// buffer: the nested fill does nothing and leaves that buffer as it was.
TEST_F(AudioStreamTest, SpeechStreamLeavesAReenteredFillsBufferAsItWas) {
    CHookedSpeechIO owner;
    CSpeechAudStr stream;
    ASSERT_TRUE(stream.Create(true, &kFormat, 3, kSamples));
    // Set before the open, which already asks the owner for three fills.
    stream.SetOwner(&owner);
    ASSERT_EQ(stream.OpenOutput(), 0u);
    ASSERT_EQ(owner.m_fills, 3);
    CScriptedSoundDevice* device = CScriptedSoundDevice::Find(true);
    AudioBlock* firstFilled = device->GetSubmitted()[0];  // filled by fill 1 (bytes 0x11)

    // Runs inside fill 4, which went to the spare buffer. Returning another buffer here makes the
    // stream turn to the next one in the ring, the buffer of fill 1, while the owner is still
    // busy.
    owner.m_onFill = [&] {
        device->ReturnOldest();
        RunPosted();
    };
    device->ReturnOldest();
    RunPosted();
    EXPECT_EQ(owner.m_fills, 4) << "the nested fill did not reach the owner";
    // Had the nested fill reached the owner, it would have been fill 5 and left 0x55 here.
    EXPECT_EQ(firstFilled->data[0], 0x11) << "the re-entered buffer keeps its samples";

    // Afterwards fills reach the owner again.
    device->ReturnOldest();
    RunPosted();
    EXPECT_EQ(owner.m_fills, 5);
}

TEST_F(AudioStreamTest, SpeechStreamLeavesAReenteredRecordedBufferAsItWas) {
    CHookedSpeechIO owner;
    CSpeechAudStr stream;
    ASSERT_TRUE(stream.Create(false, &kFormat, 3, kSamples));
    stream.SetOwner(&owner);
    ASSERT_EQ(stream.OpenInput(), 0u);
    CScriptedSoundDevice* device = CScriptedSoundDevice::Find(false);
    AudioBlock* second = device->GetQueued()[1];
    owner.m_onRecord = [&] { RunPosted(); };
    // Fills two buffers and so posts two notifications. The handler of the first runs the second
    // from its hook, without any further action by the device.
    device->Feed(Ramp(0, 2 * kSamples));
    RunPosted();
    // One entry of 320 bytes. A nested call that got through would have added a second one and set
    // the count checked below to 0.
    EXPECT_EQ(owner.m_recorded, (std::vector<uint32_t>{kBytes}));
    EXPECT_EQ(second->filledBytes, uint32_t(kBytes)) << "left untouched by the nested call";
    stream.CloseInput(false);
}

namespace {

// Must be created with new, and the handler may touch no member after the delete. The count lives
// in the test, so that it can be read once the queue is gone.
class CSelfDestroyingQueue : public plat::CSoundCompletionQueue {
public:
    explicit CSelfDestroyingQueue(int* deliveries) : m_deliveries(deliveries) {}
    void OnSoundCompletion(uint32_t, uint32_t, AudioBlock*) override {
        ++*m_deliveries;
        delete this;
    }
    int* m_deliveries;
};

}  // namespace

// A queue destroyed by the handler of its own notification gets no further notification, and
// its receiver outlives the delivery that is running.
TEST(SoundCompletionQueue, DestroyedFromItsOwnNotificationDropsTheRest) {
    int deliveries = 0;
    auto* queue = new CSelfDestroyingQueue(&deliveries);
    ASSERT_TRUE(queue->Create("SoundRouter"));
    // Fetched while the queue exists and used after it is gone: an address stays usable for
    // posting, and Post then returns false.
    auto address = queue->GetPostAddress();
    EXPECT_TRUE(plat::CSoundCompletionQueue::Post(address, plat::kBlockPlayed, 1, nullptr));
    // Both are posted before either is delivered, so the second is still waiting when the first
    // destroys the queue.
    EXPECT_TRUE(plat::CSoundCompletionQueue::Post(address, plat::kBlockPlayed, 1, nullptr));
    EXPECT_EQ(deliveries, 0) << "never inside the post";
    RunPosted();
    EXPECT_EQ(deliveries, 1);
    EXPECT_FALSE(plat::CSoundCompletionQueue::Post(address, plat::kBlockPlayed, 1, nullptr));
    // Runs the deferred deletions still queued, so that nothing put off until then outlives the
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// A queue whose handler gives it up (Dispose) from inside its own notification.
class CDisposingQueue : public plat::CSoundCompletionQueue {
public:
    // Takes the address of the unique_ptr that owns this very queue, so that the handler can give
    // its own owner away. Both counters belong to the test and outlive the queue.
    CDisposingQueue(std::unique_ptr<plat::CSoundCompletionQueue>* holder, int* deliveries,
                    bool* destroyed)
        : m_holder(holder), m_deliveries(deliveries), m_destroyed(destroyed) {}
    ~CDisposingQueue() override { *m_destroyed = true; }
    void OnSoundCompletion(uint32_t, uint32_t, AudioBlock*) override {
        ++*m_deliveries;
        // Leaves the holder empty while the handler is still running. The queue has to stay alive
        // until the handler returns, as the next line reads a member.
        plat::CSoundCompletionQueue::Dispose(std::move(*m_holder));
        EXPECT_FALSE(*m_destroyed) << "destroyed while its own notification runs";
    }

private:
    std::unique_ptr<plat::CSoundCompletionQueue>* m_holder;
    int* m_deliveries;
    bool* m_destroyed;
};

}  // namespace

// A queue given up by the handler of its own notification goes once that delivery has returned,
// and gets no further notification; given up elsewhere, it goes at once.
TEST(SoundCompletionQueue, DisposedFromItsOwnNotificationGoesAfterIt) {
    int deliveries = 0;
    bool destroyed = false;
    std::unique_ptr<plat::CSoundCompletionQueue> holder;
    holder = std::make_unique<CDisposingQueue>(&holder, &deliveries, &destroyed);
    ASSERT_TRUE(holder->Create("SoundRouter"));
    auto address = holder->GetPostAddress();
    EXPECT_TRUE(plat::CSoundCompletionQueue::Post(address, plat::kBlockPlayed, 1, nullptr));
    EXPECT_TRUE(plat::CSoundCompletionQueue::Post(address, plat::kBlockPlayed, 1, nullptr));
    RunPosted();
    EXPECT_EQ(deliveries, 1);
    // The deletion put off during the delivery has happened by the end of RunPosted, and the
    // second notification was dropped with the queue.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(holder, nullptr);
    EXPECT_FALSE(plat::CSoundCompletionQueue::Post(address, plat::kBlockPlayed, 1, nullptr));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    bool idleDestroyed = false;
    holder = std::make_unique<CDisposingQueue>(&holder, &deliveries, &idleDestroyed);
    ASSERT_TRUE(holder->Create("SoundRouter"));
    plat::CSoundCompletionQueue::Dispose(std::move(holder));
    // Checked without running any events: no delivery is under way, so Dispose destroys the queue
    // before it returns.
    EXPECT_TRUE(idleDestroyed);
}
