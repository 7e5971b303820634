// From starting the broker program to its first reply (spawn, connect,
// SignCert of 16 bytes), beside spawning /bin/true and waiting for it
// (posix_spawn + waitpid) in the same iterations: the counter
// vs_spawn_true. Each broker serves a parent of its own, which is ended after
// the iteration, so brokers do not pile up. The time is split in two:
// listen_ms from the spawn until the broker accepts a connection, reply_ms
// from then until its first reply.
//
// In processor time: broker_cpu_ms is what the broker used up to its first
// reply (its threads' run time from /proc), true_cpu_ms what /bin/true used
// (its resource usage once reaped), and vs_spawn_true_cpu their ratio.
//
// help_ms: spawning `quillstroke-broker --help` and waiting for it (exec
// and dynamic loading, nothing served); help_vs_spawn_true its ratio to
// /bin/true.
//
// sign_floor_ms: spawning qs_sign_floor on the broker's store entry and
// waiting for it: the least that any process which signs with OpenSSL 3
// does before its first signature (load the library and its configuration,
// read the key, one PKCS #7 signature), with no IPC at all;
// sign_floor_vs_spawn_true its ratio to /bin/true, the floor under
// vs_spawn_true on this machine.
//
// parent_end_to_exit_ms: the median time from killing the broker's parent to
// the broker's exit, seen from here through its process descriptor.

#include <benchmark/benchmark.h>


#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/connect_soon.h"
#include "bench/quiet_run.h"
#include "ipc/message_ids.h"
#include "tests/support/broker_launch.h"
#include "tests/support/proc_status.h"
#include "tests/support/signing_broker.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the fake parent has finished starting (it runs `sleep` and
// sleeps), so that its own start does not compete with the broker's for the
// processors and land in the broker's figure.
void WaitUntilAsleep(pid_t pid) {
    const auto deadline = Clock::now() + qs_test::kPromptly;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    while (Clock::now() < deadline) {
        std::ifstream stat(path);
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(") ");
        if (line.find("(sleep)") != std::string::npos && close != std::string::npos && line.size() > close + 2 &&
            line[close + 2] == 'S')
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Runs `program` with `arguments` as a fresh process; `cpu` gets the
// processor time it used. True when it exited with `expected`.
bool SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments, int expected, double& cpu) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const qs_bench::RunOutcome outcome = qs_bench::RunQuietly(words);
    cpu = outcome.cpu.count();
    return outcome.exit_status == expected;
}

void BM_BrokerStartToFirstReply(benchmark::State& state) {
    static qs_test::SigningSetup setup;
    static const std::uint8_t kContent[16] = {'f', 'i', 'r', 's', 't', ' ', 'r', 'e', 'p', 'l', 'y'};
    std::vector<ipc::Value> args;
    args.push_back(qs_test::BlobArgument(kContent, sizeof kContent));
    const qs_test::WireBytes request = qs_test::EncodeMessage(ipc::kSignCertRequest, std::move(args));
    // The folder store alone: with an NSS database or PKCS #11 modules, their
    // own start (p11-kit's registered modules read the system's trust store)
    // would be timed too, which is theirs, not the broker's.
    std::vector<std::string> environment = setup.BrokerEnvironment();
    environment.insert(environment.end(), {"QUILLSTROKE_NSSDB=", "QUILLSTROKE_PKCS11="});

    std::chrono::duration<double> start_total{};
    std::chrono::duration<double> listen_total{};
    std::chrono::duration<double> true_total{};
    std::chrono::duration<double> help_total{};
    std::chrono::duration<double> floor_total{};
    double broker_cpu = 0;
    double true_cpu = 0;
    std::vector<double> exit_times;
    int serial = 0;
    for (auto _ : state) {
        qs_test::FakeParent parent;
        WaitUntilAsleep(parent.Pid());
        const std::string name = "start" + std::to_string(++serial);
        const auto start = Clock::now();
        qs_test::ChildProcess broker = qs_test::StartBroker(
            setup.PipeDir(), {"--ipc=" + name, "--proc=" + std::to_string(parent.Pid())}, environment);
        qs_test::IpcTestClient client(qs_bench::ConnectSoon(setup.PipeDir() + "/" + name));
        const auto listening = Clock::now();
        const bool replied = client.SendRaw(request) && client.ReadReply().msg_id == ipc::kSignCertReply;
        const auto first_reply = Clock::now();
        broker_cpu += qs_test::LiveThreadsCpuSeconds(broker.Pid()).value_or(0);
        double cpu = 0;
        const bool spawned = SpawnAndWait("/bin/true", {}, 0, cpu);
        const auto true_done = Clock::now();
        true_cpu += cpu;
        // The floor of the broker's own start: loading the program and its
        // libraries, which --help does before it prints and exits with 1.
        const bool helped = SpawnAndWait(qs_test::BrokerBinaryPath(), {"--help"}, 1, cpu);
        const auto help_done = Clock::now();
        help_total += help_done - true_done;
        const bool floored = SpawnAndWait(QS_SIGN_FLOOR_PATH, {setup.CertificatePath()}, 0, cpu);
        floor_total += Clock::now() - help_done;

        const auto parent_end = Clock::now();
        parent.End();
        const std::optional<int> exit_code = broker.WaitExit(qs_test::kPromptly);
        exit_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - parent_end).count());
        if (!replied || !spawned || !helped || !floored || exit_code != 0) {
            state.SkipWithError(!replied    ? "the broker did not reply"
                                : !spawned  ? "cannot run /bin/true"
                                : !helped   ? "quillstroke-broker --help did not exit with 1"
                                : !floored  ? "qs_sign_floor did not sign"
                                            : "the broker did not exit with 0");
            break;
        }
        start_total += first_reply - start;
        listen_total += listening - start;
        true_total += true_done - first_reply;
        state.SetIterationTime(std::chrono::duration<double>(first_reply - start).count());
    }
    if (true_total.count() > 0) state.counters["vs_spawn_true"] = start_total.count() / true_total.count();
    state.counters["listen_ms"] = benchmark::Counter(listen_total.count() * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["reply_ms"] =
        benchmark::Counter((start_total - listen_total).count() * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["spawn_true_ms"] = benchmark::Counter(true_total.count() * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["help_ms"] = benchmark::Counter(help_total.count() * 1e3, benchmark::Counter::kAvgIterations);
    if (true_total.count() > 0) state.counters["help_vs_spawn_true"] = help_total.count() / true_total.count();
    state.counters["sign_floor_ms"] = benchmark::Counter(floor_total.count() * 1e3, benchmark::Counter::kAvgIterations);
    if (true_total.count() > 0) state.counters["sign_floor_vs_spawn_true"] = floor_total.count() / true_total.count();
    state.counters["broker_cpu_ms"] = benchmark::Counter(broker_cpu * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["true_cpu_ms"] = benchmark::Counter(true_cpu * 1e3, benchmark::Counter::kAvgIterations);
    if (true_cpu > 0) state.counters["vs_spawn_true_cpu"] = broker_cpu / true_cpu;
    if (!exit_times.empty()) {
        std::nth_element(exit_times.begin(), exit_times.begin() + exit_times.size() / 2, exit_times.end());
        state.counters["parent_end_to_exit_ms"] = exit_times[exit_times.size() / 2];
    }
}
BENCHMARK(BM_BrokerStartToFirstReply)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
