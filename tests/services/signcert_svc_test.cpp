// The SignCert service through the receive loop and the real registry, over
// stores of real certificates and over stores whose signing fails.
#include "services/signcert_svc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/trace.h"
#include "tests/services/scripted_store.h"
#include "tests/services/service_fixture.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/recorders.h"

namespace {

using ipc::Value;
using qs_test::BlobOf;
using qs_test::Notice;
using qs_test::IpcReply;
using qs_test::BlobBytes;
using qs_test::ScriptedStore;
using qs_test::SigningFault;
using qs_test::SetSelectedThumbprint;
using Lines = std::vector<std::string>;

// Traced after every signing attempt, failed ones included. A success adds a third line with the
// start of the signature, and a failure puts its cause in front.
const Lines kAfterSigning = {"OnMsgServer :: after SignCertificate", "MESSAGEBLOB ========  "};

class SignCertTest : public qs_test::ServiceChannelTest {
protected:
    // The checks here do not stop the test, so a malformed reply is still returned and callers
    // must cope with it.
    IpcReply Request(Value arg) {
        std::vector<Value> args;
        args.push_back(std::move(arg));
        IpcReply reply = Serve(ipc::kSignCertRequest, std::move(args));
        EXPECT_EQ(reply.status, IpcReply::Status::kMessage);
        EXPECT_EQ(reply.msg_id, ipc::kSignCertReply);
        EXPECT_EQ(reply.values.size(), 1u);
        return reply;
    }

    // Tests the count first, so that a reply without values is not indexed.
    static bool IsNullBlob(const IpcReply& reply) {
        return reply.values.size() == 1 && reply.values[0].GetType() == ipc::ValueType::NullBlob;
    }

