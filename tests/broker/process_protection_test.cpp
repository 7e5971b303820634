// The broker cannot be read by a debugger or through /proc, and writes no
// core file: from its start, before any key is loaded.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/broker/broker_fixture.h"

namespace {

using qs_test::kPromptly;

std::string ProcText(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The user id that /proc/PID/status gives for the process, or -1.
long RealUser(pid_t pid) {
    std::istringstream status(ProcText(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) return std::stol(line.substr(4));
    }
    return -1;
}

TEST_F(BrokerTest, IsNotDumpableAndWritesNoCoreFile) {
    // Run as root, the broker's /proc entries belong to root whatever it
    // does; as another user (nobody), they belong to root only when it is
    // not dumpable.
    const bool as_root = ::geteuid() == 0;
    if (as_root && ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs setpriv (util-linux) to run the broker as another user";
    }
    const uid_t user = as_root ? 65534 : ::geteuid();
    ASSERT_EQ(::mkdir(pipe_dir_.c_str(), 0700), 0);
    if (as_root) {
        ASSERT_EQ(::chown(pipe_dir_.c_str(), user, user), 0);
        ASSERT_EQ(::chmod(root_.Path().c_str(), 0711), 0);  // so that nobody reaches its pipe folder
    }
    std::vector<std::string> argv{qs_test::BrokerBinaryPath(), "--ipc=abc", "--proc=" + std::to_string(parent_.Pid())};
    if (as_root) {
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    qs_test::ChildProcess broker = qs_test::ChildProcess::Spawn(argv, {"QUILLSTROKE_PIPE_DIR=" + pipe_dir_});
    ASSERT_TRUE(qs_test::WaitUntil([&] { return qs_test::PathExists(SocketPath("abc")) || !broker.IsRunning(); }));
    ASSERT_TRUE(broker.IsRunning());
    ASSERT_EQ(RealUser(broker.Pid()), static_cast<long>(user));

    for (const char* entry : {"mem", "environ", "maps"}) {
        struct stat info {};
        ASSERT_EQ(::stat(("/proc/" + std::to_string(broker.Pid()) + "/" + entry).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u) << "/proc/PID/" << entry << " belongs to the broker's user " << info.st_uid;
    }
    const std::string limits = ProcText(broker.Pid(), "limits");
    EXPECT_NE(limits.find("Max core file size        0                    0 "), std::string::npos) << limits;

    parent_.End();
    EXPECT_EQ(broker.WaitExit(kPromptly), 0);
}

}  // namespace
