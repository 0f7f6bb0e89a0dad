// The SDL2 sound device, run through SDL's own `disk` driver, which plays into and records from raw
// sample files in real time without a sound card.
#include <SDL.h>
#include <sys/resource.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/SdlSoundDevice.h"
#include "sound/SoundCheck.h"
#include "speech/AudioStream.h"

namespace {

constexpr int kSamples = 400;  // 50 ms per buffer
// One channel of 2-byte samples at 8000 a second gives 16000 bytes a second, so a buffer of 400
// samples is 800 bytes.
const plat::AudioFormat kFormat = {plat::WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};

// User and system time of the whole process, so the work of SDL's audio thread is counted along
// with the test's own.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits in an event loop instead of sleeping, so that events and timers of this thread are still
// served meanwhile.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sample 0 is -10000, sample 1 is -9963. As 37 and 20000 share no factor, the values repeat only
// after 20000 samples, more than the input file holds; a lost, doubled or swapped stretch
// therefore always shows.
int16_t InputSample(int i) {
    return static_cast<int16_t>((i * 37) % 20000 - 10000);
}

class CCountingStream : public CAudioStream {
public:
    bool FillBuffer(CAudioBuffer* buffer) override {
        ++m_fills;
        auto* samples = reinterpret_cast<int16_t*>(buffer->GetData());
        for (int i = 0; i < kSamples; ++i) {
            samples[i] = static_cast<int16_t>(m_fills * 100 + i % 50);
        }
        return true;
    }
    void ProcessRecorded(CAudioBuffer* buffer) override {
        auto* samples = reinterpret_cast<int16_t*>(buffer->GetData());
        m_recorded.insert(m_recorded.end(), samples,
                          samples + buffer->GetHeader()->filledBytes / 2);
        ++m_deliveries;
        CAudioStream::ProcessRecorded(buffer);
    }
    int m_fills = 0;
    int m_deliveries = 0;
    std::vector<int16_t> m_recorded;
};

class SdlDiskAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_outPath = m_dir.filePath("out.raw").toStdString();
        m_inPath = m_dir.filePath("in.raw").toStdString();
        // Two seconds of input, well beyond the 700 ms that the capture test records, so the end
        // of the file is not reached.
        std::vector<int16_t> input(16000);
        for (size_t i = 0; i < input.size(); ++i) {
            input[i] = InputSample(static_cast<int>(i));
        }
        QFile in(QString::fromStdString(m_inPath));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        in.write(reinterpret_cast<const char*>(input.data()), input.size() * 2);
        in.close();
        // The driver is chosen when the audio subsystem starts.
        if (SDL_WasInit(SDL_INIT_AUDIO)) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        // The variables must be set before InitAudio, which starts the subsystem that reads them.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_outPath.c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", m_inPath.c_str(), 1);
        plat::SetSoundDeviceFactory(nullptr);
        ASSERT_TRUE(plat::CSdlSoundDevice::InitAudio()) << SDL_GetError();
        // A successful start does not tell which driver was taken; with another one the tests
        // would run against a real sound card.
        ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
    }
    // The subsystem is stopped and the variables removed so that a later test can choose its own
    // driver.
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIOFILEIN");
    }

    // Removed with its files when the fixture is destroyed, which comes after TearDown has stopped
    // the audio.
    QTemporaryDir m_dir;
    std::string m_outPath, m_inPath;
};

}  // namespace

TEST_F(SdlDiskAudioTest, PlaybackReturnsBuffersAtAboutRealTime) {
    CCountingStream stream;
    ASSERT_TRUE(stream.Create(true, &kFormat, 3, kSamples));
    ASSERT_EQ(stream.OpenOutput(), 0u);
    // Opening fills all three buffers at once, so every fill beyond three stands for a buffer that
    // came back.
    ASSERT_EQ(stream.m_fills, 3);
    QElapsedTimer clock;
    clock.start();
    double cpuBefore = ProcessCpuSeconds();
    RunFor(1000);
    double cpu = ProcessCpuSeconds() - cpuBefore;
    // One buffer lasts 50 ms, so 1000 ms should return about 20, and 13 to 27 pass. The measured
    // time is used because the wait may run over.
    double expected = static_cast<double>(clock.elapsed()) / 50.0;
    int returned = stream.m_fills - 3;
    EXPECT_GT(returned, expected * 0.6);
    EXPECT_LT(returned, expected * 1.4);
    // A second of playing, audio thread included, costs next to nothing: no loop spins while
    // the device plays.
    EXPECT_LT(cpu, 0.25);
    stream.CloseOutput(false);

    // The file holds the first buffer as it was filled.
    QFile out(QString::fromStdString(m_outPath));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    QByteArray bytes = out.readAll();
    std::vector<int16_t> first(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        first[i] = static_cast<int16_t>(100 + i % 50);
    }
    QByteArray needle(reinterpret_cast<const char*>(first.data()), kSamples * 2);
    // The buffer is looked for at any offset, so silence written ahead of it does not fail the
    // test.
    EXPECT_GE(bytes.indexOf(needle), 0);
}

TEST_F(SdlDiskAudioTest, CaptureDeliversTheSamplesOfItsInputFile) {
    CCountingStream stream;
    ASSERT_TRUE(stream.Create(false, &kFormat, 3, kSamples));
    ASSERT_EQ(stream.OpenInput(), 0u);
    RunFor(700);
    stream.CloseInput(true);
    // 700 ms is time for 14 buffers; asking for only four, 1600 samples, leaves room for a slow
    // start.
    ASSERT_GE(stream.m_recorded.size(), size_t(4 * kSamples));
    for (size_t i = 0; i < stream.m_recorded.size(); ++i) {
        // Comparing from sample 0 shows that capture begins at the head of the file and that no
        // sample is lost between buffers.
        ASSERT_EQ(stream.m_recorded[i], InputSample(static_cast<int>(i))) << "sample " << i;
    }
    int deliveries = stream.m_deliveries;
    // Time for two more buffers, so a late delivery would raise the count.
    RunFor(100);
    EXPECT_EQ(stream.m_deliveries, deliveries) << "nothing arrives after the close";
}

