// mervox-microbench: Google Benchmark micro-benchmarks of ./bench.sh.
//   Framing: one speech packet queued, sent by a connection's send step and framed back into a
//     packet by another connection's receive step, over a local stream socket pair.
//   Speech path: one second of speech (50 frames) coded by the program's GSM codec into speech
//     packets and decoded again from them, against libgsm's own gsm_encode and gsm_decode of
//     the same frames.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <gsm.h>

#include "net/MySocket.h"
#include "net/Packet.h"
#include "speech/GSMPub610.h"

namespace {

constexpr int kFrameSamples = 160;
constexpr int kFramesPerSecond = 50;
constexpr int kFramesPerPacket = 24;
constexpr int kCodedBytes = 33;

std::vector<int16_t> Voice() {
    std::vector<int16_t> samples(kFrameSamples * kFramesPerSecond);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        samples[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 220 * t) +
                                          2000 * std::sin(2 * M_PI * 1330 * t));
    }
    return samples;
}

// A connection on one end of a socket pair, open, that keeps what it receives.
class CBenchConnection : public CMySocket {
public:
    explicit CBenchConnection(int fd) {
        m_socket = fd;
        m_state = STATE_OPEN;
        InitRing(kRingSize);
    }
    int m_received = 0;

protected:
    void DeliverPacket(CPacketRef /*packet*/) override { ++m_received; }
};

void BM_Framing(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    CBenchConnection sender(fds[0]);
    CBenchConnection receiver(fds[1]);
    const CPacketRef held =
        BuildPartyData(NullPartyID(), NullPartyID(), 2, kFramesPerPacket * kCodedBytes);
    PacketHeader* packet = held.Get();
    SetDataLength(packet, kFramesPerPacket * kCodedBytes);
    for (auto _ : state) {
        sender.SendPacket(packet);
        sender.SendStep();
        const int before = receiver.m_received;
        while (receiver.m_received == before) {
            receiver.OnReceive(0);  // as the notification would
            receiver.ReceiveStep();
        }
    }
    const int64_t length = GetLength(packet);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_Framing);

void BM_SpeechPathOneSecond(benchmark::State& state) {
    const std::vector<int16_t> voice = Voice();
    CGSMPub610 encoder;
    CGSMPub610 decoder;
    if (!encoder.OpenCodec() || !decoder.OpenCodec()) {
        state.SkipWithError("no codec");
        return;
    }
    std::vector<int16_t> played(kFrameSamples * kFramesPerPacket);
    for (auto _ : state) {
        // Coded a frame at a time into packets of 24 frames, as the speech module does.
        int frame = 0;
        while (frame < kFramesPerSecond) {
            const int frames = std::min(kFramesPerPacket, kFramesPerSecond - frame);
            const CPacketRef held = BuildPartyData(NullPartyID(), NullPartyID(), 2,
                                                   static_cast<int16_t>(frames * kCodedBytes));
            PacketHeader* packet = held.Get();
            uint8_t* out = GetData(packet);
            for (int f = 0; f < frames; ++f) {
                encoder.Encode(&voice[static_cast<size_t>((frame + f) * kFrameSamples)],
                               out + f * kCodedBytes, kFrameSamples * 2, kCodedBytes);
            }
            SetDataLength(packet, static_cast<uint16_t>(frames * kCodedBytes));
            decoder.Decode(GetData(packet), played.data(), GetDataLength(packet),
                           static_cast<int16_t>(played.size() * 2));
            benchmark::DoNotOptimize(played.data());
            frame += frames;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerSecond);
}
BENCHMARK(BM_SpeechPathOneSecond);

void BM_LibgsmOneSecond(benchmark::State& state) {
    const std::vector<int16_t> voice = Voice();
    gsm encoder = gsm_create();
    gsm decoder = gsm_create();
    std::vector<int16_t> played(kFrameSamples);
    gsm_byte coded[kCodedBytes];
    for (auto _ : state) {
        for (int f = 0; f < kFramesPerSecond; ++f) {
            gsm_encode(encoder,
                       const_cast<gsm_signal*>(&voice[static_cast<size_t>(f * kFrameSamples)]),
                       coded);
            gsm_decode(decoder, coded, played.data());
            benchmark::DoNotOptimize(played.data());
        }
    }
    gsm_destroy(encoder);
    gsm_destroy(decoder);
    state.SetItemsProcessed(state.iterations() * kFramesPerSecond);
}
BENCHMARK(BM_LibgsmOneSecond);

}  // namespace

BENCHMARK_MAIN();
