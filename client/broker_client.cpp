#include <quillstroke/broker_client.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "base/result.h"
#include "base/text.h"
#include "client/broker_environment.h"
#include "client/broker_output.h"
#include "client/broker_process.h"
#include "ipc/decoded_msg.h"
#include "ipc/decoder.h"
#include "ipc/encoder.h"
#include "ipc/message_ids.h"
#include "ipc/message_io.h"
#include "ipc/pipe_transport.h"
#include "ipc/result_codes.h"
#include "ipc/value.h"
#include "ipc/wire_format.h"
#include "os/local_pipe.h"
#include "os/pipe_dir.h"

namespace quillstroke {

using ipc::ByteString;
using ipc::DecodedMsg;
using ipc::Decoder;
using ipc::Encoder;
using ipc::kOk;
using ipc::kSignCertRequest;
using ipc::kSignDataRequest;
using ipc::ReadResult;
using ipc::Value;
using ipc::ValueType;
using detail::BrokerOutputFile;
using detail::BrokerProcess;
using detail::BrokerWords;

static_assert(kMaxSignCertBytes == (ipc::kMaxTotalWords - 8) * ipc::kWordBytes,
              "one SignCert request is the largest message with one blob");

namespace {

using Clock = std::chrono::steady_clock;

// The first byte of a DER SEQUENCE, which every PKCS #7 message is.
constexpr std::uint8_t kDerSequence = 0x30;

const char* RequestName(std::int32_t request_id) {
    return request_id == kSignDataRequest ? "SignData" : "SignCert";
}

std::string TypeName(ValueType type) {
    switch (type) {
        case ValueType::String: return "text";
        case ValueType::WString: return "wide text";
        case ValueType::Blob: return "blob";
        case ValueType::NullBlob: return "null blob";
        case ValueType::NullString: return "null text";
        case ValueType::NullWString: return "null wide text";
        default: return "number (type " + std::to_string(static_cast<int>(type)) + ")";
    }
}

std::string Milliseconds(std::chrono::milliseconds wait) { return std::to_string(wait.count()) + " ms"; }

// The most trace lines a failure carries: the last ones, nearest the failure.
constexpr std::size_t kMaxReasons = 12;

// How long Close lets the broker end by itself on SIGTERM (it takes
// milliseconds) before it is killed.
constexpr std::chrono::milliseconds kEndGrace{2000};

}  // namespace

struct BrokerClient::Impl {
    BrokerOptions options;
    std::string pipe_name;
    // Where the broker makes its pipe, the pipe's path there, and why the
    // directory is not the usual one (empty when it is).
    std::string pipe_dir;
    std::string pipe_path;
    std::string pipe_dir_note;
    BrokerProcess process;
    // What the broker writes, when this client keeps it; `mark` is where the
    // current request's lines begin.
    std::optional<BrokerOutputFile> output;
    std::uint64_t mark = 0;
    PipeTransport transport;
    // The last reply, and the decoder that fills it from what the transport
    // receives; a new one for each connection, so no bytes of a closed one
    // are left over.
    DecodedMsg reply;
    std::optional<Decoder> decoder;

    // Set by Cancel, from any thread. The connection's descriptor is shut
    // down by Cancel and closed by this client's own thread: the lock keeps
    // Cancel from shutting down a descriptor that has been closed meanwhile
    // (its number may name another file by then).
    std::atomic<bool> cancelled{false};
    std::mutex connection_lock;

    bool Connected() const { return transport.IsOpen(); }

    // Takes the connection; false (and `pipe` closed) when Cancel came first.
    bool Attach(os::PipeHandle pipe) {
        const std::lock_guard<std::mutex> hold(connection_lock);
        if (cancelled) return false;
        transport.Attach(std::move(pipe));
        reply.Clear();
        decoder.emplace(&reply);
        decoder->AcceptEmptyMessage(true);
        return true;
    }

    void Disconnect() noexcept {
        const std::lock_guard<std::mutex> hold(connection_lock);
        transport.Close();
        decoder.reset();
    }

    void Cancel() noexcept {
        const std::lock_guard<std::mutex> hold(connection_lock);
        cancelled = true;
        // Wakes a receive (end of stream) and a send (broken pipe) that
        // another thread waits in; the descriptor stays that thread's to close.
        if (transport.IsOpen()) ::shutdown(transport.Descriptor(), SHUT_RDWR);
    }

    // A call under way, or begun, after Cancel: it ends here, whatever the
    // broker answered, and the connection is closed.
    void ThrowIfCancelled(const std::string& call) {
        if (!cancelled) return;
        Disconnect();
        throw BrokerError(BrokerErrorKind::kCancelled,
                          call + " was cancelled (BrokerClient::Cancel): the connection to the broker is closed");
    }

