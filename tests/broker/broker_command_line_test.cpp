// The broker's command line, given the way a plug-in gives it: argv words
// that the broker joins with single blanks.
#include <optional>
#include <string>
#include <vector>

#include "tests/broker/broker_fixture.h"

namespace {

struct CommandLineCase {
    const char* label;
    std::vector<std::string> args;
    // The pipe the broker must serve, or nothing when it must exit with 1.
    std::optional<std::string> served;
};

const CommandLineCase kCases[] = {
    {"plain", {"--ipc=abc", "--proc={PID}"}, "abc"},
    {"blank inside the name", {"--ipc=a", "b", "--proc={PID}"}, "a b"},
    {"text after the id", {"--ipc=abc", "--proc={PID}", "--verbose", "x"}, "abc"},
    {"blank before the id", {"--ipc=abc", "--proc=", "{PID}"}, "abc"},
    {"letters right after the id", {"--ipc=abc", "--proc={PID}xyz"}, "abc"},
    {"empty name", {"--ipc=", "--proc={PID}"}, std::nullopt},
    {"switches in the wrong order", {"--proc={PID}", "--ipc=abc"}, std::nullopt},
    {"no --proc", {"--ipc=abc"}, std::nullopt},
    {"no blank before --ipc", {"x--ipc=abc", "--proc={PID}"}, std::nullopt},
    {"tab before --ipc", {"\t--ipc=abc", "--proc={PID}"}, std::nullopt},
    {"tab before --proc", {"--ipc=abc\t--proc={PID}"}, std::nullopt},
    {"capital --IPC", {"--IPC=abc", "--proc={PID}"}, std::nullopt},
    {"capital --Proc", {"--ipc=abc", "--Proc={PID}"}, std::nullopt},
    {"id without digits", {"--ipc=abc", "--proc=parent"}, std::nullopt},
    {"id 0", {"--ipc=abc", "--proc=0"}, std::nullopt},
    {"negative id", {"--ipc=abc", "--proc=-{PID}"}, std::nullopt},
    {"no such process", {"--ipc=abc", "--proc=2147483647"}, std::nullopt},
};

TEST_F(BrokerTest, CommandLineTable) {
    for (const CommandLineCase& c : kCases) {
        SCOPED_TRACE(c.label);
        qs_test::TempFolder case_root;
        pipe_dir_ = (case_root.Path() / "pipes").string();
        parent_ = qs_test::FakeParent();
        qs_test::ChildProcess broker = Start(c.args);
        if (!c.served) {
            EXPECT_EQ(broker.WaitExit(qs_test::kPromptly), 1);
            EXPECT_EQ(qs_test::DirectoryEntries(pipe_dir_), std::vector<std::string>{});
            continue;
        }
        os::PipeHandle client = qs_test::ConnectToBroker(pipe_dir_, *c.served);
        EXPECT_TRUE(client.IsValid()) << "nothing serves \"" << *c.served << "\"";
        // The id was read right: the broker ends, with 0, when that process ends.
        EXPECT_TRUE(broker.IsRunning());
        parent_.End();
        EXPECT_EQ(broker.WaitExit(qs_test::kPromptly), 0);
    }
}

}  // namespace
