#include "tools/sign/batch.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include <quillstroke/broker_client.h>
#include "base/text.h"
#include "certstore/signature_form.h"
#include "tools/sign/diagnosis.h"
#include "tools/sign/files.h"
#include "tools/sign/interruption.h"
#include "tools/sign/list_fields.h"
#include "tools/sign/locate_broker.h"
#include "tools/sign/progress.h"
#include "tools/sign/report.h"
#include "tools/sign/sign_document.h"
#include "tools/sign/signing_plan.h"

namespace signtool {
namespace {

int Fail(const std::string& message) {
    std::cerr << "quillstroke-sign: " << message << "\n";
    return kFailed;
}

// Why the chosen certificate cannot sign, with its name and dates when the
// store tells them.
std::string NotValidNow(const std::string& thumbprint) {
    const std::optional<StoredCertificate> cert = FindStoredCertificate(thumbprint);
    std::string what = "the chosen certificate " + base::Printable(thumbprint);
    if (!cert) return what + " is expired or not yet valid";
    what = "the chosen certificate “" + base::Printable(cert->name) + "” (" + thumbprint + ", " +
           base::Printable(cert->origin) +
           ")";
    return what + (cert->validity < 0 ? " is not valid yet: its period begins " + cert->not_before
                                      : " has expired: its period ended " + cert->not_after);
}

// Every output can be written, and no two files share one. Each problem is
// written to standard error; false when there was any.
bool CheckOutputs(const Options& options) {
    bool fine = true;
    std::map<std::string, std::string> taken;  // output -> the file that goes there
    for (const std::string& file : options.files) {
        const std::string output = OutputFor(options, file);
        if (const auto [at, fresh] = taken.emplace(output, file); !fresh) {
            fine = false;
            Fail(at->second == file ? file + " is named twice: sign each file once"
                                    : at->second + " and " + file + " would both be signed into " + output +
                                          ": sign them into different folders");
            continue;
        }
        if (const base::Result<void> path =
                CheckSignaturePath(file, output, options.force, options.pdf ? "the signed PDF" : "the signature");
            !path) {
            fine = false;
            Fail(path.error().text);
        }
    }
    if (!fine && options.files.size() > 1) Fail("nothing was signed");
    return fine;
}

std::size_t TerminalColumns() {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The broker of the run, started when the first file is ready to be signed
// and asked its one SignData then.
class Session {
public:
    Session(const Options& options, const Plan& plan) : options_(options), plan_(plan) {}

    // Ready to sign, or why the run must stop.
    base::Result<void> Ready() {
        if (fields_) return {};
        const auto say = [&](const std::string& line) {
            if (!options_.quiet) std::cout << line << std::endl;
        };
        try {
            quillstroke::BrokerOptions broker_options;
            // The broker writes its trace to our standard error.
            if (options_.trace) broker_options.environment["QUILLSTROKE_TRACE"] = "stderr";
            // The sample component takes the certificate named here, desktop or not.
            if (!options_.cert.empty()) broker_options.environment["QUILLSTROKE_SIGNER_CERT"] = options_.cert;
            // A PDF's profile decides the form of its signatures: set for the
            // broker started here, not for this process.
            if (plan_.broker_form) broker_options.environment[certstore::kSignatureFormSetting] = *plan_.broker_form;
            broker_options.program = LocateBroker(options_.broker);
            say("Starting the broker (" + broker_options.program + ")...");
            broker_.emplace(quillstroke::BrokerClient::Launch(broker_options));
            say("Connecting...");
            broker_->Connect();
            say("Running the signing operation...");
            quillstroke::SignDataFields fields = broker_->SignData();
            if (!options_.quiet) {
                std::cout << "The signing operation chose:\n";
                PrintSignDataFields(std::cout, fields);
            }
            if (fields.thumbprint.empty()) {
                return base::Fail("the signing component chose no certificate, so there is nothing to sign with.\n  " +
                                  ExplainSigningFailure());
            }
            if (fields.cert_time_invalid) {
                return base::Fail(NotValidNow(fields.thumbprint) +
                                  ", so a signature made with it would not be accepted.\n"
                                  "  Choose another one with --cert THUMBPRINT (`quillstroke-store list` shows "
                                  "them), or create a new one with `quillstroke-store create-test-cert`.");
            }
            fields_ = std::move(fields);
        } catch (const quillstroke::BrokerError& error) {
            return base::Fail(Advice(error));
        }
        return {};
    }

    bool IsReady() const { return fields_.has_value(); }
    quillstroke::BrokerClient& Broker() { return *broker_; }
    const quillstroke::SignDataFields& Fields() const { return *fields_; }
    void Close() {
        if (broker_) broker_->Close();
    }

private:
    const Options& options_;
    const Plan& plan_;
    std::optional<quillstroke::BrokerClient> broker_;
    std::optional<quillstroke::SignDataFields> fields_;
};

// One file alone: the steps are told as they happen, and a failure is the
// program's.
int SignOne(const Options& options, const Plan& plan, const std::string& file) {
    const auto say = [&](const std::string& line) {
        if (!options.quiet) std::cout << line << std::endl;
    };
    base::Result<LoadedDocument> document = LoadDocument(options, file);
    if (!document) return Fail(document.error().text);
    if (!document->warning.empty()) std::cerr << "quillstroke-sign: warning: " << document->warning << "\n";
    Session session(options, plan);
    if (const base::Result<void> ready = session.Ready(); !ready) return Fail(ready.error().text);
    const auto done = SignDocument(options, plan, *document, session.Fields(), session.Broker(), say);
    session.Close();
    if (!done) return Fail(done.error().text);
    return kSigned;
}

}  // namespace

int SignFiles(const Options& options) {
    if (options.list_fields) return ListFields(options);
    // Everything that can be checked before the broker starts is checked first:
    // the outputs, then the settings that every document follows.
    if (!CheckOutputs(options)) return kFailed;
    const base::Result<Plan> plan = MakePlan(options);
    if (!plan) return Fail(plan.error().text);
    if (!options.quiet) std::cout << "Signing as " << plan->description << "." << std::endl;
    CatchInterruption();
    if (options.files.size() == 1) return SignOne(options, *plan, options.files.front());

    BatchProgress progress(options.files.size(), std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1, options.quiet,
                           TerminalColumns());
    Session session(options, *plan);
    const auto silent = [](const std::string&) {};
    bool stopped = false;
    for (const std::string& file : options.files) {
        if (StopRequested()) {
            progress.Stopped("interrupted (Ctrl-C)");
            stopped = true;
            break;
        }
        progress.Starting(file);
        base::Result<LoadedDocument> document = LoadDocument(options, file);
        if (!document) {
            progress.Failed(file, document.error().text);
            continue;
        }
        if (!document->warning.empty()) progress.Warned(document->warning);
        if (!session.IsReady()) {
            // Starting the broker tells its steps on lines of their own.
            progress.ClearLine();
            if (const base::Result<void> ready = session.Ready(); !ready) {
                progress.Stopped(ready.error().text);
                stopped = true;
                break;
            }
            progress.Starting(file);
        }
        const auto done = SignDocument(options, *plan, *document, session.Fields(), session.Broker(), silent);
        if (done) {
            progress.Signed(file, document->output);
        } else if (done.error().stop) {
            progress.Stopped(done.error().text);
            stopped = true;
            break;
        } else {
            progress.Failed(file, done.error().text);
        }
    }
    session.Close();
    progress.Finish();
    if (stopped && StopRequested()) return kInterrupted;
    return progress.SignedCount() == options.files.size() ? kSigned : kFailed;
}

}  // namespace signtool
