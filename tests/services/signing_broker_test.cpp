// The real broker program serving SignData and SignCert over its socket, with
// the sample component registered in the build tree and a store of real
// certificates. Notices have no graphical session here, so the broker writes
// them to its standard error, which the tests read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ipc/message_ids.h"
#include "tests/services/service_fixture.h"
#include "tests/support/broker_launch.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/env_override.h"
#include "tests/support/ipc_test_client.h"
#include "tests/support/signing_environment.h"

namespace {

using ipc::Value;
using qs_test::BlobOf;
using qs_test::IpcReply;
using qs_test::ReadFile;
using qs_test::BlobBytes;
using qs_test::BlobText;

std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class SigningBrokerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (broker_) EndBroker();
    }

    // Starts the broker for the fake parent and connects to it; `changes`
    // (NAME=value) replace variables of the environment below.
    void Start(const std::vector<std::string>& changes = {}) {
        std::vector<std::string> env = {
            "QUILLSTROKE_STORE=" + store_.Path(),
            std::string("QUILLSTROKE_COMPONENTS=") + QS_SAMPLE_COMPONENTS_DIR,
            "QUILLSTROKE_SAMPLE_CONFIG=" + Under("sample.conf"),
            "QUILLSTROKE_SIGNER_CERT=",
            "QUILLSTROKE_TRACE=" + trace_path_,
            "DISPLAY=",
            "WAYLAND_DISPLAY=",
        };
        env.insert(env.end(), changes.begin(), changes.end());
        broker_ = qs_test::StartBroker(pipe_dir_, {"--ipc=sign", "--proc=" + std::to_string(parent_.Pid())}, env,
                                       stderr_path_);
        client_.emplace(qs_test::ConnectToBroker(pipe_dir_, "sign"));
        ASSERT_TRUE(client_->IsConnected());
    }

    IpcReply Request(int msg_id, Value arg) { return qs_test::RoundTrip(*client_, msg_id, std::move(arg)); }

    // Ends the parent, which ends the broker; what the broker wrote to its
    // standard error.
    std::string EndBroker() {
        parent_.End();
        EXPECT_EQ(broker_->WaitExit(qs_test::kPromptly), 0);
        broker_.reset();
        return ReadFile(stderr_path_);
    }

    // A path in this test's own temporary folder.
    std::string Under(const std::string& name) const { return (root_.Path() / name).string(); }

    qs_test::TempFolder root_;
    std::string pipe_dir_ = Under("pipes");
    std::string trace_path_ = Under("trace.log");
    std::string stderr_path_ = Under("stderr.log");
    qs_test::TempStore store_;
    qs_test::FakeParent parent_;
    std::optional<qs_test::ChildProcess> broker_;
    std::optional<qs_test::IpcTestClient> client_;
};

TEST_F(SigningBrokerTest, SignCertBeforeSignDataRepliesNullBlobWithoutANotice) {
    store_.AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    Start();
    const IpcReply reply = Request(ipc::kSignCertRequest, BlobOf("content"));
    ASSERT_EQ(reply.values.size(), 1u);
    EXPECT_EQ(reply.values[0].GetType(), ipc::ValueType::NullBlob);
    EXPECT_EQ(EndBroker(), "") << "no notice was shown";
    const std::vector<std::string> lines = FileLines(trace_path_);
    const auto after = std::find(lines.begin(), lines.end(), "OnMsgServer :: after SignCertificate");
    ASSERT_NE(after, lines.end());
    ASSERT_NE(after + 1, lines.end());
    EXPECT_EQ(after[1], "MESSAGEBLOB ========  ");
}

TEST_F(SigningBrokerTest, StoreThatCannotBeOpenedIsNoticedOnStandardError) {
    Start({"QUILLSTROKE_STORE=" + Under("no-such-store")});
    const IpcReply reply = Request(ipc::kSignCertRequest, BlobOf("content"));
    ASSERT_EQ(reply.values.size(), 1u);
    EXPECT_EQ(reply.values[0].GetType(), ipc::ValueType::NullBlob);
    // One line: the fixed text, then what is wrong and what to do.
    const std::string said = EndBroker();
    EXPECT_TRUE(said.starts_with("Quillstroke: Unable to open Certificate Store No certificate can be read: "))
        << said;
    EXPECT_NE(said.find(Under("no-such-store") + ": No such file or directory"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

TEST_F(SigningBrokerTest, WrongArgumentListsAreTracedAndGetNoReply) {
    Start();
    std::vector<std::vector<Value>> wrong;
    wrong.emplace_back().push_back(Value("text"));
    wrong.emplace_back().push_back(Value(u"wide"));
    wrong.emplace_back().push_back(Value(std::int32_t{7}));
    wrong.emplace_back().push_back(BlobOf("a"));
    wrong.back().push_back(BlobOf("b"));
    for (int id : {ipc::kSignCertRequest, ipc::kSignDataRequest}) {
        for (const std::vector<Value>& args : wrong) ASSERT_TRUE(client_->Send(id, args));
    }
    // The loop goes on: the first reply is that of the next good request.
    const IpcReply reply = Request(ipc::kSignCertRequest, BlobOf("content"));
    EXPECT_EQ(reply.values.size(), 1u);
    client_->ShutdownSending();
    EXPECT_EQ(client_->ReadReply().status, IpcReply::Status::kClosed) << "nothing else was sent";
    EXPECT_EQ(EndBroker(), "");

    const std::vector<std::string> lines = FileLines(trace_path_);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "!! svc:OnMsgArgCountError"), 8);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "in OnMsg"), 0) << "SignData was never served";
}

