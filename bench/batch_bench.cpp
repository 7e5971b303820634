// Signing many documents in one run, and the start of one signing process.
//
// BM_PdfBatchBesidePdfsigLoop: quillstroke-sign --pdf over 30 one-page PDFs
// in one run (one broker, one SignData, 30 SignCert) beside a loop of
// `pdfsig -add-signature` over the same files, with the same key from one
// NSS database (password given to both; pdfsig signs with SHA-256, the only
// digest its -add-signature takes). vs_pdfsig_loop: batch / loop, wall
// time of each side in the same iterations.
//
// BM_PdfDocumentOverhead: what a batch does per one-page document besides the
// signature itself, in this process: read the file and have qpdf parse it
// (parse_ms), append the signature field's update and cut out the signed
// bytes and embed a signature of the announced size (update_ms), write the
// signed document atomically, flushed to disk (write_ms).
//
// BM_SpawnToFirstSignatureBesideOpensslCms: from spawning the broker to the
// reply of its first SignCert (connect, SignData, SignCert of 16 bytes),
// beside `openssl cms -sign` of the same 16 bytes with the same key (PEM, SHA-1,
// DER out), each a fresh process, alternately. vs_openssl_cms is the ratio
// of the medians; listen_ms, signdata_ms and signcert_ms split the broker's
// time; sign_floor_ms is qs_sign_floor (load OpenSSL, read the key, one
// PKCS #7 signature, no IPC), the least that any signing process takes here.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/connect_soon.h"
#include "bench/quiet_run.h"
#include "ipc/message_ids.h"
#include "os/atomic_file.h"
#include "tests/support/broker_launch.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/signing_broker.h"
#include "tests/support/token_fixtures.h"
#include "tools/sign/files.h"
#include "tools/sign/pdf/pdf_source.h"
#include "tools/sign/pdf/pdf_update.h"
#include "tools/sign/pdf/signature_slot.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Runs `words` as a fresh process; true when it exits with 0.
bool Run(const std::vector<std::string>& words, const std::vector<std::string>& env = {}) {
    return qs_bench::RunQuietly(words, env).exit_status == 0;
}

constexpr int kDocuments = 30;
constexpr char kNssPassword[] = "bench-password";

