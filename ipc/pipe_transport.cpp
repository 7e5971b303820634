/*
 * Moves bytes over one pipe handle and builds connected pairs of handles under generated names.
 * Send and Receive go through Write and Read, which pass straight to the handle. PipePair runs its
 * whole sequence on the calling thread: name, server end, client end, accept.
 */
#include "ipc/pipe_transport.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "base/text.h"

namespace {

std::atomic<std::uint32_t> g_pipe_counter{0};

// Milliseconds since an arbitrary start, wrapping at 32 bits like a tick count.
std::uint32_t TickCount() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

PipeTransport::PipeTransport() = default;

PipeTransport::~PipeTransport() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    Close();
}

bool PipeTransport::OpenServer(os::PipeHandle pipe, bool connect) {
    pipe_ = std::move(pipe);
    if (!connect) return true;
    return pipe_.Accept();
}

bool PipeTransport::IsOpen() const { return pipe_.IsValid(); }

int PipeTransport::Descriptor() const { return pipe_.Descriptor(); }

int PipeTransport::Send(const void* bytes, std::uint32_t length) { return Write(bytes, length) ? 0 : kSendFailed; }

const std::uint8_t* PipeTransport::Receive(std::uint32_t& length) {
    // Resizes only on the first call; later calls reuse the same storage and overwrite the bytes
    // returned before.
    if (buffer_.size() < kReceiveSize) buffer_.resize(kReceiveSize);
    // Read replaces this with the byte count, so the room must be set again before every read.
    length = kReceiveSize;
    if (!Read(buffer_.data(), length)) return nullptr;
    return buffer_.data();
}

bool PipeTransport::Write(const void* bytes, std::uint32_t length) { return pipe_.WriteAll(bytes, length); }

bool PipeTransport::Read(void* buffer, std::uint32_t& length) { return pipe_.ReadSome(buffer, length); }

bool PipeTransport::Attach(os::PipeHandle pipe) {
    pipe_ = std::move(pipe);
    return true;
}

void PipeTransport::Close() { pipe_.Close(); }

os::PipeHandle PipeTransport::CreateServerPipe(const std::u16string& name) {
    return os::PipeHandle::CreateServer(base::Utf16ToUtf8(name)).value_or(os::PipeHandle());
}

os::PipeHandle PipeTransport::OpenClientPipe(const std::u16string& name, bool inheritable,
                                                   bool /*allow_impersonation*/) {
    return os::PipeHandle::Connect(base::Utf16ToUtf8(name), inheritable).value_or(os::PipeHandle());
}

std::u16string PipePair::GenerateName() {
    const std::uint32_t number = g_pipe_counter.fetch_add(1) + 1;
    // The longest name is 3 + 8 + 1 + 8 + 1 + 8 = 29 characters plus the terminator, so 40 is
    // enough.
    char name[40];
    std::snprintf(name, sizeof name, "ko.%x.%x.%x", static_cast<unsigned>(::getpid()), TickCount(), number);
    return base::Utf8ToUtf16(name);
}

PipePair::PipePair(bool inheritable_client) {
    const std::u16string name = GenerateName();
    os::PipeHandle server_end = PipeTransport::CreateServerPipe(name);
    if (!server_end) return;
    os::PipeHandle client_end = PipeTransport::OpenClientPipe(name, inheritable_client, false);
    if (!client_end) return;  // the server end closes with its handle
    // The client must connect first: with both ends on one thread, an earlier Accept would wait
    // for a client that could never come. The members are filled only after this succeeds, so each
    // early return leaves both empty.
    if (!server_end.Accept()) return;
    server = std::move(server_end);
    client = std::move(client_end);
}
