// quillstroke-sign: signs files through the Quillstroke broker, the way a
// signing plug-in does, and writes the detached signatures beside them.
//
// It is also the reference for plug-in authors: batch.cpp (Session) and
// sign_document.cpp are the whole conversation with the broker, through
// quillstroke::BrokerClient.
//   1. Start the broker (`quillstroke-broker --ipc=NAME --proc=<our pid>`).
//   2. Connect to its pipe NAME.
//   3. SignData: the broker runs the signing component, which chooses the
//      certificate, and answers with fourteen fields (quillstroke::SignDataFields).
//   4. SignCert with each document's bytes: the broker answers with a DER
//      PKCS #7 detached signature made with that certificate. Several
//      documents are several SignCert requests on the one connection.
//   5. Close the connection; the broker ends when this process ends.
//
// With --pdf, steps 3 and 4 are those of a PDF viewer's signing plug-in
// (docs/signing-a-pdf.md): after SignData it appends a signature field to
// each document (or fills the empty one --field names) whose /Contents
// placeholder has room for field 14's signature size, sends everything but
// the placeholder (the /ByteRange) with SignCert, and writes the signature
// into the placeholder. The broker is set to the signature form that the
// profile asks for (QUILLSTROKE_SIGNATURE_FORM) before it starts
// (signing_plan.cpp).
//
// With a time-stamp authority (--timestamp, QUILLSTROKE_TIMESTAMP_URL), each
// signature that SignCert returned is time-stamped before it is written:
// the broker never goes on the network, this program does.

#include <iostream>
#include <string>

#include "base/result.h"
#include <quillstroke/broker_client.h>
#include "tools/sign/batch.h"
#include "tools/sign/options.h"
#include "tools/sign/sign_document.h"

int main(int argc, char** argv) {
    const base::Result<signtool::Options> options = signtool::ParseOptions(argc, argv);
    if (!options) {
        std::cerr << "quillstroke-sign: " << options.error().text << "\nTry 'quillstroke-sign --help'.\n";
        return signtool::kUsageError;
    }
    if (options->help) {
        signtool::PrintUsage(std::cout);
        return signtool::kSigned;
    }
    if (options->version) {
        std::cout << "quillstroke-sign " << QS_VERSION << "\n";
        return signtool::kSigned;
    }
    try {
        return signtool::SignFiles(*options);
    } catch (const quillstroke::BrokerError& failure) {
        std::cerr << "quillstroke-sign: " << signtool::Advice(failure) << "\n";
        return signtool::kFailed;
    } catch (const std::exception& failure) {
        std::cerr << "quillstroke-sign: unexpected failure: " << failure.what() << "\n";
        return signtool::kFailed;
    }
}
