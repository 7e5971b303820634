#pragma once
// The real broker ready to sign: a temporary store with one RSA-2048
// certificate, the sample component registered in the build tree choosing
// that certificate, and a broker started for a fake parent of its own with a
// protocol client connected to it. Soak runs, benchmarks and reliability
// tests drive the broker through this.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/cert_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/env_override.h"
#include "tests/support/ipc_test_client.h"

namespace qs_test {

class SigningSetup {
public:
    // Makes the certificate (throws std::runtime_error when it cannot).
    SigningSetup();
    SigningSetup(const SigningSetup&) = delete;
    SigningSetup& operator=(const SigningSetup&) = delete;

    // The certificate's thumbprint: what SignData reports and SignCert signs with.
    const std::string& Thumbprint() const { return thumbprint_; }
    // The store entry: the certificate and its key, as PEM.
    std::string CertificatePath() const { return store_.EntryPath(kEntry); }
    // The pipe directory that brokers of this setup use.
    std::string PipeDir() const { return Join("pipes"); }
    // A path in the setup's private folder, for traces and logs.
    std::string Join(const std::string& name) const { return (root_.Path() / name).string(); }

    // NAME=value entries that make a broker sign with the certificate: its
    // store, the sample component, the component's choice and settings, and
    // no graphical session (notices go to standard error).
    std::vector<std::string> BrokerEnvironment() const;

private:
    static constexpr const char* kEntry = "signer.pem";
    qs_test::TempFolder root_;
    qs_test::TempStore store_;
    std::string thumbprint_;
};

class SigningBroker {
public:
    // Starts the broker serving `name` with the setup's environment, to which
    // `env` adds or replaces entries, and connects to it. Its standard error
    // goes to `stderr_path` when one is given. Throws std::runtime_error when
    // it cannot be reached.
    SigningBroker(const SigningSetup& setup, const std::string& name, const std::vector<std::string>& env = {},
                  const std::string& stderr_path = {});
    SigningBroker(const SigningBroker&) = delete;
    SigningBroker& operator=(const SigningBroker&) = delete;

    IpcTestClient& Client() { return *client_; }
    pid_t Pid() const { return broker_.Pid(); }
    ChildProcess& Process() { return broker_; }

    // Ends the fake parent, after which the broker must end too: its exit
    // code, or nothing when it is still running after kPromptly.
    std::optional<int> EndParent();

private:
    FakeParent parent_;
    ChildProcess broker_;
    std::optional<IpcTestClient> client_;
};

// The request and reply values of the two services.
ipc::Value SignDataArgument();
ipc::Value BlobArgument(const std::uint8_t* bytes, std::size_t size);
// The bytes of a reply that holds exactly one Blob; nothing otherwise.
std::optional<std::string> ReplyBlob(const IpcReply& reply);

}  // namespace qs_test
