// SignCert through the real broker program (the sample component having
// chosen an RSA-2048 certificate of a temporary store), beside OpenSSL's
// SHA-1 of the same bytes in this process. Goal: within 1.3x of the SHA-1
// for the largest request (33,554,400 bytes, "32 MiB").
//
// The time is the wall time from writing the pre-encoded request to the
// decoded reply; vs_sha1 divides it by the SHA-1 wall time measured in the
// same iterations. broker_cpu_ms is the processor time that the broker used
// per request (user + system, from /proc), since the benchmark's own CPU
// column counts only this process; vs_sha1_cpu divides it by the processor
// time of the SHA-1, a ratio that a loaded machine disturbs far less.
//
// vs_sha1_median is the median over the iterations of each one's own ratio:
// on a machine of two processors the receive, the broker's hashing thread and
// this sender share them, and a slow kernel allocation for the socket now and
// then makes single iterations far slower, which moves the mean, not this.
//
// BM_PeakMemoryOf32MiBSignCert: the peak resident memory (VmHWM) of a
// broker just started that serves SignData and then one SignCert of the
// largest request: peak_mib, before_mib (after SignData) and vs_message,
// the peak divided by the request's size. Goal: at most 3.
//
// BM_SocketTransferReads is the floor under the broker's receive: the bare
// transfer of the same bytes over a socket pair, read in pieces of one
// receive (64 KiB) and gathered into one buffer, beside the same SHA-1.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <quillstroke/broker_client.h>

#include "bench/bench_clock.h"

#include "ipc/message_ids.h"
#include "ipc/receive_size.h"
#include "tests/support/proc_status.h"
#include "tests/support/signing_broker.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kOneMiB = std::int64_t{1} << 20;
constexpr auto kLargestBlob = static_cast<std::int64_t>(quillstroke::kMaxSignCertBytes);

// One broker for the whole program, which has already answered SignData.
struct Session {
    Session() : broker(setup, "bench") {
        std::vector<ipc::Value> args;
        args.push_back(qs_test::SignDataArgument());
        if (!broker.Client().Send(ipc::kSignDataRequest, std::move(args)) ||
            !qs_test::ReplyBlob(broker.Client().ReadReply())) {
            std::fprintf(stderr, "signcert_bench: SignData failed; is the sample component built?\n");
            std::exit(1);
        }
    }
    qs_test::SigningSetup setup;
    qs_test::SigningBroker broker;
};

Session& TheSession() {
    static Session session;
    return session;
}

std::vector<std::uint8_t> Content(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 977);
    return bytes;
}

void Sha1(const std::vector<std::uint8_t>& content) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha1(), nullptr) != 1) std::abort();
    benchmark::DoNotOptimize(digest);
}

