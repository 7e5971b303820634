// The store over its three sources: the settings that make it, the order of
// its walk, one offer per certificate, entries without a key left out, and
// sources that are off or cannot be opened.
#include "certstore/my_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/certstore/store_test_helpers.h"
#include "tests/support/env_override.h"
#include "tests/support/recorders.h"
#include "tests/support/token_fixtures.h"

namespace {

using certstore::StoreSourceKind;
using certstore::StoreSourceSetting;
using qs_test::Thumbprint;
using qs_test::Walk;
using storetool::KeyKind;
using testing::HasSubstr;
using qs_test::EnvOverride;

// A null in the table stands for an unset variable and must give the source's default. An empty
// string is a setting of its own, which turns the source off and leaves its value empty.
TEST(StoreSourceSettings, UnsetTakesTheDefaultAndEmptyTurnsTheSourceOff) {
    // Both variables feed the default paths, so they are fixed here to keep the expected values
    // independent of the account that runs the test. With XDG_DATA_HOME null, the folder's default
    // is built from HOME: /home/u gives /home/u/.local/share/quillstroke/my.
    EnvOverride home("HOME", "/home/u");
    EnvOverride data_home("XDG_DATA_HOME", nullptr);
    struct Case {
        const char* store;
        const char* nssdb;
        const char* pkcs11;
        std::vector<std::pair<bool, std::string>> expected;  // (on, value) for folder, NSS, PKCS #11
    };
    // The last row also checks that a value is passed on untouched: the semicolon and the query in
    // the PKCS #11 URI come back exactly as set.
    const Case cases[] = {
        {nullptr, nullptr, nullptr,
         {{true, "/home/u/.local/share/quillstroke/my"}, {true, "/home/u/.pki/nssdb"}, {true, "pkcs11:"}}},
        {"", "", "", {{false, ""}, {false, ""}, {false, ""}}},
        {"/s", "/profile", "pkcs11:token=A;B?module-path=/m.so",
         {{true, "/s"}, {true, "/profile"}, {true, "pkcs11:token=A;B?module-path=/m.so"}}},
    };
    for (const Case& c : cases) {
        EnvOverride store("QUILLSTROKE_STORE", c.store);
        EnvOverride nssdb("QUILLSTROKE_NSSDB", c.nssdb);
        EnvOverride pkcs11("QUILLSTROKE_PKCS11", c.pkcs11);
        const std::vector<StoreSourceSetting> settings = certstore::StoreSourceSettings();
        // The checks below index three settings, so any other size has to end the test here.
        ASSERT_EQ(settings.size(), 3u);
        EXPECT_EQ(settings[0].kind, StoreSourceKind::kDirectory);
        EXPECT_EQ(settings[1].kind, StoreSourceKind::kNssDatabase);
        EXPECT_EQ(settings[2].kind, StoreSourceKind::kPkcs11);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(settings[i].on, c.expected[i].first) << settings[i].variable;
            EXPECT_EQ(settings[i].value, c.expected[i].second) << settings[i].variable;
        }
    }
}

// A folder, an NSS database and a token: the folder and the database hold the
// same certificate (shared), the folder one more without its key (keyless).
class ThreeSources : public testing::Test {
protected:
    // The skips come before anything is built. A skipped SetUp keeps the test body from running,
    // so the tests may dereference nss_ and hsm_ without checking them.
    void SetUp() override {
        if (auto missing = qs_test::MissingNssTools()) GTEST_SKIP() << "needs " << *missing;
        if (auto missing = qs_test::MissingTokenTools()) GTEST_SKIP() << "needs " << *missing;
        shared_ = qs_test::MakeCertMaterial(qs_test::ValidCert(KeyKind::kEc), "");
        folder_.WriteFile("a-shared.pem", shared_.cert_pem + shared_.key_pem);
        keyless_ = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
        // Only the certificate's text is written, with no key beside it, so a walk for signing has
        // to pass this entry over although the file itself reads well.
        folder_.WriteFile("b-keyless.pem", keyless_.cert_pem, 0644);
        nss_.emplace("");
        nss_->Import("shared", shared_);
        storetool::NewCertOptions own_subject = qs_test::ValidCert(KeyKind::kRsa);
        own_subject.subject = "CN=NSS Only";  // NSS gives certificates of one subject one nickname
        nss_only_ = nss_->Import("nss only", own_subject).thumbprint;
        hsm_.emplace();
        hsm_->InitToken("Card", "1234");
        token_only_ = hsm_->AddCertificate("Card", "1234", "01", "card key", qs_test::ValidCert()).thumbprint;
    }

    // The order is part of the contract with the tests, which change settings[0], [1] and [2] as
    // folder, database and token. Each call builds a new vector, so one test step's changes do not
    // reach the next call.
    std::vector<StoreSourceSetting> Settings() const {
        return {
            {StoreSourceKind::kDirectory, "QUILLSTROKE_STORE", true, folder_.Path()},
            {StoreSourceKind::kNssDatabase, "QUILLSTROKE_NSSDB", true, nss_->Path()},
            {StoreSourceKind::kPkcs11, "QUILLSTROKE_PKCS11", true,
             "pkcs11:token=Card?module-path=" + qs_test::SoftHsm::ModulePath()},
        };
    }

