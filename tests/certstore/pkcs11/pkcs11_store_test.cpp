// The PKCS #11 source over SoftHSM2 tokens of the test's own: which tokens and
// certificates a URI selects, signing on the token with the PIN from the
// URI's pin-source or asked through the PinAsker, and the PIN wrong,
// unavailable or asked for each time.
#include "certstore/pkcs11/pkcs11_store.h"
#include "certstore/pkcs11/release_logins.h"
#include "certstore/store_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/certstore/store_test_helpers.h"
#include "tests/support/env_override.h"
#include "tests/support/recording_pin_asker.h"
#include "tests/support/token_fixtures.h"

namespace {

using certstore::SignRefusal;
using qs_test::ExpectSignsVerifiably;
using qs_test::Find;
using qs_test::Walk;
using storetool::KeyKind;
using testing::HasSubstr;
using qs_test::EnvOverride;

constexpr char kPin[] = "4711-test-pin";

class Pkcs11StoreTest : public testing::Test {
protected:
    void SetUp() override {
        if (auto missing = qs_test::MissingTokenTools()) GTEST_SKIP() << "needs " << *missing;
        hsm_.emplace();
        hsm_->InitToken("Signing Card", kPin);
        rsa_ = hsm_->AddCertificate("Signing Card", kPin, "01", "rsa key",
                                    qs_test::ValidCert(KeyKind::kRsa, "CN=Jane Doe,O=Example Org"));
        ec_ = hsm_->AddCertificate("Signing Card", kPin, "02", "ec key", qs_test::ValidCert(KeyKind::kEc));
        pin_file_ = hsm_->WriteFile("pin", std::string(kPin) + "\n");
    }
    // Each test is a connection of its own: the logins it kept end with it.
    void TearDown() override { certstore::ReleaseTokenLogins(); }

    // The token's URI through module-path, with `query` added.
    std::string Uri(const std::string& path_part = "token=Signing%20Card", const std::string& query = "") const {
        return "pkcs11:" + path_part + "?module-path=" + qs_test::SoftHsm::ModulePath() + query;
    }
    std::string UriWithPin(const std::string& file) const {
        return Uri("token=Signing%20Card", "&pin-source=file:" + file);
    }

    std::vector<std::unique_ptr<certstore::StoreCertificate>> Open(const std::string& uri) {
        auto store = certstore::OpenPkcs11Store(uri, {});
        EXPECT_TRUE(store) << store.error().text;
        return store ? Walk(**store) : std::vector<std::unique_ptr<certstore::StoreCertificate>>{};
    }

    std::optional<qs_test::SoftHsm> hsm_;
    qs_test::PlacedCertificate rsa_, ec_;
    std::string pin_file_;
};

TEST_F(Pkcs11StoreTest, SignsOnTheTokenWithRsaAndEcKeys) {
    const auto entries = Open(UriWithPin(pin_file_));
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& placed : {rsa_, ec_}) {
        const certstore::StoreCertificate* cert = Find(entries, placed.thumbprint);
        ASSERT_NE(cert, nullptr);
        const certstore::CertificateSummary summary = cert->Describe();
        EXPECT_TRUE(summary.removable);
        EXPECT_THAT(summary.origin, HasSubstr("token “Signing Card”: "));
        for (const certstore::SignatureForm form : qs_test::kAllForms) {
            SCOPED_TRACE(certstore::SignatureFormName(form));
            ExpectSignsVerifiably(*cert, placed.cert_path, form);
        }
    }
    qs_test::ExpectDescribed(Find(entries, rsa_.thumbprint)->Describe(), "Jane Doe", "Example Org", "RSA-2048");
}

