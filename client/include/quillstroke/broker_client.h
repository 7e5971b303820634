#pragma once
// BrokerClient: what a signing plug-in needs to use the Quillstroke broker.
// The broker is a separate program that the plug-in starts; it serves one
// connection over a local pipe, runs the signing component, makes detached
// PKCS #7 signatures with the user's certificate. The client ends it when it
// is closed or destroyed. A whole signing:
//
//     quillstroke::BrokerClient broker = quillstroke::BrokerClient::Start();  // start and connect
//     quillstroke::SignDataFields details = broker.SignData();  // the user picks a certificate
//     std::vector<std::uint8_t> p7s = broker.SignCert(document_bytes);
//     broker.Close();  // the broker ends, and nothing is left of it
//
// docs/protocol.md ("Signing from your own program") walks through what each
// step does, on the wire and in the broker.
//
// Errors: every operation throws quillstroke::BrokerError (broker_error.h),
// whose kind() tells the cases apart and whose what() is a sentence for a person,
// followed by the broker's own words about the failure when it gave any.
// After kSigningFailed, kNoSignature or kRequestTooLarge, and after a
// well-framed reply with wrong content (a malformed set of SignData fields, a
// SignData reply with a null blob, a SignCert reply that is not DER), the
// connection stays usable; after every other failure of a request the client
// closes it, and further requests throw kNotConnected.
//
// A BrokerClient is used from one thread at a time, except for Cancel.
// Requests block: SignData may wait while the user chooses a certificate, so
// by default no reply time limit applies (a broker that goes away is still
// noticed at once); another thread can Cancel the request.

// First: it stops a compiler that does not read C++20 before anything else.
#include <quillstroke/export.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <quillstroke/broker_error.h>
#include <quillstroke/sign_data_fields.h>

namespace quillstroke {

// The most bytes that one SignCert request can carry: a message may be at
// most 32 MiB, of which 8 words are not the content: the header (4), the
// blob's type word, the end marker, the blob's length word and the trailer.
inline constexpr std::size_t kMaxSignCertBytes = 32 * 1024 * 1024 - 8 * 4;

struct BrokerOptions {
    // The broker program: a path, or a name looked up on PATH.
    std::string program = "quillstroke-broker";
    // The pipe name; empty for a new generated name.
    std::string pipe_name;
    // How long Connect waits for the broker to offer its pipe.
    std::chrono::milliseconds connect_wait{2000};
    // How long a request waits for its reply; zero for no limit.
    std::chrono::milliseconds reply_timeout{0};
    // Keep what the broker writes (its messages and its trace) in a private
    // file of this client's, so that a failure's BrokerError carries the
    // broker's words about it (broker_error.h). Not when QUILLSTROKE_TRACE is
    // set in the broker's environment: whoever set it reads the trace there,
    // and the broker writes its messages where this process does. False: the
    // broker always writes where this process does.
    bool keep_broker_output = true;
    // What Close (and the destructor) does with the broker: false ends it
    // and collects it, so that no process is left of it; true leaves it
    // running, to end when this process ends, as a broker does by itself.
    bool keep_broker_running = false;
    // The broker's environment: this process's own as it is when Launch runs,
    // with these changes. A name with a value sets that variable, a name
    // with std::nullopt removes it; every other variable is inherited:
    //
    //     options.environment["QUILLSTROKE_STORE"] = "/home/jane/signing";
    //     options.environment["QUILLSTROKE_SIGNATURE_FORM"] = "cades-sha256";
    //     options.environment["DISPLAY"] = std::nullopt;  // no dialogs
    //
    // So a plug-in gives its broker settings of its own without changing
    // its process's environment (setenv is unsafe once threads run). A
    // change to QUILLSTROKE_PIPE_DIR, XDG_RUNTIME_DIR or HOME also moves the
    // pipe: the client looks for it where the broker makes it. A name must
    // not be empty nor hold "=" or a NUL, a value no NUL (kStartFailed).
    using Changes = std::map<std::string, std::optional<std::string>>;
    Changes environment;
};

class QUILLSTROKE_API BrokerClient {
public:
    // Starts the broker and connects to it: Launch, then Connect.
    static BrokerClient Start(const BrokerOptions& options = {});

    // Starts the broker program only, without a shell, as `PROGRAM
    // --ipc=NAME --proc=PID` (PID: this process); Connect must follow. For
    // callers that report the two steps separately. The broker gets this
    // process's environment as it is now (QUILLSTROKE_STORE,
    // QUILLSTROKE_TRACE and the rest) with BrokerOptions::environment's
    // changes. Throws kStartFailed.
    static BrokerClient Launch(const BrokerOptions& options = {});

    // Connects to the broker that Launch started, retrying until it offers
    // its pipe, for at most BrokerOptions::connect_wait. Throws kBrokerExited
    // (at once, when the broker ends first) or kConnectFailed; nothing when
    // already connected.
    void Connect();

    BrokerClient(BrokerClient&& other) noexcept;
    BrokerClient& operator=(BrokerClient&& other) noexcept;
    BrokerClient(const BrokerClient&) = delete;
    BrokerClient& operator=(const BrokerClient&) = delete;
    ~BrokerClient();

    // Runs one signing operation in the broker and returns its fields.
    // kSigningFailed when the broker answers that it failed or was cancelled;
    // the error carries the broker's reasons (no certificate in the store, the
    // user cancelled the choice, ...).
    SignDataFields SignData();

    // Signs `bytes` (at most kMaxSignCertBytes) with the certificate that the
    // last SignData chose, and returns the DER signature. kNoSignature when
    // the broker made none: no certificate was chosen, the chosen one is no
    // longer in the store, or signing failed (the broker tells the user why,
    // and the error carries its words).
    std::vector<std::uint8_t> SignCert(std::span<const std::uint8_t> bytes);

    // Closes the connection, then ends the broker and collects it (unless
    // BrokerOptions::keep_broker_running): SIGTERM to the broker and what it
    // started (a dialog it still shows), on which it removes its pipe files
    // and ends; SIGKILL if it has not ended within two seconds. Requests then
    // throw kNotConnected. The destructor does the same.
    void Close();

    // Cancels, from any thread, the request that another thread waits in
    // (SignData or SignCert, or a Connect): the connection is closed at once
    // and that call throws kCancelled, even when the reply came meanwhile;
    // with no call under way, the next one does. Further requests throw
    // kNotConnected. The broker may still be busy (a dialog on screen):
    // Close ends it. The client must stay alive until the call has returned.
    void Cancel() noexcept;

    bool IsConnected() const;
    // The broker's process id.
    int BrokerPid() const;
    // The pipe name that the broker serves.
    const std::string& PipeName() const;

private:
    struct Impl;
    QUILLSTROKE_LOCAL explicit BrokerClient(std::unique_ptr<Impl> impl);
    // The state of a connected client; throws kNotConnected otherwise.
    QUILLSTROKE_LOCAL Impl& ConnectedImpl(std::int32_t request_id);

    std::unique_ptr<Impl> impl_;
};

}  // namespace quillstroke
