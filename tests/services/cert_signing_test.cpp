/*
 * Drives SignDummyCert and SignCertificate against temporary stores of real certificates, and
 * against a scripted store whose contents and faults a test chooses. SignDummyCert takes the
 * wanted thumbprint as an argument, while SignCertificate reads it from the global
 * SelectedThumbprint, so a test must set that global before signing and clear it afterwards. A
 * FoundOnToken carries what SignDummyCert learned about a token to a later SignCertificate, which
 * uses it to explain a missing certificate. Outcomes are checked through returned results and
 * output arguments, and through the user notices that a recorder collects.
 */
#include "services/cert_signing.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/services/scripted_store.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/recorders.h"

namespace {

using qs_test::TempStore;
using qs_test::Notice;
using qs_test::ScriptedStore;
using qs_test::SigningFault;
using storetool::KeyKind;

// The literal has 16 characters, and the explicit length of 17 takes in its terminating zero too.
// Without that length the string would stop at 16 bytes and its signature would cover other
// content.
const std::string kDummyContent("1234567890123456", 17);  // with its zero byte

// Clears the whole buffer first, so that "ABCDEF" after a 40-digit thumbprint leaves no old digits
// behind it. The copy stops one byte short of the buffer's end, which keeps a terminating zero;
// longer text is cut without a word.
void SelectThumbprint(const std::string& text) {
    std::memset(SelectedThumbprint, 0, sizeof SelectedThumbprint);
    std::memcpy(SelectedThumbprint, text.data(), std::min(text.size(), sizeof SelectedThumbprint - 1));
}

// A failed result becomes an empty vector, so that reading the bytes never touches a value that is
// not there.
std::vector<std::uint8_t> Der(const base::Result<SignBlob>& signature) {
    return signature ? std::vector<std::uint8_t>(signature->begin(), signature->end()) : std::vector<std::uint8_t>{};
}

// Signs with whatever SelectThumbprint set last. Empty content goes in as a null pointer with size
// 0. Unless a test passes its own `found`, the call starts with a fresh one and so knows nothing
// of any token.
base::Result<SignBlob> SignNow(std::string_view content, const FoundOnToken& found = FoundOnToken()) {
    const auto* data = content.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(content.data());
    return cert_signing::SignCertificate(data, static_cast<std::uint32_t>(content.size()), found);
}

// Routines over a temporary store of real certificates, with notices recorded.
class CertSigning : public testing::Test {
protected:
    // The selection is a global that outlives the test object. It is cleared on both sides, so
    // that a test neither inherits a choice nor leaves one behind.
    void SetUp() override { SelectThumbprint(""); }
    void TearDown() override { SelectThumbprint(""); }

    // Passes the fixture's found_, so what one call records there is still present at the next
    // call in the same test. SignNow does not use found_ unless it is handed over.
    void SignDummyCert(const std::string& thumbprint, std::uint8_t& bCertTimeInvalid, std::uint32_t& cbSignBlob) {
        cert_signing::SignDummyCert(thumbprint.c_str(), found_, bCertTimeInvalid, cbSignBlob);
    }

