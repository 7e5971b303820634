// Speed of the wire codec, each figure beside a plain memcpy of the same
// bytes. Goals: encode + decode of the largest blob in fresh memory (a new
// encoder and decoder, as for a plug-in's first large request) within 10x
// one memcpy of it, and with the encoder and decoder kept (their memory
// reused) within 2x; a one-integer message encoded and decoded in under a
// microsecond.
//
// The large benchmarks also time one memcpy of the payload into a warm buffer
// per iteration and report the ratio as the counter vs_memcpy, so that the
// load of a busy machine affects both sides alike. Message buffers of 2 MiB
// and more are advised for huge pages, so first touches of fresh memory
// fault once per 2 MiB; where the kernel has no transparent huge pages they
// fault per 4 KiB page and the fresh-memory figures show it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "ipc/decoder.h"
#include "ipc/encode_value.h"
#include "ipc/encoder.h"
#include "ipc/message_io.h"
#include "ipc/receive_size.h"
#include "ipc/value.h"
#include "ipc/wire_format.h"

namespace {

// Pieces of one receive, as the receive loop feeds them.
constexpr std::uint32_t kReadChunk = ipc::kReceiveBytes;

// The largest blob one message can carry: all but the 8 words of header,
// type word, end marker, length word and trailer.
constexpr std::size_t kLargestBlob = (ipc::kMaxTotalWords - 8) * ipc::kWordBytes;

const std::vector<std::uint8_t>& LargePayload() {
    static const std::vector<std::uint8_t> payload = [] {
        std::vector<std::uint8_t> bytes(kLargestBlob);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
        return bytes;
    }();
    return payload;
}

// Times one memcpy of the large payload per iteration, and the codec work
// around it, for the vs_memcpy counter.
class MemcpyRatio {
public:
    MemcpyRatio() : target_(LargePayload().size()) {}

    void TimeMemcpy() {
        const auto start = Clock::now();
        std::memcpy(target_.data(), LargePayload().data(), target_.size());
        benchmark::ClobberMemory();
        memcpy_ += Clock::now() - start;
    }
    void StartCodec() { codec_start_ = Clock::now(); }
    void StopCodec() { codec_ += Clock::now() - codec_start_; }

    void Report(benchmark::State& state) const {
        if (memcpy_.count() > 0) state.counters["vs_memcpy"] = codec_.count() / memcpy_.count();
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargestBlob));
    }

private:
    using Clock = std::chrono::steady_clock;
    std::vector<std::uint8_t> target_;
    std::chrono::duration<double> memcpy_{};
    std::chrono::duration<double> codec_{};
    Clock::time_point codec_start_;
};

ipc::Value LargeValue() {
    const auto& payload = LargePayload();
    return ipc::Value(ipc::ByteBuffer{static_cast<std::uint32_t>(payload.size()), payload.data()});
}

// Encodes one value the way the channel's send operation does and returns
// the block.
const std::uint8_t* EncodeBlock(ipc::Encoder& encoder, ipc::Value& value, std::uint32_t& size,
                                std::int32_t msg_id = 3) {
    std::span<const std::uint8_t> block;
    const auto write = [&value](ipc::Encoder& to, std::int32_t) { return ipc::EncodeValue(to, value); };
    if (ipc::EncodeMessage(encoder, msg_id, 1, write, block) != ipc::kOk) std::abort();
    size = static_cast<std::uint32_t>(block.size());
    return block.data();
}

// Feeds the block in pieces the way the receive loop does; aborts unless one
// message comes out.
void DecodeOne(ipc::Decoder& decoder, ipc::DecodedMsg& msg, const std::uint8_t* data, std::uint32_t size,
               std::uint32_t chunk) {
    std::uint32_t offset = 0;
    const ipc::ReadResult read = ipc::ReadMessage(decoder, [&](const std::uint8_t*& next, std::uint32_t& length) {
        if (offset >= size) return false;
        next = data + offset;
        length = std::min(chunk, size - offset);
        offset += length;
        return true;
    });
    if (read != ipc::ReadResult::kMessage || msg.GetCount() != 1) std::abort();
    // Read a blob in place: Str() would copy a large one.
    const ipc::Value* value = msg.GetAt(0);
    if (value->GetType() == ipc::ValueType::Blob) benchmark::DoNotOptimize(value->GetByteBuffer().data);
    msg.Clear();
    decoder.Reset();
}