    // How to see the broker's own words, when this client does not keep them.
    std::string TraceAdvice() const {
        return output ? std::string() : " (set QUILLSTROKE_TRACE=stderr to see the broker's diagnostics)";
    }

    // The broker's words since `mark`, sorted; the last reasons only.
    BrokerWords WordsSince(std::uint64_t from) const {
        if (!output) return {};
        BrokerWords words = detail::SortBrokerLines(output->LinesFrom(from));
        if (words.reasons.size() > kMaxReasons) {
            words.reasons.erase(words.reasons.begin(),
                                words.reasons.end() - static_cast<std::ptrdiff_t>(kMaxReasons));
        }
        return words;
    }

    // Closes the connection when the failure leaves it in an unknown state.
    // The error carries what the broker wrote during the request. A failure
    // that Cancel caused is a cancellation.
    [[noreturn]] void Fail(std::int32_t request_id, BrokerErrorKind kind, const std::string& message,
                           bool disconnect) {
        ThrowIfCancelled(std::string("the ") + RequestName(request_id) + " request");
        if (disconnect) Disconnect();
        BrokerWords words = WordsSince(mark);
        throw BrokerError(kind, message, std::move(words.messages), std::move(words.reasons));
    }

    // Sends message `request_id` with one blob holding `bytes` (empty for a
    // blob of no bytes, never a null blob), encoded straight from the
    // caller's bytes: the block written is the one Channel::Send writes.
    void SendBlob(std::int32_t request_id, std::span<const std::uint8_t> bytes) {
        const std::string_view blob(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        Encoder encoder;
        std::span<const std::uint8_t> block;
        const std::int32_t encoded = ipc::EncodeMessage(
            encoder, request_id, 1,
            [blob](Encoder& to, std::int32_t) {
                return to.WriteString(blob, static_cast<std::int32_t>(ValueType::Blob));
            },
            block);
        if (encoded != kOk || transport.Send(block.data(), static_cast<std::uint32_t>(block.size())) != kOk) {
            Fail(request_id, BrokerErrorKind::kConnectionClosed,
                 std::string("cannot send the ") + RequestName(request_id) +
                     " request: the broker has closed the connection (it may have ended)" + TraceAdvice(),
                 true);
        }
    }

    // Waits until the connection has bytes to read, or the deadline passes.
    void WaitReadable(std::int32_t request_id, Clock::time_point deadline) {
        if (options.reply_timeout.count() <= 0) return;  // the read itself blocks
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd watch{transport.Descriptor(), POLLIN, 0};
            const auto wait = std::min<std::chrono::milliseconds::rep>(left.count(), std::numeric_limits<int>::max());
            const int ready = wait > 0 ? ::poll(&watch, 1, static_cast<int>(wait)) : 0;
            if (ready > 0) return;
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) {
                Fail(request_id, BrokerErrorKind::kConnectionClosed,
                     std::string("cannot wait for the broker's answer: ") + std::strerror(errno), true);
            }
            Fail(request_id, BrokerErrorKind::kTimeout,
                 std::string("the broker did not answer the ") + RequestName(request_id) + " request within " +
                     Milliseconds(options.reply_timeout),
                 true);
        }
    }

    [[noreturn]] void NotAMessage(std::int32_t request_id) {
        Fail(request_id, BrokerErrorKind::kInvalidReply,
             std::string("the broker's answer to the ") + RequestName(request_id) +
                 " request is not a valid message; is the program a Quillstroke broker?",
             true);
    }

    // Reads one whole message into `reply` and checks that it answers
    // `request_id`. The decoder also takes a message without values, which
    // the broker sends as its "nothing was done" reply; bytes that follow the
    // message stay buffered in it for the next reply.
    void ReadReply(std::int32_t request_id) {
        const Clock::time_point deadline = Clock::now() + options.reply_timeout;
        reply.Clear();
        decoder->Reset();
        const ReadResult read = ipc::ReadMessage(*decoder, [&](const std::uint8_t*& data, std::uint32_t& size) {
            WaitReadable(request_id, deadline);
            data = transport.Receive(size);
            return data != nullptr;
        });
        if (read == ReadResult::kEndOfStream) {
            Fail(request_id, BrokerErrorKind::kConnectionClosed,
                 std::string("the broker closed the connection before it answered the ") + RequestName(request_id) +
                     " request (it may have ended)" + TraceAdvice(),
                 true);
        }
        if (read == ReadResult::kInvalid) NotAMessage(request_id);
        const std::int32_t id = reply.GetMsgId();
        if (id != request_id + 1) {
            Fail(request_id, BrokerErrorKind::kUnexpectedReply,
                 std::string("the broker answered the ") + RequestName(request_id) + " request with message " +
                     std::to_string(id) + " where message " + std::to_string(request_id + 1) + " was expected",
                 true);
        }
    }

