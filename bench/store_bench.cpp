// SignCert of 16 bytes through the real broker, signing on a SoftHSM2 token
// beside signing with a key of the folder store, for an RSA-2048 and an EC
// P-256 key with the module named by module-path, and for an RSA-2048 key
// through every module registered with p11-kit (SoftHSM2 registered for the
// user, beside the system's modules), as a smart card is usually reached.
// Each request to the token loads and initializes its modules, logs in with
// the PIN from the URI's pin-source file and signs on the token; nothing is
// kept between requests. The iteration time is the token's; folder_ms is the same
// request to a broker signing from a folder, measured in the same iterations,
// and vs_folder divides the two.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "ipc/message_ids.h"
#include "tests/support/signing_broker.h"
#include "tests/support/token_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
using storetool::KeyKind;

constexpr char kPin[] = "bench-pin-1234";

// A broker that has answered SignData for `thumbprint`, with `env` added to
// the setup's environment.
struct Signer {
    Signer(const qs_test::SigningSetup& setup, const std::string& name, std::vector<std::string> env)
        : broker(setup, name, env) {
        std::vector<ipc::Value> args;
        args.push_back(qs_test::SignDataArgument());
        if (!broker.Client().Send(ipc::kSignDataRequest, std::move(args)) ||
            !qs_test::ReplyBlob(broker.Client().ReadReply())) {
            std::fprintf(stderr, "store_bench: SignData failed for %s\n", name.c_str());
            std::exit(1);
        }
    }
    qs_test::SigningBroker broker;
};

// Sends one SignCert; its wall time, or nothing when no signature came back.
std::optional<Clock::duration> SignOnce(Signer& signer, const qs_test::WireBytes& request) {
    const auto start = Clock::now();
    if (!signer.broker.Client().SendRaw(request)) return std::nullopt;
    const qs_test::IpcReply reply = signer.broker.Client().ReadReply(std::chrono::seconds(60));
    if (!qs_test::ReplyBlob(reply)) return std::nullopt;
    return Clock::now() - start;
}

void BM_SignCert16TokenBesideFolder(benchmark::State& state) {
    if (auto missing = qs_test::MissingTokenTools()) {
        state.SkipWithError(("needs " + *missing).c_str());
        return;
    }
    const KeyKind key = state.range(0) == 1 ? KeyKind::kEc : KeyKind::kRsa;
    const bool registered = state.range(0) == 2;
    qs_test::SigningSetup setup;
    qs_test::TempStore folder;
    const std::string folder_cert = folder.AddCertificate("signer.pem", qs_test::ValidCert(key));
    qs_test::SoftHsm hsm;
    hsm.InitToken("Bench Card", kPin);
    const auto token_cert = hsm.AddCertificate("Bench Card", kPin, "01", "bench", qs_test::ValidCert(key));
    const std::string pin_file = hsm.WriteFile("pin", std::string(kPin) + "\n");

    Signer from_folder(setup, "bench-folder",
                       {"QUILLSTROKE_STORE=" + folder.Path(), "QUILLSTROKE_SIGNER_CERT=" + folder_cert});
    const std::string modules =
        registered ? std::string("?") : "?module-path=" + qs_test::SoftHsm::ModulePath() + "&";
    Signer from_token(setup, "bench-token",
                      {"QUILLSTROKE_STORE=", "QUILLSTROKE_SIGNER_CERT=" + token_cert.thumbprint,
                       "QUILLSTROKE_PKCS11=pkcs11:token=Bench%20Card" + modules + "pin-source=file:" + pin_file,
                       "XDG_CONFIG_HOME=" + hsm.ConfigHome()});

    const std::vector<std::uint8_t> content(16, 0x5A);
    std::vector<ipc::Value> args;
    args.push_back(qs_test::BlobArgument(content.data(), content.size()));
    const qs_test::WireBytes request = qs_test::EncodeMessage(ipc::kSignCertRequest, std::move(args));

    qs_bench::Seconds token_total{}, folder_total{};
    for (auto _ : state) {
        const auto on_token = SignOnce(from_token, request);
        const auto in_folder = SignOnce(from_folder, request);
        if (!on_token || !in_folder) {
            state.SkipWithError("the broker made no signature");
            break;
        }
        token_total += *on_token;
        folder_total += *in_folder;
        state.SetIterationTime(std::chrono::duration<double>(*on_token).count());
    }
    state.counters["folder_ms"] = benchmark::Counter(folder_total.count() * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["token_ms"] = benchmark::Counter(token_total.count() * 1e3, benchmark::Counter::kAvgIterations);
    if (folder_total.count() > 0) state.counters["vs_folder"] = token_total.count() / folder_total.count();
    state.SetLabel(std::string(key == KeyKind::kRsa ? "RSA-2048" : "EC P-256") +
                   (registered ? ", registered modules" : ", module-path"));
}
BENCHMARK(BM_SignCert16TokenBesideFolder)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