void BM_PdfBatchBesidePdfsigLoop(benchmark::State& state) {
    static qs_test::SigningSetup setup;  // the sample component, registered for the broker
    static const qs_test::NssDb database(kNssPassword);
    static const qs_test::PlacedCertificate placed = database.Import("signer", qs_test::ValidCert());
    static const qs_test::TempFolder folder;
    std::vector<std::string> documents;
    const std::string pdf = qs_test::MakePdf({});
    for (int i = 0; i < kDocuments; ++i) {
        documents.push_back((folder.Path() / ("doc" + std::to_string(i) + ".pdf")).string());
        qs_test::WriteTextFile(documents.back(), pdf);
    }
    const std::string ours = (folder.Path() / "ours").string();
    const std::string theirs = (folder.Path() / "theirs").string();
    std::filesystem::create_directories(ours);
    std::filesystem::create_directories(theirs);
    std::vector<std::string> env = setup.BrokerEnvironment();
    env.insert(env.end(), {"QUILLSTROKE_STORE=", "QUILLSTROKE_PKCS11=", "QUILLSTROKE_NSSDB=" + database.Path(),
                           "QUILLSTROKE_NSSDB_PASSWORD_FILE=" + database.PasswordFile(),
                           "QUILLSTROKE_SIGNER_CERT=" + placed.thumbprint});
    std::vector<std::string> batch = {QS_SIGN_TOOL_PATH, "--quiet", "--force", "--output-dir", ours, "--pdf"};
    batch.insert(batch.end(), documents.begin(), documents.end());

    double batch_total = 0, loop_total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool signed_all = Run(batch, env);
        const auto batch_done = Clock::now();
        bool looped = true;
        for (int i = 0; i < kDocuments && looped; ++i) {
            const std::string out = theirs + "/doc" + std::to_string(i) + ".pdf";
            std::filesystem::remove(out);
            looped = Run({"pdfsig", "-add-signature", "-nssdir", database.Path(), "-nss-pwd", kNssPassword, "-nick",
                          "signer", documents[static_cast<std::size_t>(i)], out});
        }
        const auto loop_done = Clock::now();
        if (!signed_all || !looped) {
            state.SkipWithError(!signed_all ? "quillstroke-sign failed" : "pdfsig -add-signature failed");
            break;
        }
        batch_total += Seconds(batch_done - start);
        loop_total += Seconds(loop_done - batch_done);
        state.SetIterationTime(Seconds(batch_done - start));
    }
    state.counters["batch_ms"] = benchmark::Counter(batch_total * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["pdfsig_loop_ms"] = benchmark::Counter(loop_total * 1e3, benchmark::Counter::kAvgIterations);
    if (loop_total > 0) state.counters["vs_pdfsig_loop"] = batch_total / loop_total;
}
BENCHMARK(BM_PdfBatchBesidePdfsigLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PdfDocumentOverhead(benchmark::State& state) {
    static const qs_test::TempFolder folder;
    const std::string input = (folder.Path() / "one.pdf").string();
    const std::string output = (folder.Path() / "one-signed.pdf").string();
    qs_test::WriteTextFile(input, qs_test::MakePdf({}));
    signtool::SignatureDictionary dictionary;
    dictionary.signer_name = "Jane Doe";
    dictionary.location = "Office";
    dictionary.date = "D:20261217000000Z";
    dictionary.capacity = 8192;
    // A stand-in for the broker's signature: what EmbedSignature copies.
    const std::vector<std::uint8_t> signature(1800, 0x5A);
    double parse = 0, update = 0, write = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto bytes = signtool::ReadDocument(input, 32u << 20);
        auto source = bytes ? signtool::PdfSource::Open(input, std::move(*bytes))
                            : base::Result<signtool::PdfSource>(base::Fail("unreadable"));
        const auto parsed = Clock::now();
        if (!source) {
            state.SkipWithError("the document cannot be read");
            break;
        }
        auto prepared = signtool::PrepareSignedUpdate(*source, dictionary, std::nullopt, std::nullopt);
        if (!prepared) {
            state.SkipWithError("the update cannot be prepared");
            break;
        }
        const std::vector<std::uint8_t> covered = signtool::BytesToSign(*prepared);
        benchmark::DoNotOptimize(covered.data());
        if (!signtool::EmbedSignature(*prepared, signature)) {
            state.SkipWithError("the signature does not fit");
            break;
        }
        const auto updated = Clock::now();
        const auto* file = reinterpret_cast<const std::uint8_t*>(prepared->file.data());
        if (!signtool::WriteSignatureFile(output, {file, prepared->file.size()}, true)) {
            state.SkipWithError("the output cannot be written");
            break;
        }
        const auto written = Clock::now();
        parse += Seconds(parsed - start);
        update += Seconds(updated - parsed);
        write += Seconds(written - updated);
        state.SetIterationTime(Seconds(written - start));
    }
    state.counters["parse_ms"] = benchmark::Counter(parse * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["update_ms"] = benchmark::Counter(update * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["write_ms"] = benchmark::Counter(write * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PdfDocumentOverhead)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SpawnToFirstSignatureBesideOpensslCms(benchmark::State& state) {
    static qs_test::SigningSetup setup;
    static const std::uint8_t kContent[16] = {'s', 'i', 'x', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e', 's', '.', '.', '.'};
    const std::string content = setup.Join("content.bin");
    qs_test::WriteTextFile(content, std::string(reinterpret_cast<const char*>(kContent), sizeof kContent));
    std::vector<ipc::Value> args;
    args.push_back(qs_test::BlobArgument(kContent, sizeof kContent));
    const qs_test::WireBytes sign_cert = qs_test::EncodeMessage(ipc::kSignCertRequest, std::move(args));
    args.clear();
    args.push_back(qs_test::SignDataArgument());
    const qs_test::WireBytes sign_data = qs_test::EncodeMessage(ipc::kSignDataRequest, std::move(args));
    std::vector<std::string> environment = setup.BrokerEnvironment();
    environment.insert(environment.end(), {"QUILLSTROKE_NSSDB=", "QUILLSTROKE_PKCS11="});
    const std::vector<std::string> openssl = {"openssl", "cms", "-sign", "-binary", "-md", "sha1", "-nosmimecap",
                                              "-outform", "DER", "-in", content, "-signer", setup.CertificatePath(),
                                              "-out", "/dev/null"};

    std::vector<double> ours, theirs, floors, listen, data, cert;
    int serial = 0;
    // The broker waits for this process and is ended with SIGTERM after each
    // round: a parent process of its own, started just before, would still be
    // starting up beside the broker and slow it down on a small machine.
    const std::string parent = "--proc=" + std::to_string(::getpid());
    for (auto _ : state) {
        const std::string name = "first" + std::to_string(++serial);
        const auto start = Clock::now();
        qs_test::ChildProcess broker =
            qs_test::StartBroker(setup.PipeDir(), {"--ipc=" + name, parent}, environment);
        qs_test::IpcTestClient client(qs_bench::ConnectSoon(setup.PipeDir() + "/" + name));
        const auto listening = Clock::now();
        const bool chose = client.SendRaw(sign_data) && client.ReadReply().msg_id == ipc::kSignDataReply;
        const auto chosen = Clock::now();
        const bool replied = client.SendRaw(sign_cert) && client.ReadReply().msg_id == ipc::kSignCertReply;
        const auto first = Clock::now();
        const bool cms = Run(openssl);
        const auto cms_done = Clock::now();
        const bool floored = Run({QS_SIGN_FLOOR_PATH, setup.CertificatePath()});
        const auto floor_done = Clock::now();
        broker.Kill(SIGTERM);
        broker.WaitExit(qs_test::kPromptly);
        if (!chose || !replied || !cms || !floored) {
            state.SkipWithError(!chose ? "SignData failed" : !replied ? "SignCert failed"
                                : !cms ? "openssl cms -sign failed" : "qs_sign_floor failed");
            break;
        }
        ours.push_back(Seconds(first - start));
        listen.push_back(Seconds(listening - start));
        data.push_back(Seconds(chosen - listening));
        cert.push_back(Seconds(first - chosen));
        theirs.push_back(Seconds(cms_done - first));
        floors.push_back(Seconds(floor_done - cms_done));
        state.SetIterationTime(Seconds(first - start));
    }
    if (Median(theirs) > 0) state.counters["vs_openssl_cms"] = Median(ours) / Median(theirs);
    state.counters["first_signature_ms"] = Median(ours) * 1e3;
    state.counters["listen_ms"] = Median(listen) * 1e3;
    state.counters["signdata_ms"] = Median(data) * 1e3;
    state.counters["signcert_ms"] = Median(cert) * 1e3;
    state.counters["openssl_cms_ms"] = Median(theirs) * 1e3;
    state.counters["sign_floor_ms"] = Median(floors) * 1e3;
}
BENCHMARK(BM_SpawnToFirstSignatureBesideOpensslCms)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