    // The one value of the reply, which must be a blob or a null blob.
    const Value& SingleBlob(std::int32_t request_id) {
        if (reply.GetCount() != 1) {
            Fail(request_id, BrokerErrorKind::kInvalidReply,
                 std::string("the broker's ") + RequestName(request_id) + " reply holds " +
                     std::to_string(reply.GetCount()) + " values where one is expected",
                 true);
        }
        const Value& value = *reply.GetAt(0);
        if (value.GetType() != ValueType::Blob && value.GetType() != ValueType::NullBlob) {
            Fail(request_id, BrokerErrorKind::kInvalidReply,
                 std::string("the broker's ") + RequestName(request_id) + " reply holds a " +
                     TypeName(value.GetType()) + " where a blob is expected",
                 true);
        }
        return value;
    }
};

BrokerClient::BrokerClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BrokerClient::BrokerClient(BrokerClient&& other) noexcept = default;
// The broker this client held is ended as Close ends it.
BrokerClient& BrokerClient::operator=(BrokerClient&& other) noexcept {
    if (this != &other) {
        Close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}
BrokerClient::~BrokerClient() { Close(); }

BrokerClient BrokerClient::Start(const BrokerOptions& options) {
    BrokerClient client = Launch(options);
    client.Connect();
    return client;
}

BrokerClient BrokerClient::Launch(const BrokerOptions& options) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->pipe_name = options.pipe_name.empty() ? base::Utf16ToUtf8(PipePair::GenerateName()) : options.pipe_name;
    base::Result<detail::BrokerEnvironment> environment = detail::BrokerEnvironment::From(options.environment);
    if (!environment) throw BrokerError(BrokerErrorKind::kStartFailed, environment.error().text);
    os::PipeDirectoryChoice dir = environment->SettlePipeDirectory();
    impl->pipe_dir = std::move(dir.path);
    impl->pipe_dir_note = std::move(dir.note);
    // A name the broker would refuse is reported here, in its own words.
    base::Result<std::string> path = os::PipeSocketPath(impl->pipe_dir, impl->pipe_name);
    if (!path) throw BrokerError(BrokerErrorKind::kStartFailed, "cannot start the broker: " + path.error().text);
    impl->pipe_path = std::move(*path);
    // The broker's trace goes to its standard error, which this client keeps.
    if (options.keep_broker_output && !environment->Setting("QUILLSTROKE_TRACE")) {
        impl->output = BrokerOutputFile::Create();
        if (impl->output) environment->Set("QUILLSTROKE_TRACE", "stderr");
    }
    base::Result<BrokerProcess> process =
        BrokerProcess::Spawn(options.program, {"--ipc=" + impl->pipe_name, "--proc=" + std::to_string(::getpid())},
                             environment->Entries(), impl->output ? impl->output->Descriptor() : -1);
    if (!process) throw BrokerError(BrokerErrorKind::kStartFailed, process.error().text);
    impl->process = std::move(*process);
    return BrokerClient(std::move(impl));
}

void BrokerClient::Connect() {
    if (!impl_) throw BrokerError(BrokerErrorKind::kNotConnected, "cannot connect: this client holds no broker");
    Impl& impl = *impl_;
    if (impl.Connected()) return;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + impl.options.connect_wait;
    std::string last_error;
    for (;;) {
        impl.ThrowIfCancelled("connecting to the broker");
        if (const std::optional<int> status = impl.process.PollExit()) {
            // All it wrote is about why it ended; without its words, what
            // reaching its pipe last gave.
            std::vector<std::string> said =
                impl.output ? impl.output->LinesFrom(0, kMaxReasons) : std::vector<std::string>();
            std::string message = "the broker ended " + BrokerProcess::DescribeExit(*status) +
                                  " before it offered its pipe \"" + impl.pipe_name + "\"";
            if (!said.empty()) {
                message += "; it said:";
            } else {
                if (!last_error.empty()) message += " (" + last_error + ")";
                message += "; run it with QUILLSTROKE_TRACE=stderr set to see why it could not start";
            }
            throw BrokerError(BrokerErrorKind::kBrokerExited, message, {}, std::move(said));
        }
        // The directory is checked at each try, as the broker may still be
        // making it; one that is not private to this user is never used.
        if (const base::Result<void, os::PipeDirFailure> dir = os::PreparePipeDirectory(impl.pipe_dir, false); !dir) {
            last_error = dir.error().text;
        } else {
            base::Result<os::PipeHandle> pipe =
                os::PipeHandle::ConnectPath(impl.pipe_path, false, std::chrono::milliseconds{0});
            if (pipe) {
                // Attach refuses only a client cancelled meanwhile.
                if (impl.Attach(std::move(*pipe))) return;
                impl.ThrowIfCancelled("connecting to the broker");
            } else {
                last_error = pipe.error().text;
            }
        }
        if (!impl.pipe_dir_note.empty()) last_error += " (" + impl.pipe_dir_note + ")";
        if (Clock::now() >= deadline) {
            BrokerWords words = impl.WordsSince(0);
            throw BrokerError(BrokerErrorKind::kConnectFailed,
                              "the broker did not offer its pipe \"" + impl.pipe_name + "\" within " +
                                  Milliseconds(impl.options.connect_wait) + ": " + last_error,
                              std::move(words.messages), std::move(words.reasons));
        }
        std::this_thread::sleep_for(os::ConnectRetryPause(Clock::now() - start));
    }
}