    // The store must be declared before the override made from it: members are destroyed in
    // reverse order, so the override goes first.
    TempStore store_;
    std::unique_ptr<qs_test::ScopedStoreOverride> use_ = store_.UseAsMyStore();
    qs_test::ScopedNoticeRecorder notices_;
    FoundOnToken found_;
};

TEST_F(CertSigning, SignCertificateSignsWithTheNamedCertificateOnly) {
    for (KeyKind key : {KeyKind::kRsa, KeyKind::kEc}) {
        // Each kind of key gets its own store, and its override lasts for one pass of the loop.
        TempStore store;
        auto use = store.UseAsMyStore();
        const std::string first = store.AddCertificate("1.pem", qs_test::ValidCert(key));
        const std::string second = store.AddCertificate("2.pem", qs_test::ValidCert(key));
        // Both certificates take a turn as the wanted one, so signing with simply the first or the
        // last in the store would fail one of the passes.
        for (const auto& [wanted, entry] : {std::pair{first, "1.pem"}, std::pair{second, "2.pem"}}) {
            SelectThumbprint(wanted);
            // The content names the wanted certificate, so the two signatures cover different
            // bytes and neither could stand in for the other.
            const std::string content = "%PDF-1.7 byte range of " + wanted;
            const base::Result<SignBlob> result = SignNow(content);
            ASSERT_TRUE(result) << result.error().text;
            std::string output;
            EXPECT_TRUE(qs_test::VerifyWithOpenSsl(Der(result), content, store.EntryPath(entry), output))
                << output;
            const auto facts = qs_test::InspectSignature(Der(result));
            EXPECT_EQ(facts.signer_thumbprint, wanted);
            // The store holds two certificates, but the signature may carry just the signer's.
            EXPECT_EQ(facts.certificate_count, 1);
        }
    }
    EXPECT_TRUE(notices_.Notices().empty());
}

// Expiry is judged by SignDummyCert, not here: SignCertificate signs with an expired certificate.
// The verification therefore has to leave out the time check, or it would reject a signature that
// is otherwise correct.
TEST_F(CertSigning, SignCertificateSignsEmptyContentAndIgnoresValidity) {
    SelectThumbprint(store_.AddCertificate("old.pem", qs_test::ExpiredCert()));
    const base::Result<SignBlob> result = SignNow("");
    ASSERT_TRUE(result) << result.error().text;
    std::string output;
    EXPECT_TRUE(qs_test::VerifyWithOpenSsl(Der(result), "", store_.EntryPath("old.pem"), output,
                                                /*check_time=*/false))
        << output;
}

TEST_F(CertSigning, ThumbprintMustMatchExactly) {
    const std::string thumbprint = store_.AddCertificate("a.pem");
    std::string lower = thumbprint;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string wrong_digit = thumbprint;
    // Index 39 is the last of the 40 digits. The replacement is still a hexadecimal digit, '0'
    // becoming '1' and anything else '0', so the text stays well formed and just names another
    // certificate.
    wrong_digit[39] = wrong_digit[39] == '0' ? '1' : '0';
    // The error expected below repeats the wanted text whole. For the variants with an added
    // space, which are 41 characters long, SelectedThumbprint must therefore have room for 41
    // characters and a zero, or SelectThumbprint would cut them.
    const std::vector<std::string> near_misses = {
        "", lower, " " + thumbprint, thumbprint + " ", thumbprint.substr(0, 39), wrong_digit,
        thumbprint.substr(0, 2) + " " + thumbprint.substr(2),
    };
    for (const std::string& wanted : near_misses) {
        SelectThumbprint(wanted);
        const base::Result<SignBlob> result = SignNow("content");
        ASSERT_FALSE(result) << "'" << wanted << "'";
        EXPECT_EQ(result.error().text, wanted.empty() ? "no certificate has been chosen (no SignData request named one)"
                                                      : "the chosen certificate " + wanted + " is not in the store");

        // Neither starting value is what a match with a valid certificate would leave, so the
        // checks can tell a written output from an untouched one: here the size is set to 0 while
        // the validity flag stays as it was.
        std::uint8_t invalid = 1;
        std::uint32_t size = 99;
        SignDummyCert(wanted, invalid, size);
        EXPECT_EQ(size, 0u) << "'" << wanted << "'";
        EXPECT_EQ(invalid, 1) << "validity is only written for a chosen certificate";
    }
    EXPECT_TRUE(notices_.Notices().empty());
}

// Compares the size from SignDummyCert with a real signature over the same 17 bytes. The key is
// RSA because its signatures have a fixed length; the encoded length of an EC signature can vary
// from one signing to the next, which would make the equality fail at times.
TEST_F(CertSigning, SignDummyCertSizesARealSignatureOverSeventeenBytes) {
    const std::string thumbprint = store_.AddCertificate("a.pem", qs_test::ValidCert(KeyKind::kRsa));
    std::uint8_t invalid = 1;
    std::uint32_t size = 0;
    SignDummyCert(thumbprint, invalid, size);
    EXPECT_EQ(invalid, 0);

    SelectThumbprint(thumbprint);
    const base::Result<SignBlob> real = SignNow(kDummyContent);
    ASSERT_TRUE(real) << real.error().text;
    EXPECT_EQ(size, real->size());
    std::string output;
    EXPECT_TRUE(qs_test::VerifyWithOpenSsl(Der(real), kDummyContent, store_.EntryPath("a.pem"), output));
    EXPECT_TRUE(notices_.Notices().empty());
}

// Covers both sides of the validity period. Starting from 0 and 1234 shows that both outputs are
// really written: the flag becomes 1 and no size is offered.
TEST_F(CertSigning, SignDummyCertFlagsCertificatesOutsideTheirValidity) {
    const std::string expired = store_.AddCertificate("expired.pem", qs_test::ExpiredCert());
    const std::string future = store_.AddCertificate("future.pem", qs_test::NotYetValidCert(KeyKind::kEc));
    for (const std::string& thumbprint : {expired, future}) {
        std::uint8_t invalid = 0;
        std::uint32_t size = 1234;
        SignDummyCert(thumbprint, invalid, size);
        EXPECT_EQ(invalid, 1);
        EXPECT_EQ(size, 0u);
    }
}

TEST_F(CertSigning, ValidityEndingBetweenTwoRequestsIsSeenByTheSecond) {
    storetool::NewCertOptions options = qs_test::ValidCert(KeyKind::kEc);
    // The validity ends two seconds from now. The first request has to finish within that time,
    // and the three seconds of sleep then carry the second one past the end.
    options.not_after_offset = 2;
    const std::string thumbprint = store_.AddCertificate("short.pem", options);
    std::uint8_t invalid = 1;
    std::uint32_t size = 0;
    SignDummyCert(thumbprint, invalid, size);
    ASSERT_EQ(invalid, 0) << "still valid";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    SignDummyCert(thumbprint, invalid, size);
    EXPECT_EQ(invalid, 1) << "the certificate kept from the first request has expired since";
    EXPECT_EQ(size, 0u);
}

// Differs from a store that holds other certificates: there a failed search sets the size to 0, as
// ThumbprintMustMatchExactly checks, while here 77 survives.
TEST_F(CertSigning, EmptyStoreLeavesBothOutputsAlone) {
    std::uint8_t invalid = 1;
    std::uint32_t size = 77;
    SignDummyCert("ABCDEF", invalid, size);
    EXPECT_EQ(invalid, 1);
    EXPECT_EQ(size, 77u);
    EXPECT_TRUE(notices_.Notices().empty());
}

// Each notice as its first line (the fixed text), its caption and style; the
// detail below the first line must name `detail`.
std::vector<Notice> FixedFirstLines(const std::vector<Notice>& notices, const std::string& detail) {
    std::vector<Notice> heads;
    for (const Notice& notice : notices) {
        // The search for `detail` starts at the line break, so a match in the first line does not
        // count. If there is no line break, `end` is npos: both expectations fail and the whole
        // text is kept as the head.
        const std::size_t end = notice.text.find('\n');
        EXPECT_NE(end, std::string::npos) << "no detail after the fixed text: " << notice.text;
        EXPECT_NE(notice.text.find(detail, end), std::string::npos) << notice.text;
        heads.push_back({notice.text.substr(0, end), notice.caption, notice.style});
    }
    return heads;
}

TEST_F(CertSigning, MissingStoreShowsEachRoutinesNotice) {
    // The store the broker opens by default, named by the environment.
    qs_test::ScopedStoreOverride default_store(nullptr);
    qs_test::EnvOverride env("QUILLSTROKE_STORE", store_.EntryPath("missing").c_str());

    std::uint8_t invalid = 1;
    std::uint32_t size = 77;
    SignDummyCert("ABCDEF", invalid, size);
    EXPECT_EQ(invalid, 1);
    EXPECT_EQ(size, 77u);

    // SignCertificate runs second, and the expected list relies on this order: the notice of
    // SignDummyCert comes first.
    SelectThumbprint("ABCDEF");
    EXPECT_FALSE(SignNow("content"));

    // Below the fixed text: which source failed and why, and what to do.
    EXPECT_EQ(FixedFirstLines(notices_.Notices(), store_.EntryPath("missing") + ": No such file or directory"),
              (std::vector<Notice>{{"The Certificate MY store could not be opened.", "Quillstroke", 0x40},
                                   {"Unable to open Certificate Store", "Quillstroke", 0}}));
    for (const Notice& notice : notices_.Notices()) {
        EXPECT_NE(notice.text.find("quillstroke-store create-test-cert"), std::string::npos) << notice.text;
    }
}

TEST_F(CertSigning, CertificateWithoutItsKeyFailsTheSizeQuery) {
    // The material includes a key, but just the certificate is written to the store, so the search
    // succeeds and the failure comes later, when the signature is measured.
    const auto material = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    store_.WriteFile("cert-only.pem", material.cert_pem, 0644);
    SelectThumbprint(material.thumbprint);
    EXPECT_FALSE(SignNow("content"));
    EXPECT_EQ(FixedFirstLines(notices_.Notices(), material.thumbprint),
              (std::vector<Notice>{{"Size of Sign Blob failed", "Quillstroke", 0}}));

    // SignDummyCert reports nothing and measures nothing.
    std::uint8_t invalid = 1;
    std::uint32_t size = 5;
    SignDummyCert(material.thumbprint, invalid, size);
    // The certificate is within its validity, and the flag says so although nothing could be
    // measured. A flag of 0 alone therefore does not mean that a signature can be made; the size
    // has to be looked at too.
    EXPECT_EQ(invalid, 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(notices_.Notices().size(), 1u);
}

// A form setting that names no form: SignDummyCert sizes nothing and tells
// the user once, through the installed notifier, naming the setting and its
// value; SignCertificate makes no signature (and tells nothing more).
TEST_F(CertSigning, AFormSettingThatNamesNoFormSizesAndSignsNothing) {
    const std::string chosen = store_.AddCertificate("a.pem", qs_test::ValidCert(KeyKind::kRsa));
    // Stays in force to the end of the test, so that both routines meet the same setting.
    const qs_test::EnvOverride form("QUILLSTROKE_SIGNATURE_FORM", "sha1");
    std::uint8_t invalid = 0;
    std::uint32_t size = 7;
    SignDummyCert(chosen, invalid, size);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(notices_.Notices().size(), 1u);
    EXPECT_THAT(notices_.Notices()[0].text,
                testing::StartsWith("No signature can be made: QUILLSTROKE_SIGNATURE_FORM=“sha1” names no "
                                    "signature form; the forms are pkcs7-sha1, pkcs7-sha256, cades-sha256."));
    SelectThumbprint(chosen);
    const base::Result<SignBlob> result = SignNow("content");
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().text, testing::HasSubstr("QUILLSTROKE_SIGNATURE_FORM=“sha1”"));
    EXPECT_EQ(notices_.Notices().size(), 1u);
}

// The scripted store lists an unreadable hash, another certificate, two matches and one more. The
// walk passes the first two and ends at the first match, hence a count of 3 out of 5. The scripted
// fault does not stop SignDummyCert from reporting a size.
TEST(CertSigningDouble, WalkStopsAtTheMatchAndUnreadableHashesNeverMatch) {
    certstore::Sha1Digest wanted{};
    wanted.fill(0xAB);
    certstore::Sha1Digest other{};
    int walked = 0;
    // The factory holds references to the locals above, which must be declared before the override
    // so that they outlive it.
    qs_test::ScopedStoreOverride use([&] {
        return std::make_unique<ScriptedStore>(
            std::vector<std::optional<certstore::Sha1Digest>>{std::nullopt, other, wanted, wanted, other},
            SigningFault::kNotDelivered, &walked);
    });
    qs_test::ScopedNoticeRecorder notices;
    FoundOnToken found;
    std::uint8_t invalid = 1;
    std::uint32_t size = 0;
    cert_signing::SignDummyCert(certstore::ThumbprintText(wanted).c_str(), found, invalid, size);
    EXPECT_EQ(walked, 3);
    EXPECT_EQ(invalid, 0);
    EXPECT_EQ(size, 64u);
}

// The size query succeeds and fetching the signature then fails. This has a notice of its own,
// distinct from the one for a failed size query.
TEST(CertSigningDouble, FailureToDeliverTheSignatureLeavesNoSignature) {
    certstore::Sha1Digest wanted{};
    wanted.fill(0x01);
    qs_test::ScopedStoreOverride use([&] {
        return std::make_unique<ScriptedStore>(std::vector<std::optional<certstore::Sha1Digest>>{wanted},
                                               SigningFault::kNotDelivered);
    });
    qs_test::ScopedNoticeRecorder notices;
    SelectThumbprint(certstore::ThumbprintText(wanted));
    EXPECT_FALSE(SignNow("content"));
    // No fixture clears the global here, so the test does it itself.
    SelectThumbprint("");
    EXPECT_EQ(FixedFirstLines(notices.Notices(), "Sign again"),
              (std::vector<Notice>{{"Getting Sign Blob failed", "Quillstroke", 0}}));
}

// SignDummyCert remembers that a token held the chosen certificate: a SignCert
// that then finds it gone, or finds no store at all, tells the user that the
// token was removed; another certificate is simply not there.
TEST(CertSigningDouble, CertificateGoneFromItsTokenIsToldAsTheTokenRemoved) {
    certstore::Sha1Digest wanted{};
    wanted.fill(0x3C);
    const std::string thumbprint = certstore::ThumbprintText(wanted);
    // The store factory reads both flags by reference when it runs, so changing them alters what
    // the next request finds without installing another override.
    bool token_present = true;
    bool store_opens = true;
    qs_test::ScopedStoreOverride use([&]() -> std::unique_ptr<certstore::CertificateStore> {
        if (!store_opens) return nullptr;
        auto store = std::make_unique<ScriptedStore>(
            token_present ? std::vector<std::optional<certstore::Sha1Digest>>{wanted}
                          : std::vector<std::optional<certstore::Sha1Digest>>{});
        store->token = "token “Card”: key";
        return store;
    });
    qs_test::ScopedNoticeRecorder notices;
    FoundOnToken found;
    std::uint8_t invalid = 1;
    std::uint32_t size = 0;
    // Must come before the signing: this call fills `found` with the token's certificate, without
    // which the later failures would be told as an ordinary missing certificate or store.
    cert_signing::SignDummyCert(thumbprint.c_str(), found, invalid, size);
    ASSERT_EQ(size, 64u);

    SelectThumbprint(thumbprint);
    token_present = false;
    // The first pass opens a store that is now empty, the second gets no store at all. Both must
    // end in the same error and the same notice.
    for (const bool opens : {true, false}) {
        store_opens = opens;
        const base::Result<SignBlob> result = SignNow("content", found);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, "the token of " + thumbprint + " has been removed");
    }
    const Notice removed{"The certificate chosen for signing (token “Card”: key) is no longer there: the token has "
                         "been removed. Insert it and sign again; nothing was signed.",
                         "Quillstroke", 0};
    EXPECT_EQ(notices.Notices(), (std::vector<Notice>{removed, removed}));

    // Forty digits that differ from the remembered thumbprint: the record of the token must not be
    // applied to another certificate. The failure is returned in the result and the notice count
    // stays at 2.
    const std::string other(40, 'F');
    SelectThumbprint(other);
    store_opens = true;
    const base::Result<SignBlob> result = SignNow("content", found);
    SelectThumbprint("");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "the chosen certificate " + other + " is not in the store");
    EXPECT_EQ(notices.Notices().size(), 2u);
}

}  // namespace
