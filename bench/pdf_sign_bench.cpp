// quillstroke-sign --pdf beside poppler's `pdfsig -add-signature`, the free
// tool on the same machine: the same 20-page document signed with the same
// RSA-2048 key of the same NSS database, each run as a person runs it (a new
// process every time: quillstroke-sign starts its broker, which runs the
// signing component, opens the database and signs; pdfsig opens the database
// and signs itself). pdfsig 22.12 makes adbe.pkcs7.detached signatures with
// SHA-256 only ("-etsi is not supported yet with -add-signature"), so that is
// what quillstroke-sign's PAdES signature (cades-sha256) and its legacy one
// (pkcs7-sha1) are measured beside.
// The iteration time is quillstroke-sign's; pdfsig_ms is pdfsig in the same
// iterations, vs_pdfsig divides the two, and vs_pdfsig_cpu divides the
// processor time of the two programs and their children.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "desktop/helper_programs.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/sign_tool_run.h"
#include "tests/support/signing_environment.h"
#include "tests/support/token_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

qs_bench::Seconds ChildrenCpu() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `argv` once: its wall and processor time; false when it failed.
bool TimedRun(const std::vector<std::string>& argv, qs_bench::Seconds& wall, qs_bench::Seconds& cpu,
              std::string& output) {
    const qs_bench::Seconds cpu_before = ChildrenCpu();
    const auto start = Clock::now();
    const int status = qs_test::RunProgram(argv, output);
    wall += Clock::now() - start;
    cpu += ChildrenCpu() - cpu_before;
    return status == 0;
}

void BM_SignPdfBesidePdfsig(benchmark::State& state) {
    if (auto missing = qs_test::MissingNssTools()) {
        state.SkipWithError(("needs " + *missing).c_str());
        return;
    }
    if (!desktop::FindOnPath("pdfsig")) {
        state.SkipWithError("needs pdfsig (poppler-utils)");
        return;
    }
    const bool pades = state.range(0) == 0;
    qs_test::SigningEnvironment setup;
    const qs_test::NssDb nss("");
    const qs_test::PlacedCertificate cert =
        nss.Import("signer", qs_test::ValidCert(storetool::KeyKind::kRsa, "CN=Bench Signer"));
    // The NSS database is the store's only source.
    setup.SetEnv("QUILLSTROKE_STORE", "");
    setup.SetEnv("QUILLSTROKE_PKCS11", "");
    setup.SetEnv("QUILLSTROKE_NSSDB", nss.Path().c_str());
    setup.ChooseCertificate(cert.thumbprint);

    const std::string in = setup.WriteDocument("twenty.pdf", qs_test::MakePdf({.pages = 20}));
    const std::string ours = (setup.Folder() / "ours.pdf").string();
    const std::string theirs = (setup.Folder() / "theirs.pdf").string();
    const std::vector<std::string> sign = {qs_test::SignToolPath(), "--pdf", in, "--output", ours, "--force",
                                           "--quiet", "--profile", pades ? "pades" : "legacy"};
    const std::vector<std::string> pdfsig = {"pdfsig", "-add-signature", "-nssdir", "sql:" + nss.Path(), "-nick",
                                             "signer", "-digest", "SHA256", in, theirs};

    qs_bench::Seconds ours_wall{}, ours_cpu{}, theirs_wall{}, theirs_cpu{};
    for (auto _ : state) {
        std::filesystem::remove(theirs);  // pdfsig writes no file that exists
        std::string output;
        qs_bench::Seconds wall{};
        if (!TimedRun(sign, wall, ours_cpu, output)) {
            state.SkipWithError(("quillstroke-sign failed: " + output).c_str());
            break;
        }
        ours_wall += wall;
        if (!TimedRun(pdfsig, theirs_wall, theirs_cpu, output)) {
            state.SkipWithError(("pdfsig failed: " + output).c_str());
            break;
        }
        state.SetIterationTime(wall.count());
    }
    // Both made a signature that pdfsig finds valid.
    for (const std::string& signed_pdf : {ours, theirs}) {
        const qs_test::ProgramRun check = qs_test::Pdfsig(signed_pdf);
        if (qs_test::Occurrences(check.output, "Signature is Valid.") != 1) {
            state.SkipWithError(("not a valid signature in " + signed_pdf + ":\n" + check.output).c_str());
        }
    }
    state.counters["pdfsig_ms"] = benchmark::Counter(theirs_wall.count() * 1e3, benchmark::Counter::kAvgIterations);
    if (theirs_wall.count() > 0) state.counters["vs_pdfsig"] = ours_wall.count() / theirs_wall.count();
    if (theirs_cpu.count() > 0) state.counters["vs_pdfsig_cpu"] = ours_cpu.count() / theirs_cpu.count();
    state.SetLabel(std::string(pades ? "PAdES, cades-sha256" : "legacy, pkcs7-sha1") +
                   "; pdfsig: adbe.pkcs7.detached, SHA-256");
}
BENCHMARK(BM_SignPdfBesidePdfsig)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