BrokerClient::Impl& BrokerClient::ConnectedImpl(std::int32_t request_id) {
    if (!impl_ || !impl_->Connected()) {
        throw BrokerError(BrokerErrorKind::kNotConnected,
                          std::string("cannot send the ") + RequestName(request_id) +
                              " request: the client is not connected to a broker (connect first; after a failed "
                              "request, start a new client)");
    }
    return *impl_;
}

SignDataFields BrokerClient::SignData() {
    Impl& impl = ConnectedImpl(kSignDataRequest);
    impl.ThrowIfCancelled("the SignData request");
    impl.mark = impl.output ? impl.output->End() : 0;
    // The broker does not read the request's blob; an empty one will do.
    impl.SendBlob(kSignDataRequest, {});
    impl.ReadReply(kSignDataRequest);
    impl.ThrowIfCancelled("the SignData request");
    if (impl.reply.GetCount() == 0) {
        impl.Fail(kSignDataRequest, BrokerErrorKind::kSigningFailed,
                  "the signing operation failed or was cancelled: the broker answered that nothing was done" +
                      impl.TraceAdvice(),
                  false);
    }
    const Value& value = impl.SingleBlob(kSignDataRequest);
    if (value.GetType() == ValueType::NullBlob) {
        throw BrokerError(BrokerErrorKind::kInvalidReply,
                          "the broker's SignData reply holds no text: it could not encode the signing details");
    }
    return ParseSignDataFields(value.Str());
}

std::vector<std::uint8_t> BrokerClient::SignCert(std::span<const std::uint8_t> bytes) {
    Impl& impl = ConnectedImpl(kSignCertRequest);
    if (bytes.size() > kMaxSignCertBytes) {
        throw BrokerError(BrokerErrorKind::kRequestTooLarge,
                          "cannot sign " + std::to_string(bytes.size()) + " bytes: one request carries at most " +
                              std::to_string(kMaxSignCertBytes) + " bytes (32 MiB)");
    }
    impl.ThrowIfCancelled("the SignCert request");
    impl.mark = impl.output ? impl.output->End() : 0;
    impl.SendBlob(kSignCertRequest, bytes);
    impl.ReadReply(kSignCertRequest);
    impl.ThrowIfCancelled("the SignCert request");
    const Value& value = impl.SingleBlob(kSignCertRequest);
    if (value.GetType() == ValueType::NullBlob) {
        impl.Fail(kSignCertRequest, BrokerErrorKind::kNoSignature,
                  "no signature was made: the broker answered that nothing was signed" + impl.TraceAdvice(), false);
    }
    const ByteString& der = value.Str();
    if (der.empty() || static_cast<std::uint8_t>(der[0]) != kDerSequence) {
        throw BrokerError(BrokerErrorKind::kInvalidReply, "the broker's SignCert reply holds " +
                                                              std::to_string(der.size()) +
                                                              " bytes that are not a DER-encoded signature");
    }
    return std::vector<std::uint8_t>(der.begin(), der.end());
}

void BrokerClient::Close() {
    if (!impl_) return;
    impl_->Disconnect();
    if (!impl_->options.keep_broker_running) impl_->process.End(kEndGrace);
}

void BrokerClient::Cancel() noexcept {
    if (impl_) impl_->Cancel();
}

bool BrokerClient::IsConnected() const { return impl_ && impl_->Connected(); }

int BrokerClient::BrokerPid() const { return impl_ ? impl_->process.Pid() : -1; }

const std::string& BrokerClient::PipeName() const {
    static const std::string kNone;
    return impl_ ? impl_->pipe_name : kNone;
}

}  // namespace quillstroke