TEST_F(Pkcs11StoreTest, TheUriSelectsTokensAndObjects) {
    hsm_->InitToken("Other Card", "0000");
    const auto other = hsm_->AddCertificate("Other Card", "0000", "01", "other", qs_test::ValidCert());
    // A certificate without a key on the token (a CA's) is never offered.
    hsm_->AddCertificateOnly("Signing Card", kPin, "09", "ca",
                             qs_test::MakeCertMaterial(qs_test::ValidCert(), ""));
    struct Case {
        std::string path_part;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {"", {rsa_.thumbprint, ec_.thumbprint, other.thumbprint}},
        {"token=Signing%20Card", {rsa_.thumbprint, ec_.thumbprint}},
        {"token=Other%20Card", {other.thumbprint}},
        {"token=Signing%20Card;object=ec%20key", {ec_.thumbprint}},
        {"id=%01", {rsa_.thumbprint, other.thumbprint}},
        {"token=Signing%20Card;object=rsa%20key;type=private", {rsa_.thumbprint}},
        {"model=SoftHSM%20v2;manufacturer=SoftHSM%20project", {rsa_.thumbprint, ec_.thumbprint, other.thumbprint}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> offered;
        for (const auto& entry : Open(Uri(c.path_part))) offered.push_back(qs_test::Thumbprint(*entry));
        EXPECT_THAT(offered, testing::UnorderedElementsAreArray(c.offered)) << c.path_part;
    }
    // module-name is the library's name without "lib" and suffix.
    EXPECT_EQ(Open(Uri("token=Other%20Card", "&module-name=softhsm2")).size(), 1u);
    EXPECT_FALSE(certstore::OpenPkcs11Store(Uri("", "&module-name=opensc-pkcs11"), {}));
}

// A token made after one walk is seen by the next, through module-path and
// through the modules registered with p11-kit alike, and a token deleted is
// gone: nothing that a walk loaded hides a change of the tokens.
TEST_F(Pkcs11StoreTest, ATokenMadeOrDeletedBetweenWalksIsSeenByTheNext) {
    const EnvOverride registered("XDG_CONFIG_HOME", hsm_->ConfigHome().c_str());
    for (const std::string& uri : {Uri("token=Later%20Card"), std::string("pkcs11:token=Later%20Card")}) {
        SCOPED_TRACE(uri);
        const auto before = certstore::OpenPkcs11Store(uri, {});
        ASSERT_FALSE(before);
        EXPECT_THAT(before.error().text, HasSubstr("insert the token “Later Card”"));

        hsm_->InitToken("Later Card", "1234");
        const auto later = hsm_->AddCertificate("Later Card", "1234", "07", "later", qs_test::ValidCert());
        const auto entries = Open(uri);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(qs_test::Thumbprint(*entries[0]), later.thumbprint);

        hsm_->DeleteToken("Later Card");
        if (certstore::OpenPkcs11Store(uri, {})) ADD_FAILURE() << "a deleted token is still seen";
    }
}

TEST_F(Pkcs11StoreTest, UrisThatCannotBeUsedSayWhy) {
    // The token's module, copied where another user could replace it.
    const qs_test::TempFolder folder;
    const std::filesystem::path open_folder = folder.Path() / "open";
    std::filesystem::create_directories(open_folder);
    std::filesystem::permissions(open_folder, std::filesystem::perms::all);
    const std::filesystem::path open_copy = open_folder / "libsofthsm2.so";
    std::filesystem::copy_file(qs_test::SoftHsm::ModulePath(), open_copy);
    struct Case {
        std::string uri;
        const char* says;
    };
    const Case cases[] = {
        {"not a uri", "is not a PKCS #11 URI"},
        {"pkcs11:token=%zz?pin-value=4711", "is not a PKCS #11 URI"},
        {Uri("token=Signing%20Card", "&pin-value=4711"), "pin-value"},
        // Misspelled, p11-kit does not know them: refused all the same, the PIN hidden.
        {Uri("token=Signing%20Card", "&PIN-VALUE=4711"), "is not a PKCS #11 URI"},
        {Uri("token=Signing%20Card", "&pin%2dvalue=4711"), "is not a PKCS #11 URI"},
        {Uri("token=Signing%20Card;Pin%2DValue=4711"), "not part of RFC 7512"},
        {Uri("token=Signing%20Card", "&pin-value%3D4711"), "is not a PKCS #11 URI"},
        {Uri("token=Signing%20Card;colour=blue"), "not part of RFC 7512"},
        {"pkcs11:?module-path=/no/such/module.so", "cannot be loaded"},
        {"pkcs11:?module-path=" + open_copy.string(), "can be changed by other users"},
        {UriWithPin("relative/pin"), "names no local file"},
        // A token that is not there: the ones that are, and what to do.
        {Uri("token=No%20Such%20Card"), "is not there (tokens present: “Signing Card”); insert the "
                                        "token “No Such Card”"},
        {Uri("token=Signing Card"), "(tokens present: “Signing Card”): a PKCS #11 URI writes a space "
                                    "as %20, and unescaped spaces are dropped; write pkcs11:token=Signing%20Card?"},
        {Uri("manufacturer=Nobody"), "no token that is present matches"},
    };
    for (const Case& c : cases) {
        const auto store = certstore::OpenPkcs11Store(c.uri, {});
        ASSERT_FALSE(store) << c.uri;
        EXPECT_THAT(store.error().text, HasSubstr(c.says)) << c.uri;
        EXPECT_THAT(store.error().text, testing::Not(HasSubstr("4711"))) << "a PIN never shows in a message";
    }
    // Nor where the source is named, in the trace or in a list.
    const certstore::StoreSourceSetting setting{certstore::StoreSourceKind::kPkcs11, "QUILLSTROKE_PKCS11", true,
                                               "pkcs11:token=A?pin-value=4711&module-path=/m.so"};
    EXPECT_EQ(certstore::DescribeSource(setting), "PKCS #11 tokens pkcs11:token=A?pin-value=…&module-path=/m.so");
}

// "../" enough times to climb from p11-kit's module folder, however deep it
// lies, up to "/", followed by `path` without its leading "/".
std::string FromModuleFolder(const std::filesystem::path& path) {
    std::string relative;
    for (int i = 0; i < 32; ++i) relative += "../";
    return relative + path.relative_path().string();
}

// A module-path that is not a full path is p11-kit's module folder joined
// with it: the file it leads to is checked as any module is, so a library
// in a folder that others can change never runs.
class RelativeModulePathTest : public testing::Test {
protected:
    // Puts the marker library into a folder of `owner` that everyone may
    // change and names it with a relative module-path: refused, saying
    // `says`, without the library's code having run.
    void ExpectRefusedUnrun(uid_t owner, const std::string& says) {
        const std::filesystem::path open = folder_.Path() / "open";
        std::filesystem::create_directories(open);
        std::filesystem::copy_file(QS_MARKER_LIBRARY, open / "evil.so");
        ASSERT_EQ(::chown(open.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
        const EnvOverride mark("QS_LOADED_MARKER", marker_.c_str());
        const auto store = certstore::OpenPkcs11Store("pkcs11:?module-path=" + FromModuleFolder(open / "evil.so"), {});
        ASSERT_FALSE(store);
        EXPECT_THAT(store.error().text, HasSubstr("the folder " + open.string()));
        EXPECT_THAT(store.error().text, HasSubstr(says));
        EXPECT_FALSE(std::filesystem::exists(marker_)) << "the library's constructor ran";
    }

    qs_test::TempFolder folder_;
    std::string marker_ = (folder_.Path() / "constructor-ran").string();
};

TEST_F(RelativeModulePathTest, IntoAFolderThatOthersMayChangeIsRefusedUnloaded) {
    ExpectRefusedUnrun(::geteuid(), "can be changed by other users (mode 0777)");
}

TEST_F(RelativeModulePathTest, IntoAnotherUsersFolderIsRefusedUnloaded) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another user";
    ExpectRefusedUnrun(65534, "belongs to user 65534");
}

// A relative module-path that leads to a module in the system's folders loads it.
TEST_F(Pkcs11StoreTest, ARelativeModulePathToASystemModuleLoadsIt) {
    const std::string relative = FromModuleFolder(qs_test::SoftHsm::ModulePath());
    EXPECT_EQ(Open("pkcs11:token=Signing%20Card?module-path=" + relative).size(), 2u);
}

// Wherever the source is named (a trace, a list, a notice), the value of an
// attribute about a PIN is hidden however it is spelled.
TEST(Pkcs11SourceName, HidesTheValueOfEverySpellingOfAPinAttribute) {
    struct Case {
        const char* uri;
        const char* shown;
    };
    const Case cases[] = {
        {"pkcs11:token=A?pin-value=4711", "pkcs11:token=A?pin-value=…"},
        {"pkcs11:token=A?PIN-VALUE=4711&module-name=x", "pkcs11:token=A?PIN-VALUE=…&module-name=x"},
        {"pkcs11:token=A?pin%2dvalue=4711", "pkcs11:token=A?pin%2dvalue=…"},
        {"pkcs11:token=A;Pin%2DValue=4711;object=b", "pkcs11:token=A;Pin%2DValue=…;object=b"},
        {"pkcs11:token=A?pin_value=4711", "pkcs11:token=A?pin_value=…"},
        {"pkcs11:token=A?%70%69%6e-value=4711", "pkcs11:token=A?%70%69%6e-value=…"},
        {"pkcs11:token=A?pin-value%3D4711&x=y", "pkcs11:token=A?…&x=y"},
        {"pkcs11:token=A?pin-value=47;11:x&y=z", "pkcs11:token=A?pin-value=…&y=z"},
        // Nothing else is hidden: a pin-source names a file, a label is a label.
        {"pkcs11:token=Spin?pin-source=file:/home/a/pin", "pkcs11:token=Spin?pin-source=file:/home/a/pin"},
        {"pkcs11:token=My%20Card;object=key", "pkcs11:token=My%20Card;object=key"},
        {"not a uri", "not a uri"},
    };
    for (const Case& c : cases) {
        const certstore::StoreSourceSetting setting{certstore::StoreSourceKind::kPkcs11, "QUILLSTROKE_PKCS11", true,
                                                   c.uri};
        EXPECT_EQ(certstore::DescribeSource(setting), std::string("PKCS #11 tokens ") + c.shown);
    }
}

TEST_F(Pkcs11StoreTest, AWrongPinIsReportedOnceAndTheTokenCountsIt) {
    const std::string wrong = hsm_->WriteFile("wrong-pin", "9999-wrong\n");
    const auto entries = Open(UriWithPin(wrong));
    const certstore::StoreCertificate* cert = Find(entries, rsa_.thumbprint);
    ASSERT_NE(cert, nullptr);
    const auto refusal = qs_test::Refusal(*cert, "x");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, SignRefusal::Reason::kWrongPin);
    EXPECT_THAT(refusal->message, HasSubstr("PIN for the token “Signing Card” is wrong"));
    EXPECT_THAT(refusal->message, HasSubstr("Few tries are left"));
    EXPECT_THAT(hsm_->DescribeSlots(), HasSubstr("user PIN count low"));

    // The store shows the state, and the right PIN then signs.
    const auto again = Open(UriWithPin(pin_file_));
    const certstore::StoreCertificate* fresh = Find(again, rsa_.thumbprint);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Describe().state, "pin-count-low");
    ExpectSignsVerifiably(*fresh, rsa_.cert_path);
}