// SignData chooses the second certificate (QUILLSTROKE_SIGNER_CERT); every
// SignCert after it signs exactly its own bytes with that certificate.
TEST_F(SigningBrokerTest, SignDataThenSignCertSignsWithTheReportedCertificate) {
    const std::string first = store_.AddCertificate("1.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    const std::string second = store_.AddCertificate("2.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    Start({"QUILLSTROKE_SIGNER_CERT=" + second});

    const std::string details = BlobText(Request(ipc::kSignDataRequest, Value(ipc::ByteBuffer{0, nullptr})));
    std::vector<std::string> fields;
    std::istringstream split(details);
    for (std::string field; std::getline(split, field, '~');) fields.push_back(field);
    ASSERT_GE(fields.size(), 14u) << details;
    const std::string reported = fields[fields.size() - 3];
    EXPECT_EQ(reported, second);
    EXPECT_EQ(fields[fields.size() - 4], "40");
    EXPECT_EQ(fields[fields.size() - 2], "0") << "the certificate is valid";
    EXPECT_GT(std::stoi(fields.back()), 0) << "a signature was measured";
    const std::string reported_entry = reported == first ? "1.pem" : "2.pem";
    const std::string other_entry = reported == first ? "2.pem" : "1.pem";

    std::vector<std::vector<std::uint8_t>> signatures;
    const std::vector<std::string> contents = {"first document", "second document", "", ""};
    for (std::size_t i = 0; i < contents.size(); ++i) {
        // The last request has a NullBlob argument, the one before an empty Blob.
        Value arg = i + 1 == contents.size() ? Value(ipc::ByteBuffer{0, nullptr}) : BlobOf(contents[i]);
        signatures.push_back(BlobBytes(Request(ipc::kSignCertRequest, std::move(arg))));
    }
    for (std::size_t i = 0; i < contents.size(); ++i) {
        std::string output;
        EXPECT_TRUE(qs_test::VerifyWithOpenSsl(signatures[i], contents[i], store_.EntryPath(reported_entry), output))
            << i << ": " << output;
        EXPECT_FALSE(qs_test::VerifyWithOpenSsl(signatures[i], contents[i], store_.EntryPath(other_entry), output))
            << i;
        EXPECT_EQ(qs_test::InspectSignature(signatures[i]).signer_thumbprint, reported);
    }
    std::string output;
    EXPECT_FALSE(qs_test::VerifyWithOpenSsl(signatures[1], contents[0], store_.EntryPath(reported_entry), output))
        << "the second signature is its own, not the first";
    EXPECT_EQ(EndBroker(), "");
}

// Large contents are hashed while they arrive. Each signature must cover its
// own request's bytes, even after a refused request with a content of the
// same size, and after one of another size.
TEST_F(SigningBrokerTest, LargeContentsAreEachSignedWhole) {
    const std::string signer = store_.AddCertificate("1.pem", qs_test::ValidCert(storetool::KeyKind::kRsa));
    Start({"QUILLSTROKE_SIGNER_CERT=" + signer});
    ASSERT_FALSE(BlobText(Request(ipc::kSignDataRequest, Value(ipc::ByteBuffer{0, nullptr}))).empty());

    constexpr std::size_t kLarge = (std::size_t{1} << 20) + 3;
    auto content = [](std::size_t size, unsigned seed) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 977 + seed);
        return bytes;
    };
    // A refused request (two arguments) whose content has the size of the next.
    std::vector<Value> refused;
    refused.push_back(BlobOf(content(kLarge, 1)));
    refused.push_back(Value(std::int32_t{7}));
    ASSERT_TRUE(client_->Send(ipc::kSignCertRequest, std::move(refused)));

    const std::vector<std::string> contents = {content(kLarge, 2), content(kLarge, 3), content(300'000, 4),
                                               "small after large"};
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const std::vector<std::uint8_t> signature = BlobBytes(Request(ipc::kSignCertRequest, BlobOf(contents[i])));
        std::string output;
        EXPECT_TRUE(qs_test::VerifyWithOpenSsl(signature, contents[i], store_.EntryPath("1.pem"), output))
            << i << ": " << output;
        if (i > 0) {
            EXPECT_FALSE(qs_test::VerifyWithOpenSsl(signature, contents[i - 1], store_.EntryPath("1.pem"), output))
                << i << " signs its own content, not the one before";
        }
    }
    EXPECT_EQ(EndBroker(), "");
}

}  // namespace
