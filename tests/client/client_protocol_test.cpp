// The client's failures, against a stand-in broker program that misbehaves
// on purpose over a real pipe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <quillstroke/broker_client.h>

#include "tests/support/cert_fixtures.h"
#include "tests/support/env_override.h"
#include "tests/support/proc_status.h"

namespace {

using quillstroke::BrokerClient;
using quillstroke::BrokerErrorKind;

// Starts the client against a program whose misbehaviour is picked by the environment variable
// QS_FAKE_BROKER, and checks the kind and text of the error and whether the connection survives.
// Options sets that variable for the fixture's lifetime, so it must be called before Start or
// Launch, when the broker is given its environment. Pipes live in a temporary folder of the test's
// own. Start is used where a connection is wanted at once, Launch where the test stops before
// connecting or connects by itself.
class ClientProtocolTest : public testing::Test {
protected:
    quillstroke::BrokerOptions Options(const char* mode) {
        // Assigning over a live override would build the new one first and destroy the old one
        // after it, and putting back the old value would undo the new mode.
        mode_.reset();  // the last mode's setting goes before the next one is made
        mode_ = std::make_unique<qs_test::EnvOverride>("QS_FAKE_BROKER", mode);
        quillstroke::BrokerOptions options;
        options.program = QS_FAKE_BROKER_PATH;
        // Generous: only a failing test waits this long.
        options.connect_wait = std::chrono::seconds(15);
        return options;
    }