TEST_F(Pkcs11StoreTest, WithoutPinSourceOrDialogNothingIsTriedAndTheMessageSaysHowToGiveOne) {
    const auto entries = Open(Uri());
    const certstore::StoreCertificate* cert = Find(entries, ec_.thumbprint);
    ASSERT_NE(cert, nullptr);
    const auto refusal = qs_test::Refusal(*cert, "x");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, SignRefusal::Reason::kNoPin);
    EXPECT_THAT(refusal->message, HasSubstr("pin-source"));
    EXPECT_THAT(hsm_->DescribeSlots(), testing::Not(HasSubstr("count low"))) << "no PIN was tried";

    const std::string exposed = hsm_->WriteFile("exposed-pin", std::string(kPin) + "\n", 0644);
    const auto with_exposed = Open(UriWithPin(exposed));
    const certstore::StoreCertificate* refused = Find(with_exposed, ec_.thumbprint);
    ASSERT_NE(refused, nullptr);
    const auto exposed_refusal = qs_test::Refusal(*refused, "x");
    ASSERT_TRUE(exposed_refusal);
    EXPECT_THAT(exposed_refusal->message, HasSubstr("chmod 600"));
}

TEST_F(Pkcs11StoreTest, WithoutPinSourceThePinIsAskedThroughTheInstalledAsker) {
    const auto entries = Open(Uri());
    const certstore::StoreCertificate* cert = Find(entries, ec_.thumbprint);
    ASSERT_NE(cert, nullptr);
    {
        const qs_test::ScopedPinAsker asker({std::string(kPin)});
        ExpectSignsVerifiably(*cert, ec_.cert_path);
        const std::vector<certstore::PinQuestion> asked = asker.Questions();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].holder, "the token “Signing Card”");
        EXPECT_EQ(asked[0].secret_word, "PIN");
    }
    certstore::ReleaseTokenLogins();  // a new connection, which must ask again
    const qs_test::ScopedPinAsker asker({qs_test::PinCancelled()});
    const auto refusal = qs_test::Refusal(*cert, "x");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, SignRefusal::Reason::kCancelled);
    EXPECT_EQ(refusal->message, "") << "a cancel says nothing more";
    EXPECT_THAT(hsm_->DescribeSlots(), testing::Not(HasSubstr("count low"))) << "no PIN was tried";
}