TEST_F(SdlDiskAudioTest, UnplayableFormatIsRefusedAsBadFormat) {
    plat::AudioFormat odd = kFormat;
    // Only this field differs from kFormat, which the same device accepts below, so the refusal
    // must come from the sample size.
    odd.bitsPerSample = 24;
    plat::CSdlSoundDevice device(true);
    EXPECT_EQ(device.Query(odd), 32u) << "kSoundErrBadFormat";
    EXPECT_EQ(device.Query(kFormat), 0u);
}

namespace {

// A null outFile means that neither file variable is set for the case.
struct NoDeviceCase {
    const char* what;
    const char* driver;
    const char* outFile;
    const char* inFile;
};

}  // namespace

// Without a usable sound device (no driver starts, or the driver starts but has no device, as ALSA
// does on a machine without a sound card) both directions fail at once with kSoundErrNoDriver and
// leave the stream closed, ready to try again.
TEST(SdlSoundNoDevice, OpenFailsFastWithNoDriver) {
    // In the second case the disk driver itself starts, but it cannot open raw files in a
    // directory that does not exist, so the failure comes only when the device is opened.
    const NoDeviceCase cases[] = {
        {"no driver starts", "no-such-driver", nullptr, nullptr},
        {"driver without a device", "disk", "/nonexistent-dir/out.raw", "/nonexistent-dir/in.raw"},
    };
    plat::SetSoundDeviceFactory(nullptr);
    for (const NoDeviceCase& c : cases) {
        // A subsystem still running would keep its old driver and ignore the variable set below.
        if (SDL_WasInit(SDL_INIT_AUDIO)) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        if (c.outFile) {
            setenv("SDL_DISKAUDIOFILE", c.outFile, 1);
            setenv("SDL_DISKAUDIOFILEIN", c.inFile, 1);
        }
        for (bool isOutput : {true, false}) {
            CCountingStream stream;
            ASSERT_TRUE(stream.Create(isOutput, &kFormat, 3, kSamples));
            QElapsedTimer clock;
            clock.start();
            EXPECT_EQ(isOutput ? stream.OpenOutput() : stream.OpenInput(), 6u)
                << c.what << ": kSoundErrNoDriver";
            EXPECT_LT(clock.elapsed(), 2000) << c.what;
            EXPECT_FALSE(stream.IsOpen()) << c.what;
            // No buffer may stay submitted after the failed open, and none may have been delivered
            // as if recorded.
            EXPECT_EQ(stream.GetOldestSubmitted(), nullptr) << c.what;
            EXPECT_EQ(stream.m_deliveries, 0) << c.what;
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIOFILEIN");
    }
}

// A chosen device that is not there gives way to the system default, and leaves one line for the
// user.
TEST_F(SdlDiskAudioTest, ChosenDeviceThatHasGoneFallsBackToTheDefaultWithALine) {
    // Taking a notice also clears it, so this drops one left by an earlier test; the second take
    // further down relies on the same rule.
    plat::TakeSoundDeviceNotice();
    // The choice is kept outside the stream, so it has to be made before the open and replaced at
    // the end, or it would carry over into later tests.
    plat::SetSoundDeviceName(true, "Headset that was unplugged");
    CCountingStream stream;
    ASSERT_TRUE(stream.Create(true, &kFormat, 3, kSamples));
    EXPECT_EQ(stream.OpenOutput(), 0u);
    EXPECT_EQ(plat::TakeSoundDeviceNotice(),
              "Output device \"Headset that was unplugged\" is not available: using the system "
              "default");
    EXPECT_EQ(plat::TakeSoundDeviceNotice(), "");
    stream.CloseOutput(false);

    plat::SetSoundDeviceName(true, "");
}

// The Settings dialog's level meter reads the chosen microphone, and its test tone plays on the
// chosen speaker; a device the sound system does not list is not opened at all (some drivers
// would open anything under any name: this one would make a file of it).
TEST_F(SdlDiskAudioTest, SoundCheckMetersTheInputPlaysTheToneAndOpensOnlyListedDevices) {
    plat::CSoundCheck check;
    ASSERT_TRUE(check.OpenMeter(""));
    // The disk driver runs in real time and may lag on a loaded machine: a generous deadline,
    // left as soon as what is awaited has come.
    int peak = 0;
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired() && peak < 10000;) {
        RunFor(50);
        peak = std::max(peak, check.TakePeak());
    }
    EXPECT_EQ(peak, 10000) << "the largest magnitude of the input file";
    check.CloseMeter();

    std::vector<int16_t> tone(800);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<int16_t>(i * 40 - 16000);
    }
    ASSERT_TRUE(check.PlayTone("", tone));
    QByteArray played;
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired() && played.size() < 1600;) {
        RunFor(50);
        QFile out(QString::fromStdString(m_outPath));
        played = out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
    }
    check.StopTone();
    EXPECT_TRUE(played.startsWith(QByteArray(reinterpret_cast<const char*>(tone.data()), 1600)));

    const std::string unlisted = m_dir.filePath("not a device").toStdString();
    EXPECT_FALSE(check.PlayTone(unlisted, tone));
    EXPECT_FALSE(check.OpenMeter(unlisted));
    EXPECT_FALSE(check.IsMeterOpen());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(unlisted)));
}