void BM_Memcpy_LargeBlob(benchmark::State& state) {
    const auto& source = LargePayload();
    std::vector<std::uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_Memcpy_LargeBlob)->Unit(benchmark::kMillisecond);

// Runs work(value) once per iteration on a fresh large Blob value, timed
// against one memcpy of its payload.
template <typename Work>
void RunBesideMemcpy(benchmark::State& state, Work work) {
    MemcpyRatio ratio;
    for (auto _ : state) {
        state.PauseTiming();
        ratio.TimeMemcpy();
        ipc::Value value = LargeValue();
        state.ResumeTiming();
        ratio.StartCodec();
        work(value);
        ratio.StopCodec();
    }
    ratio.Report(state);
}

void BM_Encode_LargeBlob(benchmark::State& state) {
    RunBesideMemcpy(state, [](ipc::Value& value) {
        ipc::Encoder encoder;
        std::uint32_t size = 0;
        benchmark::DoNotOptimize(EncodeBlock(encoder, value, size));
    });
}
BENCHMARK(BM_Encode_LargeBlob)->Unit(benchmark::kMillisecond);

void BM_Decode_LargeBlob(benchmark::State& state) {
    ipc::Value value = LargeValue();
    ipc::Encoder encoder;
    std::uint32_t size = 0;
    const std::uint8_t* block = EncodeBlock(encoder, value, size);
    // One decoder for the whole run, as the receive loop keeps one per connection.
    ipc::DecodedMsg msg;
    ipc::Decoder decoder(&msg);
    RunBesideMemcpy(state, [&](ipc::Value&) { DecodeOne(decoder, msg, block, size, kReadChunk); });
}
BENCHMARK(BM_Decode_LargeBlob)->Unit(benchmark::kMillisecond);

// A new encoder and decoder for each message: every buffer is fresh memory.
void BM_EncodeDecode_LargeBlob_FreshMemory(benchmark::State& state) {
    RunBesideMemcpy(state, [&](ipc::Value& value) {
        ipc::Encoder encoder;
        ipc::DecodedMsg msg;
        ipc::Decoder decoder(&msg);
        std::uint32_t size = 0;
        const std::uint8_t* block = EncodeBlock(encoder, value, size);
        DecodeOne(decoder, msg, block, size, kReadChunk);
    });
}
BENCHMARK(BM_EncodeDecode_LargeBlob_FreshMemory)->Unit(benchmark::kMillisecond);

// One encoder and one decoder for the whole run, as a connection keeps them,
// and the freed blob's block kept for the next, as the broker keeps it.
void BM_EncodeDecode_LargeBlob_KeptMemory(benchmark::State& state) {
    ipc::KeepFreedMessageBlock(true);
    ipc::Encoder encoder;
    ipc::DecodedMsg msg;
    ipc::Decoder decoder(&msg);
    RunBesideMemcpy(state, [&](ipc::Value& value) {
        std::uint32_t size = 0;
        const std::uint8_t* block = EncodeBlock(encoder, value, size);
        DecodeOne(decoder, msg, block, size, kReadChunk);
    });
    ipc::KeepFreedMessageBlock(false);
}
BENCHMARK(BM_EncodeDecode_LargeBlob_KeptMemory)->Unit(benchmark::kMillisecond);

void BM_Memcpy_SmallMessage(benchmark::State& state) {
    std::uint8_t source[32] = {1, 2, 3};
    std::uint8_t target[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        std::memcpy(target, source, sizeof source);
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_Memcpy_SmallMessage);

void BM_EncodeDecode_SmallMessage(benchmark::State& state) {
    ipc::DecodedMsg msg;
    ipc::Decoder decoder(&msg);
    for (auto _ : state) {
        ipc::Value value(ipc::Int32E{0});
        ipc::Encoder encoder;
        std::uint32_t size = 0;
        const std::uint8_t* block = EncodeBlock(encoder, value, size, 1);
        DecodeOne(decoder, msg, block, size, kReadChunk);
    }
}
BENCHMARK(BM_EncodeDecode_SmallMessage);

}  // namespace
