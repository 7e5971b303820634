/*
 * Drives one broker through the request mix, one exchange at a time, and gathers what it finds in
 * a SoakReport. Run starts the broker and loops over Make and Exchange, taking memory figures on
 * the way; Finish sends a closing request, ends the connection and the broker's parent, and judges
 * the figures. Faults go through Fail into the report's list, and a run passes when that list is
 * empty. A fault in a reply's content lets the run go on, while a lost or misaligned connection
 * ends the sending but not the final checks.
 */
#include "tests/soak/soak_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include <quillstroke/sign_data_fields.h>

#include "ipc/message_ids.h"
#include "tests/soak/signature_check.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/proc_status.h"
#include "tests/support/signing_broker.h"

namespace soak {
namespace {

using Clock = std::chrono::steady_clock;
using qs_test::IpcReply;

// A reply that takes longer than this means the broker is stuck.
constexpr std::chrono::seconds kReplyDeadline{60};
// One signature in this many is also taken apart field by field.
constexpr std::uint32_t kInspectEvery = 97;
constexpr std::size_t kMaxFailuresKept = 25;

// All or nothing: if one of the three cannot be read, for instance because the process is gone,
// the result is empty.
std::optional<BrokerFigures> ReadFigures(pid_t pid) {
    const std::optional<long> rss = qs_test::ProcStatusKiB(pid, "VmRSS");
    const std::optional<long> hwm = qs_test::ProcStatusKiB(pid, "VmHWM");
    const std::optional<int> descriptors = qs_test::OpenDescriptorCount(pid);
    if (!rss || !hwm || !descriptors) return std::nullopt;
    return BrokerFigures{*rss, *hwm, *descriptors};
}

std::string Describe(const SoakRequest& request, std::uint32_t index) {
    std::string text = "request " + std::to_string(index) + " (" + KindName(request.kind);
    if (request.kind == RequestKind::kSignCert) text += " of " + std::to_string(request.content.size()) + " bytes";
    return text + ")";
}

std::string DescribeStatus(IpcReply::Status status) {
    switch (status) {
        case IpcReply::Status::kMessage: return "a message";
        case IpcReply::Status::kClosed: return "the broker closed the connection";
        case IpcReply::Status::kSilent: return "no reply within " + std::to_string(kReplyDeadline.count()) + " s";
        case IpcReply::Status::kInvalid: return "bytes that are not a message";
    }
    return "?";
}

// The start of a file, for a failure summary.
std::string Head(const std::string& path, std::size_t max_bytes) {
    // A file that cannot be opened gives an empty string, which Finish takes as no output. The
    // whole file is read before it is cut.
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (text.size() > max_bytes) text = text.substr(0, max_bytes) + "...";
    return text;
}

// Makes a sanitizer build of the broker hand freed memory back soon instead
// of holding up to 256 MiB of it in quarantine, which would read as growth.
// Other builds ignore the variable.
void KeepSanitizerQuarantineSmall() {
    // Settings already in the environment are kept and these follow them, because the sanitizer
    // lets a later setting override an earlier one: "a=1" becomes "a=1:quarantine_size_mb=8:...".
    // A process reads the variable as it starts, so this must run before the broker does.
    const char* current = std::getenv("ASAN_OPTIONS");
    std::string options = current != nullptr && *current != '\0' ? std::string(current) + ":" : "";
    options += "quarantine_size_mb=8:thread_local_quarantine_size_kb=256";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}

// Holds the state of a single run. It keeps references to the options and the report, so both must
// outlive it.
class SoakRun {
public:
    SoakRun(const SoakOptions& options, SoakReport& report)
        : options_(options), report_(report), checker_(setup_.CertificatePath()), mix_(options.seed) {}

    void Run();

private:
    // Keeps 25 faults, then adds one closing line as the 26th entry. After that neither condition
    // holds and further faults are dropped, so a broken broker cannot flood the report.
    void Fail(std::string what) {
        if (report_.failures.size() < kMaxFailuresKept) report_.failures.push_back(std::move(what));
        else if (report_.failures.size() == kMaxFailuresKept) report_.failures.push_back("(further faults not listed)");
    }

    // Sends the request and checks its reply, if it gets one. False when the
    // connection can no longer be trusted.
    bool Exchange(const SoakRequest& request, std::uint32_t index);
    void CheckSignData(const std::string& text, const std::string& where);
    void CheckSignature(const std::string& der, std::string_view content, const std::string& where);
    void TakeFigures(std::optional<BrokerFigures>& into, const char* moment);
    void CheckFigures();
    void Finish(bool connection_usable);

