// Round trip of a small request and its reply through the broker's channel
// over a socket pair, beside a bare write/read ping-pong of the same bytes
// over a socket pair with an echo thread. Goal: within 2x of the ping-pong.
//
// Each iteration makes one channel round trip and one bare round trip and
// times them separately; the benchmark's time is the channel's, and the
// counter vs_pingpong is the ratio of the two wall-time totals, so that the
// load of a busy machine affects both sides alike. vs_pingpong_cpu is the
// same ratio in processor time of this process (client and server threads;
// the idle side's thread sleeps in its read), which a loaded machine
// disturbs far less than wall time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "bench/bench_clock.h"
#include "ipc/channel.h"
#include "ipc/decoder.h"
#include "ipc/message_ids.h"
#include "ipc/message_io.h"
#include "ipc/msg_handler.h"
#include "ipc/pipe_transport.h"
#include "ipc/value.h"
#include "os/local_pipe.h"
#include "tests/support/ipc_test_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kPayload[16] = {'r', 'o', 'u', 'n', 'd', ' ', 't', 'r', 'i', 'p', ' ', 'b', 'y', 't', 'e', 's'};

// A SignCert-sized request: id 2 with one 16-byte Blob (48 bytes).
Bytes Encode(std::int32_t msg_id) {
    return qs_test::EncodeMessage(msg_id, {ipc::Value(ipc::ByteBuffer{sizeof kPayload, kPayload})});
}

// Replies at once, with the request's own values, under the next id.
class ReplyAtOnce : public MessageHandler {
public:
    int OnMsg(int msg_id, Channel* channel, ipc::Value** args, int count) override {
        return channel->Send(msg_id + 1, args, count);
    }
};

// The broker's receive loop on its own thread, over one end of a socket pair.
class ChannelServer {
public:
    explicit ChannelServer(os::PipeHandle end) {
        transport_.Attach(std::move(end));
        thread_ = std::thread([this] { channel_.Run(&handler_); });
    }
    // The loop ends once the client's end is closed.
    ~ChannelServer() { thread_.join(); }

private:
    PipeTransport transport_;
    Channel channel_{&transport_};
    ReplyAtOnce handler_;
    std::thread thread_;
};

// Sends back whatever it reads, until the other end closes.
class EchoServer {
public:
    explicit EchoServer(os::PipeHandle end) : end_(std::move(end)) {
        thread_ = std::thread([this] {
            std::uint8_t buffer[4096];
            for (;;) {
                std::uint32_t length = sizeof buffer;
                if (!end_.ReadSome(buffer, length) || !end_.WriteAll(buffer, length)) return;
            }
        });
    }
    ~EchoServer() { thread_.join(); }

private:
    os::PipeHandle end_;
    std::thread thread_;
};

// Reads exactly `size` bytes into `into`; aborts if the peer goes away.
void ReadExactly(os::PipeHandle& pipe, std::uint8_t* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        std::uint32_t length = static_cast<std::uint32_t>(size - done);
        if (!pipe.ReadSome(into + done, length)) std::abort();
        done += length;
    }
}

// One channel server and one echo server, each with its client end.
struct Pairs {
    Pairs() {
        auto [channel_server, channel_client] = os::PipeHandle::ConnectedPair();
        auto [echo_server, echo_client] = os::PipeHandle::ConnectedPair();
        channel_end = std::move(channel_client);
        echo_end = std::move(echo_client);
        channel.emplace(std::move(channel_server));
        echo.emplace(std::move(echo_server));
    }
    ~Pairs() {
        channel_end.Close();
        echo_end.Close();
    }

    os::PipeHandle channel_end;
    os::PipeHandle echo_end;
    std::optional<ChannelServer> channel;
    std::optional<EchoServer> echo;
};