    // Walks the store to its end and gives one line per offer, the thumbprint followed by the
    // origin. A store that does not open also gives one line, "(cannot be opened)", so a size of
    // one does not by itself prove an offer.
    std::vector<std::string> Offered(std::vector<StoreSourceSetting> settings) {
        std::vector<std::string> offered;
        auto store = certstore::OpenSourcesStore(std::move(settings));
        if (!store) return {"(cannot be opened)"};
        for (const auto& entry : Walk(**store)) offered.push_back(Thumbprint(*entry) + " " + entry->Describe().origin);
        return offered;
    }

    qs_test::TempStore folder_;
    qs_test::CertMaterial shared_, keyless_;
    // Optional because it can be built only once SetUp has found the tools it needs.
    std::optional<qs_test::NssDb> nss_;
    std::string nss_only_, token_only_;
    std::optional<qs_test::SoftHsm> hsm_;
};

// Five entries lie in the sources and three are offered: the keyless one drops out, and so does
// the database's copy of the shared certificate, because the folder comes first and has offered it
// already. Comparing whole vectors checks the order too.
TEST_F(ThreeSources, WalksFolderDatabaseTokenOfferingEachCertificateWithItsKeyOnce) {
    EXPECT_EQ(Offered(Settings()), (std::vector<std::string>{
                                       shared_.thumbprint + " a-shared.pem",
                                       nss_only_ + " NSS database " + nss_->Path() + ": nss only",
                                       token_only_ + " token “Card”: card key",
                                   }));

    // The listing for people shows what the walk passes over, and why.
    const auto listed = certstore::ListStoreSources(Settings(), {});
    ASSERT_EQ(listed.size(), 3u);
    std::vector<std::string> lines;
    for (const auto& source : listed) {
        for (const auto& entry : source.entries) {
            // A passed-over duplicate names the entry that was offered in its place, while a
            // keyless entry has no such name and is marked "(no key)" instead.
            lines.push_back(entry.cert->Describe().entry + (entry.cert->HasPrivateKey() ? "" : " (no key)") +
                            (entry.offered_by.empty() ? "" : " offered by " + entry.offered_by));
        }
    }
    EXPECT_THAT(lines, testing::UnorderedElementsAre("a-shared.pem", "b-keyless.pem (no key)",
                                                     "shared offered by " + folder_.Path() + "/a-shared.pem",
                                                     "nss only", "card key"));
}

TEST_F(ThreeSources, SourcesTurnedOffOrThatCannotBeOpenedAreLeftOut) {
    std::vector<StoreSourceSetting> settings = Settings();
    settings[1].on = false;
    // The two left are the shared certificate, from the folder, and the token's.
    EXPECT_EQ(Offered(settings).size(), 2u) << "the NSS database is off";

    settings = Settings();
    settings[0].value = folder_.EntryPath("missing");
    settings[1].value = folder_.EntryPath("no-database");
    // Has to exist before the walk, since the skipped sources are reported while the store is
    // opened and walked.
    qs_test::ScopedTraceRecorder trace;
    const std::vector<std::string> offered = Offered(settings);
    ASSERT_EQ(offered.size(), 1u);
    // Tells the token's certificate from the single line Offered gives when nothing opens.
    EXPECT_THAT(offered[0], HasSubstr(token_only_));
    const std::vector<std::string> lines = trace.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("folder " + folder_.EntryPath("missing") + " skipped"));
    EXPECT_THAT(lines[1], HasSubstr("NSS database " + folder_.EntryPath("no-database") + " skipped"));

    // The fixture sets up only the token "Card", so this URI matches none and the last working
    // source fails as well. The space in the name is percent-encoded, as PKCS #11 URIs require.
    settings[2].value = "pkcs11:token=Not%20Inserted?module-path=" + qs_test::SoftHsm::ModulePath();
    const auto none_opens = certstore::OpenSourcesStore(settings);
    ASSERT_FALSE(none_opens) << "no source opens";
    // Why, source by source, as the notice tells it.
    EXPECT_THAT(none_opens.error().text,
                testing::StartsWith("folder " + folder_.EntryPath("missing") + ": No such file or directory; "
                                    "NSS database " + folder_.EntryPath("no-database") + ": there is no folder "));
    EXPECT_THAT(none_opens.error().text, HasSubstr("; PKCS #11 tokens pkcs11:token=Not%20Inserted?module-path="));
    // The values still point at things that do not exist, yet the error must speak only of the
    // sources being off: a source that is off is not tried.
    for (auto& setting : settings) setting.on = false;
    const auto all_off = certstore::OpenSourcesStore(settings);
    ASSERT_FALSE(all_off) << "every source is off";
    EXPECT_EQ(all_off.error().text, "every source is turned off (QUILLSTROKE_STORE, QUILLSTROKE_NSSDB, "
                                    "QUILLSTROKE_PKCS11 set to the empty string)");
}

TEST_F(ThreeSources, ALaterSourceIsOpenedOnlyWhenTheWalkReachesIt) {
    std::vector<StoreSourceSetting> settings = Settings();
    // The missing database serves as a probe: trying to open it leaves a trace line, which shows
    // when the walk got there.
    settings[1].value = folder_.EntryPath("no-database");
    qs_test::ScopedTraceRecorder trace;
    auto store = certstore::OpenSourcesStore(settings);
    ASSERT_TRUE(store) << store.error().text;
    auto first = (*store)->Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(Thumbprint(*first), shared_.thumbprint);
    EXPECT_TRUE(trace.Lines().empty()) << "the NSS database was not opened yet";
    ASSERT_TRUE((*store)->Next());  // the token's
    // To reach the token, the second call had to pass the keyless entry and try the database,
    // whose failure is the one line.
    EXPECT_EQ(trace.Lines().size(), 1u);
}

}  // namespace