    const SoakOptions& options_;
    SoakReport& report_;
    // Must be declared before checker_ and stderr_path_, whose initializers use it, and before
    // broker_, so that the broker object is destroyed first.
    qs_test::SigningSetup setup_;
    SignatureChecker checker_;
    RequestMix mix_;
    std::string stderr_path_ = setup_.Join("broker.stderr");
    // Empty until Run starts the broker.
    std::optional<qs_test::SigningBroker> broker_;
    // Wall-clock time, because it is compared with the signing times inside signatures; durations
    // use the steady clock instead.
    std::time_t started_at_ = std::time(nullptr);
};

bool SoakRun::Exchange(const SoakRequest& request, std::uint32_t index) {
    const std::string where = Describe(request, index);
    // The request is const, so its arguments are copied to have something to move into Send.
    std::vector<ipc::Value> args = request.args;
    if (!broker_->Client().Send(request.msg_id, std::move(args))) {
        Fail(where + ": the request could not be written: the broker closed the connection");
        return false;
    }
    // Nothing is read for these kinds. If the broker did answer one, that message would turn up as
    // the reply to a later request and fail the id check below.
    if (!request.ExpectsReply()) return true;
    const IpcReply reply = broker_->Client().ReadReplyOrEmpty(kReplyDeadline);
    if (reply.status != IpcReply::Status::kMessage) {
        Fail(where + ": expected a reply, got " + DescribeStatus(reply.status));
        return false;
    }
    ++report_.replies_checked;
    // A reply carries the id of its request plus one. After a mismatch, replies can no longer be
    // paired with requests, so the run stops sending.
    if (reply.msg_id != request.msg_id + 1) {
        Fail(where + ": reply has id " + std::to_string(reply.msg_id) + ", not " + std::to_string(request.msg_id + 1) +
             " (a request without reply was answered?)");
        return false;
    }
    const std::optional<std::string> blob = qs_test::ReplyBlob(reply);
    if (!blob) {
        Fail(where + ": the reply does not hold one Blob (" + std::to_string(reply.values.size()) + " values)");
        // The id matched, so the stream is still in step and the next request can go out despite
        // this fault.
        return true;
    }
    if (request.kind == RequestKind::kSignData) {
        CheckSignData(*blob, where);
    } else {
        // Only SignCert gets here, since the other kinds returned before the read.
        CheckSignature(*blob, request.content, where);
    }
    return true;
}

void SoakRun::CheckSignData(const std::string& text, const std::string& where) {
    // The checks are independent, so one reply can add several faults. A parse exception is turned
    // into a fault here; otherwise it would leave Run and skip Finish.
    try {
        const quillstroke::SignDataFields fields = quillstroke::ParseSignDataFields(text);
        if (fields.thumbprint != setup_.Thumbprint() || fields.thumbprint_length != 40) {
            Fail(where + ": SignData reported the thumbprint '" + fields.thumbprint + "', not the store's " +
                 setup_.Thumbprint());
        }
        if (fields.cert_time_invalid) Fail(where + ": SignData says the certificate is outside its validity period");
        if (fields.signature_size <= 0) Fail(where + ": SignData measured no signature");
    } catch (const std::exception& error) {
        Fail(where + ": the SignData reply does not parse: " + error.what());
    }
}

void SoakRun::CheckSignature(const std::string& der, std::string_view content, const std::string& where) {
    std::string why;
    if (!checker_.Verify(der, content, why)) {
        Fail(where + ": " + why);
        return;
    }
    ++report_.signatures_verified;
    // Counts verified signatures, not requests: the 1st, 98th, 195th and so on are inspected, so
    // even a short run inspects one.
    if (report_.signatures_verified % kInspectEvery != 1) return;
    ++report_.signatures_inspected;
    const qs_test::SignatureFacts facts =
        qs_test::InspectSignature(std::vector<std::uint8_t>(der.begin(), der.end()));
    const std::time_t now = std::time(nullptr);
    const bool has_signing_time = std::find(facts.signed_attributes.begin(), facts.signed_attributes.end(),
                                            "signingTime") != facts.signed_attributes.end();
    // The signing time may lie up to 5 seconds outside the span from the start of the run to now.
    // With a start at 1000 and now at 1200, 995 to 1205 is accepted.
    if (!facts.parsed || !facts.detached || facts.certificate_count != 1 || facts.digest_algorithm != "SHA1" ||
        facts.signer_thumbprint != setup_.Thumbprint() || !has_signing_time || facts.signing_time < started_at_ - 5 ||
        facts.signing_time > now + 5) {
        Fail(where + ": the signature is not a detached SHA-1 signature by the store's certificate, carrying it "
                     "and the time it was made (digest " + facts.digest_algorithm + ", " +
             std::to_string(facts.certificate_count) + " certificates)");
    }
}

void SoakRun::TakeFigures(std::optional<BrokerFigures>& into, const char* moment) {
    // A failed read leaves the target empty. Run therefore tries again after the next reply for
    // its two readings, and each failed try adds a fault.
    into = ReadFigures(broker_->Pid());
    if (!into) Fail(std::string("cannot read the broker's memory and descriptors ") + moment);
}

void SoakRun::CheckFigures() {
    const auto& begin = report_.serving_began;
    const auto& checkpoint = report_.checkpoint;
    const auto& end = report_.end;
    // The counts must be equal, so fewer descriptors at the end is a fault too. The comparison is
    // skipped when either reading is absent.
    if (begin && end && begin->descriptors != end->descriptors) {
        Fail("the broker had " + std::to_string(begin->descriptors) + " descriptors open when serving began and " +
             std::to_string(end->descriptors) + " at the end");
    }
    // Without both readings there is no growth to compute.
    if (!checkpoint || !end) return;
    const long rss_growth = end->rss_kib - checkpoint->rss_kib;
    const long hwm_growth = end->hwm_kib - checkpoint->hwm_kib;
    // Growth equal to the limit passes: with 4096 allowed, 20000 to 24096 KiB is accepted and
    // 24097 is not. VmHWM is a high-water mark, so it shows a spike that VmRSS has already come
    // down from.
    if (rss_growth > options_.rss_growth_kib || hwm_growth > options_.rss_growth_kib) {
        Fail("the broker's memory grew after warm-up: VmRSS by " + std::to_string(rss_growth) + " KiB, VmHWM by " +
             std::to_string(hwm_growth) + " KiB (allowed " + std::to_string(options_.rss_growth_kib) + " KiB)");
    }
}

void SoakRun::Run() {
    broker_.emplace(setup_, "soak", std::vector<std::string>{}, stderr_path_);
    const Clock::time_point start = Clock::now();
    // A tenth of the run, but at most 1000 and at least the fixed requests: a count of 10000 gives
    // 1000, 500 gives 50, and 10 gives 4. With a count below 4 the checkpoint is not reached.
    const std::uint32_t checkpoint = std::max(RequestMix::kWarmUp, std::min<std::uint32_t>(1000, options_.count / 10));
    bool usable = true;
    for (std::uint32_t index = 0; index < options_.count && usable; ++index) {
        // Tested between requests, so an exchange under way is finished first and the run can
        // exceed the limit by the time that takes.
        if (options_.time_limit && Clock::now() - start >= *options_.time_limit) {
            report_.stopped_by_time = true;
            break;
        }
        const SoakRequest request = mix_.Make(index);
        usable = Exchange(request, index);
        // Counted even when the exchange failed, so the totals include the request that broke the
        // connection.
        ++report_.sent;
        // The enumerator's value is the array index, so a new RequestKind needs a larger per_kind.
        ++report_.per_kind[static_cast<int>(request.kind)];
        if (request.kind == RequestKind::kSignCert) report_.signed_bytes += request.content.size();
        // Figures are read right after a reply, while the broker is idle.
        if (usable && request.ExpectsReply()) {
            if (!report_.serving_began) TakeFigures(report_.serving_began, "when serving began");
            // If request 1000 is one without a reply, the reading waits for the next one that has
            // a reply; hence the number actually used is stored.
            if (!report_.checkpoint && index + 1 >= checkpoint) {
                TakeFigures(report_.checkpoint, "after warm-up");
                report_.checkpoint_request = index + 1;
            }
        }
        if ((index + 1) % 1000 == 0) {
            // Only for the progress line: an unreadable figure prints as -1 and is not recorded as
            // a fault.
            const auto figures = ReadFigures(broker_->Pid());
            std::printf("  %u requests, %.1f s, broker VmRSS %ld KiB, VmHWM %ld KiB, %d descriptors\n", index + 1,
                        std::chrono::duration<double>(Clock::now() - start).count(), figures ? figures->rss_kib : -1,
                        figures ? figures->hwm_kib : -1, figures ? figures->descriptors : -1);
            std::fflush(stdout);
        }
    }
    // Also runs after a lost connection, so that the exit code and the broker's error output still
    // reach the report.
    Finish(usable);
    report_.elapsed = Clock::now() - start;
}

void SoakRun::Finish(bool usable) {
    if (usable) {
        // A last SignCert: its reply means every request before it was served.
        SoakRequest last;
        last.kind = RequestKind::kSignCert;
        last.msg_id = ipc::kSignCertRequest;
        last.content = "the last request";
        last.args.push_back(qs_test::BlobArgument(reinterpret_cast<const std::uint8_t*>(last.content.data()),
                                                  last.content.size()));
        // Numbered as the request after the last one sent. It is not added to sent or per_kind,
        // but Exchange counts its reply and signature, so a clean run of one request reports two
        // replies checked.
        usable = Exchange(last, report_.sent);
        // Taken while the connection is still open, so the descriptor count compares with the one
        // from when serving began.
        if (usable) TakeFigures(report_.end, "at the end");
    }
    if (usable) {
        broker_->Client().ShutdownSending();
        // Reading goes on after the sending side is shut, so a surplus message shows up here in
        // place of the expected close.
        const IpcReply after = broker_->Client().ReadReplyOrEmpty(kReplyDeadline);
        if (after.status != IpcReply::Status::kClosed) {
            Fail("after the last request the broker sent " + DescribeStatus(after.status) +
                 (after.status == IpcReply::Status::kMessage ? " with id " + std::to_string(after.msg_id) : "") +
                 " instead of closing the connection");
        }
    }
    CheckFigures();
    report_.exit_code = broker_->EndParent();
    // An empty optional also compares unequal to 0, so this covers a broker that did not exit as
    // well as one with a nonzero code; the message then tells them apart.
    if (report_.exit_code != 0) {
        Fail(report_.exit_code ? "the broker exited with " + std::to_string(*report_.exit_code) + " after its parent ended"
                               : "the broker did not exit after its parent ended");
    }
    // Read after the broker's parent has ended, so that output from the shutdown is included. Any
    // text at all is a fault, and at most 2000 bytes of it are quoted.
    const std::string errors = Head(stderr_path_, 2000);
    if (!errors.empty()) Fail("the broker wrote to its standard error:\n" + errors);
}

}  // namespace

SoakReport RunSoak(const SoakOptions& options) {
    KeepSanitizerQuarantineSmall();
    SoakReport report;
    // The temporary SoakRun, with its broker and setup, is destroyed at the end of this statement,
    // before the report is returned.
    SoakRun(options, report).Run();
    return report;
}

std::string DescribeReport(const SoakOptions& options, const SoakReport& report) {
    std::ostringstream out;
    out << "quillstroke-soak: " << report.sent << " of " << options.count << " requests in " << report.elapsed.count()
        << " s (seed " << options.seed << ")" << (report.stopped_by_time ? ", stopped by the time limit" : "") << "\n";
    out << "  sent:";
    // The bound must match the length of per_kind and the number of RequestKind values.
    for (int kind = 0; kind < 5; ++kind) {
        out << (kind == 0 ? " " : ", ") << report.per_kind[kind] << " " << KindName(static_cast<RequestKind>(kind));
    }
    // Whole KiB, rounded down: 2047 bytes print as 1.
    out << "; " << report.signed_bytes / 1024 << " KiB signed\n";
    out << "  checked: " << report.replies_checked << " replies, " << report.signatures_verified
        << " signatures verified, " << report.signatures_inspected << " taken apart\n";
    auto figures = [&out](const char* name, const std::optional<BrokerFigures>& f) {
        out << "  broker " << name << ": ";
        if (!f) {
            out << "not read\n";
            return;
        }
        out << "VmRSS " << f->rss_kib << " KiB, VmHWM " << f->hwm_kib << " KiB, " << f->descriptors << " descriptors\n";
    };
    figures("when serving began", report.serving_began);
    // When no checkpoint was taken the number is still 0, so the line reads "after request 0: not
    // read".
    figures(("after request " + std::to_string(report.checkpoint_request)).c_str(), report.checkpoint);
    figures("at the end", report.end);
    if (!report.checkpoint) out << "  memory growth not judged: the run stopped before warm-up ended\n";
    out << "  broker exit code after its parent ended: "
        << (report.exit_code ? std::to_string(*report.exit_code) : std::string("none (still running)")) << "\n";
    for (const std::string& failure : report.failures) out << "FAIL: " << failure << "\n";
    out << (report.Passed() ? "PASS" : "FAILED") << "\n";
    return out.str();
}

}  // namespace soak
