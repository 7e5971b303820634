// The broker's trace file: created private to the user whatever the umask,
// never written through a symbolic link or into a file that is not a
// regular file of the user's.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/broker/broker_fixture.h"

namespace {

using qs_test::kPromptly;

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TraceFileTest : public BrokerTest {
protected:
    // Starts a broker tracing to `trace`, has a client come and go (which the
    // server thread traces), ends it; its standard error.
    std::string Serve(const std::string& trace) {
        const std::string errors = Under("stderr.log");
        qs_test::ChildProcess broker = qs_test::StartBroker(
            pipe_dir_, {"--ipc=abc", "--proc=" + std::to_string(parent_.Pid())}, {"QUILLSTROKE_TRACE=" + trace},
            errors);
        os::PipeHandle client = qs_test::ConnectToBroker(pipe_dir_, "abc");
        EXPECT_TRUE(client.IsValid());
        client.Close();
        EXPECT_TRUE(qs_test::WaitUntil([&] { return !qs_test::PathExists(LockPath("abc")); }));
        parent_.End();
        EXPECT_EQ(broker.WaitExit(kPromptly), 0);
        return Read(errors);
    }

    static constexpr const char* kLoopEnded = "server thread: receive loop ended";
};

TEST_F(TraceFileTest, IsCreatedPrivateUnderAnOpenUmask) {
    const mode_t saved = ::umask(022);
    const std::string trace = Under("trace.log");
    Serve(trace);
    ::umask(saved);
    struct stat info {};
    ASSERT_EQ(::stat(trace.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_NE(Read(trace).find(kLoopEnded), std::string::npos);
}

TEST_F(TraceFileTest, ALinkPlantedAtItsPathIsRefusedAndItsTargetLeftAlone) {
    const std::string target = Under("private.txt");
    std::ofstream(target) << "owner's own\n";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string trace = Under("trace.log");
    ASSERT_EQ(::symlink(target.c_str(), trace.c_str()), 0);
    const std::string errors = Serve(trace);
    EXPECT_EQ(Read(target), "owner's own\n");
    EXPECT_NE(errors.find("the trace file " + trace + " is a symbolic link"), std::string::npos) << errors;
    EXPECT_NE(errors.find("tracing is off"), std::string::npos) << errors;
}

TEST_F(TraceFileTest, OnlyARegularFileOfTheUsersIsWritten) {
    const std::string fifo = Under("trace.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(Serve(fifo).find("is not a regular file of yours"), std::string::npos);

    if (::geteuid() != 0) return;  // only root can give a file to another user
    const std::string foreign = Under("foreign.log");
    std::ofstream(foreign) << "";
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    parent_ = qs_test::FakeParent();
    EXPECT_NE(Serve(foreign).find("is not a regular file of yours"), std::string::npos);
    EXPECT_EQ(Read(foreign), "");
}

}  // namespace