void BM_SignCert(benchmark::State& state) {
    Session& session = TheSession();
    qs_test::IpcTestClient& client = session.broker.Client();
    const std::vector<std::uint8_t> content = Content(static_cast<std::size_t>(state.range(0)));
    std::vector<ipc::Value> args;
    args.push_back(qs_test::BlobArgument(content.data(), content.size()));
    const qs_test::WireBytes request = qs_test::EncodeMessage(ipc::kSignCertRequest, std::move(args));

    qs_bench::Seconds sign_total{}, sha1_total{}, sha1_cpu{};
    std::vector<double> ratios;
    const double cpu_before = qs_test::ProcessCpuSeconds(session.broker.Pid()).value_or(0);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!client.SendRaw(request)) {
            state.SkipWithError("the broker closed the connection");
            break;
        }
        const qs_test::IpcReply reply = client.ReadReply(std::chrono::seconds(120));
        const auto replied = Clock::now();
        if (!qs_test::ReplyBlob(reply)) {
            state.SkipWithError("the broker made no signature");
            break;
        }
        const auto cpu_before_sha1 = qs_bench::ThreadCpu();
        Sha1(content);
        const auto hashed = Clock::now();
        sha1_cpu += qs_bench::ThreadCpu() - cpu_before_sha1;
        sign_total += replied - start;
        sha1_total += hashed - replied;
        ratios.push_back(std::chrono::duration<double>(replied - start) / (hashed - replied));
        state.SetIterationTime(std::chrono::duration<double>(replied - start).count());
    }
    const double cpu_after = qs_test::ProcessCpuSeconds(session.broker.Pid()).value_or(0);
    if (sha1_total.count() > 0) state.counters["vs_sha1"] = sign_total.count() / sha1_total.count();
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
        state.counters["vs_sha1_median"] = ratios[ratios.size() / 2];
    }
    state.counters["sha1_ms"] = benchmark::Counter(sha1_total.count() * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["broker_cpu_ms"] =
        benchmark::Counter((cpu_after - cpu_before) * 1e3, benchmark::Counter::kAvgIterations);
    if (sha1_cpu.count() > 0) state.counters["vs_sha1_cpu"] = (cpu_after - cpu_before) / sha1_cpu.count();
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SignCert)->Arg(kOneMiB)->Arg(kLargestBlob)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PeakMemoryOf32MiBSignCert(benchmark::State& state) {
    static qs_test::SigningSetup setup;
    const std::vector<std::uint8_t> content = Content(static_cast<std::size_t>(kLargestBlob));
    std::vector<ipc::Value> args;
    args.push_back(qs_test::BlobArgument(content.data(), content.size()));
    const qs_test::WireBytes request = qs_test::EncodeMessage(ipc::kSignCertRequest, std::move(args));
    double peak = 0, before = 0;
    int serial = 0;
    for (auto _ : state) {
        qs_test::SigningBroker broker(setup, "peak" + std::to_string(++serial));
        std::vector<ipc::Value> sign_data;
        sign_data.push_back(qs_test::SignDataArgument());
        if (!broker.Client().Send(ipc::kSignDataRequest, std::move(sign_data)) ||
            !qs_test::ReplyBlob(broker.Client().ReadReply())) {
            state.SkipWithError("SignData failed");
            return;
        }
        before = static_cast<double>(qs_test::ProcStatusKiB(broker.Pid(), "VmHWM").value_or(0));
        if (!broker.Client().SendRaw(request) || !qs_test::ReplyBlob(broker.Client().ReadReply(std::chrono::seconds(120)))) {
            state.SkipWithError("the broker made no signature");
            return;
        }
        peak = static_cast<double>(qs_test::ProcStatusKiB(broker.Pid(), "VmHWM").value_or(0));
    }
    state.counters["before_mib"] = before / 1024;
    state.counters["peak_mib"] = peak / 1024;
    state.counters["vs_message"] = peak * 1024 / static_cast<double>(kLargestBlob);
}
BENCHMARK(BM_PeakMemoryOf32MiBSignCert)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SocketTransferReads(benchmark::State& state) {
    const std::vector<std::uint8_t> content = Content(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> gathered;
    gathered.reserve(content.size());
    std::vector<std::uint8_t> piece(ipc::kReceiveBytes);
    qs_bench::Seconds transfer_total{}, sha1_total{};
    for (auto _ : state) {
        auto [reader, writer] = os::PipeHandle::ConnectedPair();
        std::thread sender([&content, &writer] {
            writer.WriteAll(content.data(), static_cast<std::uint32_t>(content.size()));
        });
        const auto start = Clock::now();
        gathered.clear();
        while (gathered.size() < content.size()) {
            std::uint32_t length = static_cast<std::uint32_t>(piece.size());
            if (!reader.ReadSome(piece.data(), length)) std::abort();
            gathered.insert(gathered.end(), piece.data(), piece.data() + length);
        }
        const auto received = Clock::now();
        sender.join();
        const auto hash_start = Clock::now();
        Sha1(content);
        const auto hashed = Clock::now();
        transfer_total += received - start;
        sha1_total += hashed - hash_start;
        state.SetIterationTime(std::chrono::duration<double>(received - start).count());
    }
    if (std::memcmp(gathered.data(), content.data(), content.size()) != 0) state.SkipWithError("bytes differ");
    if (sha1_total.count() > 0) state.counters["vs_sha1"] = transfer_total.count() / sha1_total.count();
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SocketTransferReads)->Arg(kLargestBlob)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