TEST_F(Pkcs11StoreTest, AKeyThatAsksForThePinAtEachSignatureSigns) {
    const auto placed =
        hsm_->AddCertificate("Signing Card", kPin, "03", "qualified", qs_test::ValidCert(KeyKind::kEc), true);
    const auto entries = Open(UriWithPin(pin_file_));
    const certstore::StoreCertificate* cert = Find(entries, placed.thumbprint);
    ASSERT_NE(cert, nullptr);
    ExpectSignsVerifiably(*cert, placed.cert_path);
}

// The broker opens the store anew for each signature; the login of the first
// one serves the rest of the connection, and ends with it.
TEST_F(Pkcs11StoreTest, ThePinIsAskedOncePerConnectionExceptForAlwaysAuthenticateKeys) {
    const auto qualified =
        hsm_->AddCertificate("Signing Card", kPin, "03", "qualified", qs_test::ValidCert(KeyKind::kEc), true);
    struct Case {
        std::string thumbprint, cert_path;
        std::size_t asked;
    } cases[] = {{ec_.thumbprint, ec_.cert_path, 1}, {qualified.thumbprint, qualified.cert_path, 5}};
    for (const Case& c : cases) {
        const qs_test::ScopedPinAsker asker(std::vector<qs_test::PinAnswer>(6, std::string(kPin)));
        for (int signature = 0; signature < 5; ++signature) {
            const auto entries = Open(Uri());
            const certstore::StoreCertificate* cert = Find(entries, c.thumbprint);
            ASSERT_NE(cert, nullptr);
            ExpectSignsVerifiably(*cert, c.cert_path);
        }
        const std::vector<certstore::PinQuestion> asked = asker.Questions();
        ASSERT_EQ(asked.size(), c.asked);
        EXPECT_EQ(asked[0].warning, "");
        for (std::size_t i = 1; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i].warning, "the key “qualified” asks for the PIN again for every signature");
        }
        // The connection ends: the token is logged out, and the next one asks.
        certstore::ReleaseTokenLogins();
        const auto entries = Open(Uri());
        ExpectSignsVerifiably(*Find(entries, c.thumbprint), c.cert_path);
        EXPECT_EQ(asker.Questions().size(), c.asked + 1);
        certstore::ReleaseTokenLogins();
    }
}

// A wrong PIN keeps no login: the next signature asks again.
TEST_F(Pkcs11StoreTest, AWrongPinKeepsNoLogin) {
    const qs_test::ScopedPinAsker asker({std::string("9999-wrong"), std::string(kPin)});
    const auto entries = Open(Uri());
    const certstore::StoreCertificate* cert = Find(entries, ec_.thumbprint);
    ASSERT_NE(cert, nullptr);
    const auto refusal = qs_test::Refusal(*cert, "x");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, SignRefusal::Reason::kWrongPin);
    ExpectSignsVerifiably(*cert, ec_.cert_path);
    EXPECT_EQ(asker.Questions().size(), 2u);
}

}  // namespace
