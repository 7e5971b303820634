// qs_fake_broker: stands in for the broker in tests of the client's failure
// handling. It is started like the real one, `qs_fake_broker --ipc=NAME
// --proc=PID`, serves the pipe NAME, and answers each request as the
// environment variable QS_FAKE_BROKER says:
//   exit-at-once   exits with code 3 before offering its pipe
//   no-pipe        never offers its pipe (ends with its parent)
//   stubborn       never offers its pipe and ignores SIGTERM
//   close          closes the connection on the first request
//   silent         never answers
//   garbage        answers with bytes that are not a message
//   wrong-id       answers with message 7 holding one blob
//   two-values     answers with two blobs
//   text           answers with one String value
//   reply:BYTES    answers with one blob holding BYTES
//   undersized     answers SignData with fourteen fields announcing an 8-byte
//                  signature, and SignCert with a 64-byte one
//   env:A,B        answers SignData with fourteen fields whose sign data
//                  (field 2) is its environment's "A=value;" or "A unset;"
//                  for each name (ASCII values only)
// It ends when the client closes the connection, or with its parent.
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ipc/channel.h"
#include "ipc/msg_handler.h"
#include "ipc/pipe_transport.h"
#include "ipc/value.h"
#include "os/local_pipe.h"

namespace {

constexpr char kFieldsAfterSignData[] =
    "~Jane Doe~Berlin~1~1~0~1~1~Wed Dec 16 10:00:00 2026\n~40~0123456789ABCDEF0123456789ABCDEF01234567~0~80~";
constexpr char kUndersizedFields[] =
    "4~data~Jane Doe~Berlin~1~1~0~1~1~Wed Dec 16 10:00:00 2026\n~40~0123456789ABCDEF0123456789ABCDEF01234567~0~8~";

class FakeReplies : public MessageHandler {
public:
    FakeReplies(std::string mode, PipeTransport* transport) : mode_(std::move(mode)), transport_(transport) {}

    int OnMsg(int msg_id, Channel* channel, ipc::Value**, int) override {
        const int reply_id = msg_id + 1;
        if (mode_ == "close") return 1;
        if (mode_ == "silent") return 0;
        if (mode_ == "garbage") {
            static const char kNoise[] = "this is not a message at all!!";
            return transport_->Send(kNoise, sizeof kNoise - 1) == 0 ? 0 : 1;
        }
        if (mode_ == "text") {
            ipc::Value text("some text");
            return Reply(channel, reply_id, {&text});
        }
        ipc::Value first = Blob("first");
        ipc::Value second = Blob("second");
        if (mode_ == "wrong-id") return Reply(channel, 7, {&first});
        if (mode_ == "two-values") return Reply(channel, reply_id, {&first, &second});
        if (mode_ == "undersized") {
            ipc::Value reply = Blob(msg_id == 0 ? std::string(kUndersizedFields) : std::string(64, '\x30'));
            return Reply(channel, reply_id, {&reply});
        }
        if (mode_.starts_with("env:")) {
            std::string said;
            for (std::size_t start = 4; start <= mode_.size();) {
                const std::size_t end = std::min(mode_.find(',', start), mode_.size());
                const std::string name = mode_.substr(start, end - start);
                const char* value = std::getenv(name.c_str());
                said += value != nullptr ? name + "=" + value + ";" : name + " unset;";
                start = end + 1;
            }
            ipc::Value reply = Blob(std::to_string(said.size()) + "~" + said + kFieldsAfterSignData);
            return Reply(channel, reply_id, {&reply});
        }
        if (mode_.starts_with("reply:")) {
            ipc::Value bytes = Blob(mode_.substr(6));
            return Reply(channel, reply_id, {&bytes});
        }
        return 1;
    }

private:
    static ipc::Value Blob(const std::string& bytes) {
        return ipc::Value(ipc::ByteBuffer{static_cast<std::uint32_t>(bytes.size()),
                                          reinterpret_cast<const std::uint8_t*>(bytes.data())});
    }

    static int Reply(Channel* channel, int id, std::initializer_list<ipc::Value*> values) {
        return channel->Send(id, values.begin(), static_cast<std::int32_t>(values.size())) == 0 ? 0 : 1;
    }

    std::string mode_;
    PipeTransport* transport_;
};

}  // namespace

int main(int argc, char** argv) {
    // Never outlive the test that started this program.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* mode = std::getenv("QS_FAKE_BROKER");
    std::string name;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--ipc=", 6) == 0) name = argv[i] + 6;
    }
    if (mode == nullptr || name.empty()) return 2;
    if (std::strcmp(mode, "exit-at-once") == 0) return 3;
    if (std::strcmp(mode, "no-pipe") == 0 || std::strcmp(mode, "stubborn") == 0) {
        if (std::strcmp(mode, "stubborn") == 0) ::signal(SIGTERM, SIG_IGN);
        for (;;) ::pause();
    }

    os::PipeHandle pipe = os::PipeHandle::CreateServer(name).value_or(os::PipeHandle());
    if (!pipe || !pipe.Accept()) return 4;
    PipeTransport transport;
    transport.Attach(std::move(pipe));
    Channel channel(&transport);
    FakeReplies replies(mode, &transport);
    channel.Run(&replies);
    return 0;
}
