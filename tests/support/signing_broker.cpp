/*
 * Prepares a store with one RSA certificate, starts a broker on it and connects a client. The
 * setup turns its paths and thumbprint into environment entries, which the broker's constructor
 * extends with the caller's before the launch. The setup comes first, since the broker takes both
 * its environment and its pipe folder from it. The free functions build request values and unpack
 * replies.
 */
#include "tests/support/signing_broker.h"

#include <stdexcept>

#include "tests/support/broker_launch.h"

namespace qs_test {

SigningSetup::SigningSetup() {
    thumbprint_ = store_.AddCertificate(kEntry, qs_test::ValidCert(storetool::KeyKind::kRsa));
}

std::vector<std::string> SigningSetup::BrokerEnvironment() const {
    return {
        "QUILLSTROKE_STORE=" + store_.Path(),
        std::string("QUILLSTROKE_COMPONENTS=") + QS_SAMPLE_COMPONENTS_DIR,
        "QUILLSTROKE_SIGNER_CERT=" + thumbprint_,
        // A settings file that does not exist: the component's defaults.
        "QUILLSTROKE_SAMPLE_CONFIG=" + Join("no-sample.conf"),
        "DISPLAY=",
        "WAYLAND_DISPLAY=",
    };
}

SigningBroker::SigningBroker(const SigningSetup& setup, const std::string& name, const std::vector<std::string>& env,
                             const std::string& stderr_path) {
    // The caller's entries come last, so they replace the setup's.
    std::vector<std::string> environment = setup.BrokerEnvironment();
    environment.insert(environment.end(), env.begin(), env.end());
    // parent_ is a member, so it already exists here and its process id can go on the command
    // line.
    broker_ = StartBroker(setup.PipeDir(), {"--ipc=" + name, "--proc=" + std::to_string(parent_.Pid())},
                          environment, stderr_path);
    client_.emplace(ConnectToBroker(setup.PipeDir(), name));
    // Throwing here still destroys the members already built, the broker's process object and the
    // fake parent among them.
    if (!client_->IsConnected()) throw std::runtime_error("cannot connect to the broker serving " + name);
}

std::optional<int> SigningBroker::EndParent() {
    parent_.End();
    return broker_.WaitExit(kPromptly);
}

ipc::Value SignDataArgument() { return ipc::Value(ipc::ByteBuffer{0, nullptr}); }

ipc::Value BlobArgument(const std::uint8_t* bytes, std::size_t size) {
    return ipc::Value(ipc::ByteBuffer{static_cast<std::uint32_t>(size), bytes});
}

std::optional<std::string> ReplyBlob(const IpcReply& reply) {
    // The count is checked before the first value is looked at, so a reply without values is never
    // indexed.
    if (reply.status != IpcReply::Status::kMessage || reply.values.size() != 1 ||
        reply.values[0].GetType() != ipc::ValueType::Blob) {
        return std::nullopt;
    }
    return std::string(std::string_view(reply.values[0].Str()));
}

}  // namespace qs_test