    qs_test::ScopedTraceRecorder trace_;
    qs_test::ScopedNoticeRecorder notices_;
};

// Holds two valid certificates, so a test can tell the selected one from the other. The strings
// kept are the thumbprints that AddCertificate returns.
class SignCertRealStoreTest : public SignCertTest {
protected:
    qs_test::TempStore store_;
    std::unique_ptr<qs_test::ScopedStoreOverride> use_ = store_.UseAsMyStore();
    std::string first_ = store_.AddCertificate("1.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    std::string second_ = store_.AddCertificate("2.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
};

TEST_F(SignCertRealStoreTest, SignsExactlyTheRequestBytesWithTheSelectedCertificate) {
    // Selects the second entry, so a service that simply took the first one would fail the checks
    // below.
    SetSelectedThumbprint(second_);
    // The length is given because the literal contains a zero byte: 8 characters, 3 raw bytes and
    // 11 more characters make 22.
    const std::string content("%PDF-1.7\0\x01\xFF byte range", 22);
    const IpcReply reply = Request(BlobOf(content));
    const std::vector<std::uint8_t> der = BlobBytes(reply);
    ASSERT_FALSE(der.empty());

    std::string output;
    EXPECT_TRUE(qs_test::VerifyWithOpenSsl(der, content, store_.EntryPath("2.pem"), output)) << output;
    // The first 8 bytes are what reading up to the zero byte would yield; a signature over just
    // those must not pass as the right one.
    EXPECT_FALSE(qs_test::VerifyWithOpenSsl(der, content.substr(0, 8), store_.EntryPath("2.pem"), output))
        << "the signature covers the bytes after the zero byte too";
    EXPECT_FALSE(qs_test::VerifyWithOpenSsl(der, content, store_.EntryPath("1.pem"), output));
    const qs_test::SignatureFacts facts = qs_test::InspectSignature(der);
    EXPECT_EQ(facts.signer_thumbprint, second_);
    EXPECT_TRUE(facts.detached);

    // The trace shows the binary signature as text, which ends at its first zero byte.
    const std::string up_to_zero(der.begin(), std::find(der.begin(), der.end(), 0));
    Lines expected = kAfterSigning;
    expected.push_back(up_to_zero);
    EXPECT_EQ(trace_.Lines(), expected);
    EXPECT_TRUE(notices_.Notices().empty());
}

// A Blob of no bytes and a buffer with a null pointer must both give a real signature over empty
// content, not a refusal.
TEST_F(SignCertRealStoreTest, EmptyRequestsAreSignedAsContentOfLengthZero) {
    SetSelectedThumbprint(first_);
    const std::string none;
    for (Value arg : {BlobOf(none), Value(ipc::ByteBuffer{0, nullptr})}) {
        const std::vector<std::uint8_t> der = BlobBytes(Request(std::move(arg)));
        std::string output;
        EXPECT_TRUE(qs_test::VerifyWithOpenSsl(der, "", store_.EntryPath("1.pem"), output)) << output;
    }
}

// SetUp has cleared the thumbprint buffer, so no certificate is selected. The cause is traced
// ahead of the fixed lines.
TEST_F(SignCertRealStoreTest, WithoutASelectedCertificateTheReplyIsANullBlobAndNothingIsShown) {
    EXPECT_TRUE(IsNullBlob(Request(BlobOf("content"))));
    std::vector<std::string> expected = kAfterSigning;
    expected.insert(expected.begin(), "signing: no certificate has been chosen (no SignData request named one)");
    EXPECT_EQ(trace_.Lines(), expected);
    EXPECT_TRUE(notices_.Notices().empty());
}

// A store of one certificate whose signing fails in the way given.
certstore::Sha1Digest FaultyDigest() {
    certstore::Sha1Digest digest{};
    // The store entry and the selected thumbprint both come from this digest, so the lookup
    // succeeds and the failure happens in signing.
    digest.fill(0x5A);
    return digest;
}

// Makes a new store per call, because a ScriptedStore hands out its entry once and the second
// request of the test must find it again.
std::unique_ptr<certstore::CertificateStore> OneCertificateStore(SigningFault fault) {
    return std::make_unique<ScriptedStore>(std::vector<std::optional<certstore::Sha1Digest>>{FaultyDigest()}, fault);
}

// The notices hold just the first line of the text. An empty list means that the failure is traced
// but not shown.
struct FailureCase {
    const char* name;
    std::function<std::unique_ptr<certstore::CertificateStore>()> open;  // null: the store cannot be opened
    std::vector<Notice> notices;
};

class SignCertFailureTest : public SignCertTest, public ::testing::WithParamInterface<FailureCase> {};

// Sends two requests to the same service: the first checks the notice, the trace and the reply,
// the second that the failure left nothing behind that blocks further work.
TEST_P(SignCertFailureTest, ShowsItsNoticeAndRepliesWithANullBlob) {
    qs_test::ScopedStoreOverride use(GetParam().open);
    SetSelectedThumbprint(certstore::ThumbprintText(FaultyDigest()));
    EXPECT_TRUE(IsNullBlob(Request(BlobOf("content"))));
    // The fixed text stands first, the detail follows on the next lines.
    std::vector<Notice> heads;
    // Takes a copy, since the text is cut to its first line before the comparison.
    for (Notice notice : notices_.Notices()) {
        EXPECT_NE(notice.text.find('\n'), std::string::npos) << "no detail: " << notice.text;
        notice.text = notice.text.substr(0, notice.text.find('\n'));
        heads.push_back(notice);
    }
    EXPECT_EQ(heads, GetParam().notices);
    // The fixed lines, and before them one line with the cause.
    const std::vector<std::string> lines = trace_.Lines();
    // Has to be fatal, because the lines below index the first entry and step past it.
    ASSERT_EQ(lines.size(), kAfterSigning.size() + 1) << testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("signing: ")) << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), kAfterSigning);

    // The service is ready for the next request.
    trace_.Clear();
    EXPECT_TRUE(IsNullBlob(Request(BlobOf("again"))));
    // The notices of the first request are still recorded, so the total doubles: one becomes two,
    // and none stays none.
    EXPECT_EQ(notices_.Notices().size(), 2 * GetParam().notices.size());
}

// The cases follow the stages of a request: opening the store, finding the certificate, asking for
// the size, copying the signature out. In the last one the size query reports 64 bytes and the
// copy then fails. The names become part of the test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, SignCertFailureTest,
    ::testing::Values(
        FailureCase{"StoreCannotBeOpened", [] { return std::unique_ptr<certstore::CertificateStore>(); },
                    {{"Unable to open Certificate Store", "Quillstroke", 0}}},
        FailureCase{"NoCertificateMatches",
                    [] { return std::make_unique<ScriptedStore>(std::vector<std::optional<certstore::Sha1Digest>>{}); },
                    {}},
        FailureCase{"SizeQueryFails", [] { return OneCertificateStore(SigningFault::kNoSignature); },
                    {{"Size of Sign Blob failed", "Quillstroke", 0}}},
        FailureCase{"SignatureCannotBeDelivered",
                    [] { return OneCertificateStore(SigningFault::kNotDelivered); },
                    {{"Getting Sign Blob failed", "Quillstroke", 0}}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