    // Declared before the override that uses its path: members are built in this order and
    // destroyed in reverse, so the variable does not outlast the folder.
    qs_test::TempFolder pipes_;
    qs_test::EnvOverride pipe_dir_{"QUILLSTROKE_PIPE_DIR", pipes_.Path().c_str()};
    std::unique_ptr<qs_test::EnvOverride> mode_;
};

// Runs `action`, expecting a BrokerError of `kind` whose text holds `says`.
template <class Action>
void ExpectError(Action action, BrokerErrorKind kind, const std::string& says) {
    try {
        action();
        // Only a BrokerError is caught below; an exception of another type leaves this function
        // and fails the test by itself.
        ADD_FAILURE() << "no error; expected one saying: " << says;
    } catch (const quillstroke::BrokerError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
        EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
    }
}

struct BadBroker {
    const char* mode;
    bool sign_cert;  // the request: SignCert, else SignData
    BrokerErrorKind kind;
    const char* says;
    bool stays_connected;
};
// googletest finds this by its name and signature, and prints a failing case as "close SignData"
// instead of as raw bytes.
void PrintTo(const BadBroker& c, std::ostream* out) { *out << c.mode << (c.sign_cert ? " SignCert" : " SignData"); }

class BadBrokers : public ClientProtocolTest, public testing::WithParamInterface<BadBroker> {};

TEST_P(BadBrokers, FailInPlainWordsAndNeverCrash) {
    const BadBroker& c = GetParam();
    BrokerClient client = BrokerClient::Start(Options(c.mode));
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    // SignCert and SignData return different types, and the casts to void give both arms of the
    // conditional the same one.
    ExpectError([&] { c.sign_cert ? (void)client.SignCert(bytes) : (void)client.SignData(); }, c.kind, c.says);
    EXPECT_EQ(client.IsConnected(), c.stays_connected);
    if (!c.stays_connected) {
        // Once the connection is closed, later requests fail at once with an error of their own,
        // and not with the first one repeated.
        ExpectError([&] { client.SignData(); }, BrokerErrorKind::kNotConnected, "not connected");
    }
}

// The connection survives only where the reply is well formed, one blob under the expected id, and
// just its content is bad. SignData is message 0 and its reply message 1, so "wrong-id" sends 7
// where 1 is due. The same "hello" serves twice, since it is neither a signature nor a list of
// fields.
INSTANTIATE_TEST_SUITE_P(
    Client, BadBrokers,
    testing::Values(
        BadBroker{"close", false, BrokerErrorKind::kConnectionClosed, "closed the connection", false},
        BadBroker{"garbage", true, BrokerErrorKind::kInvalidReply, "not a valid message", false},
        BadBroker{"wrong-id", false, BrokerErrorKind::kUnexpectedReply, "with message 7 where message 1", false},
        BadBroker{"two-values", true, BrokerErrorKind::kInvalidReply, "holds 2 values", false},
        BadBroker{"text", false, BrokerErrorKind::kInvalidReply, "a text where a blob", false},
        BadBroker{"reply:hello", true, BrokerErrorKind::kInvalidReply, "not a DER-encoded signature", true},
        BadBroker{"reply:hello", false, BrokerErrorKind::kInvalidReply, "SignData reply is malformed", true}),
    [](const testing::TestParamInfo<BadBroker>& info) {
        std::string name = std::string(info.param.mode) + (info.param.sign_cert ? "_SignCert" : "_SignData");
        // Test names may hold only letters, digits and underscores, so "reply:hello" becomes
        // "reply_hello". The request at the end keeps the two cases with that mode apart, as names
        // must be unique.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(ClientProtocolTest, ASilentBrokerTimesOutWhenALimitIsSet) {
    quillstroke::BrokerOptions options = Options("silent");
    options.reply_timeout = std::chrono::milliseconds(200);
    BrokerClient client = BrokerClient::Start(options);
    ExpectError([&] { client.SignData(); }, BrokerErrorKind::kTimeout, "did not answer the SignData request within 200 ms");
    // A timeout also closes the connection, so a late answer cannot be taken for the reply to a
    // later request.
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(ClientProtocolTest, ABrokerThatEndsAtOnceIsReportedWithItsExitCode) {
    // The broker's end is noticed during the wait for its pipe, which is why the error can give
    // the exit code, 3 in this mode.
    ExpectError([&] { BrokerClient::Start(Options("exit-at-once")); }, BrokerErrorKind::kBrokerExited,
                "the broker ended with exit code 3 before it offered its pipe");
}

TEST_F(ClientProtocolTest, ABrokerThatNeverOffersItsPipeIsGivenUpOnAfterTheWait) {
    quillstroke::BrokerOptions options = Options("no-pipe");
    // Here the wait runs out in full, so the 15 seconds from Options would only slow the test.
    options.connect_wait = std::chrono::milliseconds(100);
    ExpectError([&] { BrokerClient::Start(options); }, BrokerErrorKind::kConnectFailed,
                "did not offer its pipe");
}

TEST_F(ClientProtocolTest, AMissingProgramCannotBeStarted) {
    quillstroke::BrokerOptions options = Options("close");
    // The folder is new and empty, so the path surely names nothing. The mode does not matter, as
    // no program gets to read it.
    options.program = (pipes_.Path() / "no-such-broker").string();
    ExpectError([&] { BrokerClient::Start(options); }, BrokerErrorKind::kStartFailed,
                "cannot start the broker program \"" + options.program + "\": No such file or directory");
}

TEST_F(ClientProtocolTest, APipeNameTheBrokerWouldRefuseIsRefusedFirst) {
    quillstroke::BrokerOptions options = Options("close");
    options.pipe_name = "a/b";
    // Launch alone is enough to fail: the name is checked before there is a pipe to connect to.
    ExpectError([&] { BrokerClient::Launch(options); }, BrokerErrorKind::kStartFailed, "a/b");
}

TEST_F(ClientProtocolTest, TheBrokerGetsThisProcesssEnvironmentWithTheGivenChanges) {
    qs_test::EnvOverride inherited("QS_TEST_INHERITED", "kept");
    qs_test::EnvOverride replaced("QS_TEST_REPLACED", "old");
    qs_test::EnvOverride removed("QS_TEST_REMOVED", "there");
    quillstroke::BrokerOptions options = Options("env:QS_TEST_INHERITED,QS_TEST_REPLACED,QS_TEST_REMOVED,QS_TEST_ADDED");
    // The three kinds of change: a value replaces an inherited variable, nullopt removes one, and
    // a new name is added. The value "a=b" shows that only the first "=" of an entry separates
    // name and value.
    options.environment = {{"QS_TEST_REPLACED", "new"}, {"QS_TEST_REMOVED", std::nullopt}, {"QS_TEST_ADDED", "a=b"}};
    BrokerClient client = BrokerClient::Start(options);
    EXPECT_EQ(client.SignData().sign_data,
              "QS_TEST_INHERITED=kept;QS_TEST_REPLACED=new;QS_TEST_REMOVED unset;QS_TEST_ADDED=a=b;");
    // The changes are for the broker alone; this process keeps its own value.
    EXPECT_STREQ(std::getenv("QS_TEST_REPLACED"), "old");
}

// A pipe folder moved by the broker's own settings: the client finds the
// pipe there, whatever this process's settings say.
TEST_F(ClientProtocolTest, ThePipeIsLookedForWhereTheBrokersEnvironmentPutsIt) {
    qs_test::TempFolder elsewhere;
    const std::string given = (elsewhere.Path() / "given").string();
    const std::string runtime = (elsewhere.Path() / "runtime").string();
    struct Case {
        quillstroke::BrokerOptions::Changes changes;  // of the environment
        std::string pipe_dir;
    };
    // The first case names the folder outright. The second removes that variable, so the folder
    // falls back to "quillstroke" under XDG_RUNTIME_DIR.
    const Case cases[] = {
        {{{"QUILLSTROKE_PIPE_DIR", given}}, given},
        {{{"QUILLSTROKE_PIPE_DIR", std::nullopt}, {"XDG_RUNTIME_DIR", runtime}}, runtime + "/quillstroke"},
    };
    for (const Case& c : cases) {
        quillstroke::BrokerOptions options = Options("env:QUILLSTROKE_PIPE_DIR");
        options.environment = c.changes;
        BrokerClient client = BrokerClient::Start(options);
        // The second case removes QUILLSTROKE_PIPE_DIR, yet the broker reports it as set: the
        // folder worked out from XDG_RUNTIME_DIR reaches it in that variable. Getting an answer at
        // all shows that both sides met at the same pipe.
        EXPECT_EQ(client.SignData().sign_data, "QUILLSTROKE_PIPE_DIR=" + c.pipe_dir + ";");
    }
}

TEST_F(ClientProtocolTest, AnEnvironmentTheBrokerCannotBeGivenIsRefused) {
    // An entry of the environment is the text NAME=value ended by a zero byte, so it cannot carry
    // an empty name, a name with "=", or a zero byte in either part. The length 3 keeps the zero
    // byte in the last two cases.
    const quillstroke::BrokerOptions::Changes cases[] = {
        {{"", "x"}},
        {{"A=B", "x"}},
        {{std::string("A\0B", 3), "x"}},
        {{"A", std::string("x\0y", 3)}},
    };
    for (const auto& changes : cases) {
        quillstroke::BrokerOptions options = Options("close");
        options.environment = changes;
        ExpectError([&] { BrokerClient::Launch(options); }, BrokerErrorKind::kStartFailed,
                    "cannot start the broker: its environment");
    }
}

TEST_F(ClientProtocolTest, CancelEndsTheRequestThatWaitsAndClosesTheConnection) {
    BrokerClient client = BrokerClient::Start(Options("silent"));
    // Written by the request's thread and read only after the join, so it needs no lock.
    std::optional<quillstroke::BrokerError> error;
    std::thread request([&] {
        try {
            client.SignCert(std::vector<std::uint8_t>(100000, 7));
        } catch (const quillstroke::BrokerError& failure) {
            error = failure;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // sent, and waiting
    // Should the thread be slow and not have sent anything yet, the outcome is the same, because a
    // Cancel that comes early applies to the next request.
    client.Cancel();
    request.join();
    ASSERT_TRUE(error) << "the request ended without an error";
    EXPECT_EQ(error->kind(), BrokerErrorKind::kCancelled) << error->what();
    EXPECT_NE(std::string(error->what()).find("the SignCert request was cancelled"), std::string::npos)
        << error->what();
    EXPECT_FALSE(client.IsConnected());
    ExpectError([&] { client.SignData(); }, BrokerErrorKind::kNotConnected, "not connected");
}

TEST_F(ClientProtocolTest, ACancelWithNoRequestUnderWayCancelsTheNextOne) {
    // The text after "reply:" begins with "0", byte 0x30, which is how a DER sequence opens.
    // Unlike "hello", this reply starts as a signature does.
    BrokerClient client = BrokerClient::Start(Options("reply:0 a signature"));
    client.Cancel();
    ExpectError([&] { client.SignCert(std::vector<std::uint8_t>{1}); }, BrokerErrorKind::kCancelled,
                "the SignCert request was cancelled");
    EXPECT_FALSE(client.IsConnected());
}

// The broker never connected: Close still ends it (with SIGKILL when it
// does not end on SIGTERM) and collects it.
TEST_F(ClientProtocolTest, CloseEndsABrokerThatNeverConnected) {
    // "no-pipe" ends on SIGTERM, while "stubborn" ignores it and has to be killed, so the two
    // modes cover both ways in which Close ends a broker.
    for (const char* mode : {"no-pipe", "stubborn"}) {
        quillstroke::BrokerOptions options = Options(mode);
        options.connect_wait = std::chrono::milliseconds(100);
        // Launch and Connect are called apart because Start would throw without handing over a
        // client, and there would be nothing to call Close on.
        BrokerClient client = BrokerClient::Launch(options);
        ExpectError([&] { client.Connect(); }, BrokerErrorKind::kConnectFailed, "did not offer its pipe");
        const pid_t broker = client.BrokerPid();
        client.Close();
        EXPECT_FALSE(qs_test::IsChildOfThisProcess(broker)) << mode;
    }
}

TEST_F(ClientProtocolTest, TooManyBytesAreRefusedBeforeAnythingIsSent) {
    BrokerClient client = BrokerClient::Start(Options("reply:unused"));
    // One byte over the limit: 33554401.
    const std::vector<std::uint8_t> huge(quillstroke::kMaxSignCertBytes + 1);
    ExpectError([&] { client.SignCert(huge); }, BrokerErrorKind::kRequestTooLarge, "at most 33554400 bytes");
    // Nothing was sent, so the broker is not left with half a message and the connection can still
    // be used.
    EXPECT_TRUE(client.IsConnected());
}

}  // namespace