// Times `channel_round_trip` and a bare ping-pong of `request`, alternately.
template <typename RoundTrip>
void BesidePingPong(benchmark::State& state, Pairs& pairs, const Bytes& request, RoundTrip channel_round_trip) {
    Bytes echoed(request.size());
    std::chrono::duration<double> channel_wall{}, bare_wall{}, channel_cpu{}, bare_cpu{};
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto start_cpu = qs_bench::ProcessCpu();
        channel_round_trip();
        const auto middle = Clock::now();
        const auto middle_cpu = qs_bench::ProcessCpu();
        if (!pairs.echo_end.WriteAll(request.data(), static_cast<std::uint32_t>(request.size()))) std::abort();
        ReadExactly(pairs.echo_end, echoed.data(), echoed.size());
        const auto end = Clock::now();
        const auto end_cpu = qs_bench::ProcessCpu();
        channel_wall += middle - start;
        bare_wall += end - middle;
        channel_cpu += middle_cpu - start_cpu;
        bare_cpu += end_cpu - middle_cpu;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    if (std::memcmp(echoed.data(), request.data(), request.size()) != 0) state.SkipWithError("the echo differs");
    if (bare_wall.count() > 0) state.counters["vs_pingpong"] = channel_wall.count() / bare_wall.count();
    if (bare_cpu.count() > 0) state.counters["vs_pingpong_cpu"] = channel_cpu.count() / bare_cpu.count();
    state.counters["pingpong_us"] = benchmark::Counter(bare_wall.count() * 1e6, benchmark::Counter::kAvgIterations);
}

// The client writes a pre-encoded request and reads the reply's bytes.
void BM_ChannelRoundTrip_RawClient(benchmark::State& state) {
    Pairs pairs;
    const Bytes request = Encode(ipc::kSignCertRequest);
    const Bytes expected = Encode(ipc::kSignCertReply);
    Bytes reply(expected.size());
    BesidePingPong(state, pairs, request, [&] {
        if (!pairs.channel_end.WriteAll(request.data(), static_cast<std::uint32_t>(request.size()))) std::abort();
        ReadExactly(pairs.channel_end, reply.data(), reply.size());
    });
    if (reply != expected) state.SkipWithError("the reply is not the expected message");
}
BENCHMARK(BM_ChannelRoundTrip_RawClient)->UseManualTime();

// The client encodes each request and decodes each reply with our codec.
void BM_ChannelRoundTrip_CodecClient(benchmark::State& state) {
    Pairs pairs;
    const Bytes request = Encode(ipc::kSignCertRequest);
    ipc::DecodedMsg message;
    ipc::Decoder decoder(&message);
    BesidePingPong(state, pairs, request, [&] {
        const Bytes block = Encode(ipc::kSignCertRequest);
        if (!pairs.channel_end.WriteAll(block.data(), static_cast<std::uint32_t>(block.size()))) std::abort();
        std::uint8_t chunk[4096];
        const ipc::ReadResult read = ipc::ReadMessage(decoder, [&](const std::uint8_t*& data, std::uint32_t& length) {
            length = sizeof chunk;
            data = chunk;
            return pairs.channel_end.ReadSome(chunk, length);
        });
        if (read != ipc::ReadResult::kMessage || message.GetMsgId() != ipc::kSignCertReply || message.GetCount() != 1)
            std::abort();
        benchmark::DoNotOptimize(message.GetAt(0)->GetByteBuffer().data);
        message.Clear();
        decoder.Reset();
    });
}
BENCHMARK(BM_ChannelRoundTrip_CodecClient)->UseManualTime();

// The bare ping-pong alone, for its absolute figure.
void BM_PingPong(benchmark::State& state) {
    auto [server, client] = os::PipeHandle::ConnectedPair();
    std::optional<EchoServer> echo(std::in_place, std::move(server));
    const Bytes request = Encode(ipc::kSignCertRequest);
    Bytes echoed(request.size());
    for (auto _ : state) {
        if (!client.WriteAll(request.data(), static_cast<std::uint32_t>(request.size()))) std::abort();
        ReadExactly(client, echoed.data(), echoed.size());
    }
    client.Close();
}
BENCHMARK(BM_PingPong);

}  // namespace
