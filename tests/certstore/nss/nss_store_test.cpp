// The NSS database source over databases made with certutil and pk12util:
// which certificates it offers, signing with their keys, and the database
// password given by file, wrong, or not at all.
#include "certstore/nss/nss_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/certstore/store_test_helpers.h"
#include "tests/support/env_override.h"
#include "tests/support/token_fixtures.h"

namespace {

using certstore::SignRefusal;
using qs_test::ExpectSignsVerifiably;
using qs_test::Find;
using qs_test::Walk;
using storetool::KeyKind;
using testing::HasSubstr;
using qs_test::EnvOverride;

class NssStoreTest : public testing::Test {
protected:
    void SetUp() override {
        if (auto missing = qs_test::MissingNssTools()) GTEST_SKIP() << "needs " << *missing;
    }

    std::vector<std::unique_ptr<certstore::StoreCertificate>> Open(const qs_test::NssDb& db) {
        auto store = certstore::OpenNssStore(db.Path(), {});
        EXPECT_TRUE(store) << store.error().text;
        return store ? Walk(**store) : std::vector<std::unique_ptr<certstore::StoreCertificate>>{};
    }

    EnvOverride password_file_{"QUILLSTROKE_NSSDB_PASSWORD_FILE", nullptr};
};

TEST_F(NssStoreTest, OffersTheCertificatesWithTheirKeyAndSignsWithThemWithoutAPassword) {
    const qs_test::NssDb db("");
    const auto rsa = db.Import("rsa signer", qs_test::ValidCert(KeyKind::kRsa, "CN=Jane Doe,O=Example Org"));
    const auto ec = db.Import("ec signer", qs_test::ValidCert(KeyKind::kEc, "CN=Jane Doe EC,O=Example Org"));
    // A certificate without its key, as a CA's is kept: not offered.
    const auto foreign = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    qs_test::WriteTextFile(db.Path() + "/../ca.pem", foreign.cert_pem);
    std::string output;
    ASSERT_EQ(qs_test::RunProgram({"certutil", "-A", "-d", "sql:" + db.Path(), "-n", "some ca", "-t", "C,,",
                                        "-a", "-i", db.Path() + "/../ca.pem"},
                                       output),
              0)
        << output;

    const auto entries = Open(db);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Find(entries, foreign.thumbprint), nullptr);
    const struct {
        qs_test::PlacedCertificate placed;
        std::string common_name, key_type;
    } expected[] = {{rsa, "Jane Doe", "RSA 2048"}, {ec, "Jane Doe EC", "EC prime256v1"}};
    for (const auto& [placed, common_name, key_type] : expected) {
        const certstore::StoreCertificate* cert = Find(entries, placed.thumbprint);
        ASSERT_NE(cert, nullptr);
        const certstore::CertificateSummary summary = cert->Describe();
        EXPECT_TRUE(summary.has_key);
        EXPECT_THAT(summary.origin, HasSubstr("NSS database " + db.Path() + ": "));
        qs_test::ExpectDescribed(summary, common_name, "Example Org", key_type);
        for (const certstore::SignatureForm form : qs_test::kAllForms) {
            SCOPED_TRACE(certstore::SignatureFormName(form));
            ExpectSignsVerifiably(*cert, placed.cert_path, form);
        }
    }
}

TEST_F(NssStoreTest, PasswordFromTheSettingsFileWrongOrMissing) {
    const qs_test::NssDb db("db pass-word");
    const auto placed = db.Import("signer", qs_test::ValidCert(KeyKind::kEc));
    const auto entries = Open(db);  // listing needs no password
    ASSERT_EQ(entries.size(), 1u);
    const certstore::StoreCertificate& cert = *entries.front();

    {
        SCOPED_TRACE("no password file and no way to ask");
        const auto refusal = qs_test::Refusal(cert, "x");
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->reason, SignRefusal::Reason::kNoPin);
        EXPECT_THAT(refusal->message, HasSubstr("QUILLSTROKE_NSSDB_PASSWORD_FILE"));
    }
    {
        SCOPED_TRACE("a wrong password");
        qs_test::WriteTextFile(db.Path() + "/../wrong", "not the password\n");
        EnvOverride file("QUILLSTROKE_NSSDB_PASSWORD_FILE", db.Path() + "/../wrong");
        const auto refusal = qs_test::Refusal(cert, "x");
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->reason, SignRefusal::Reason::kWrongPin);
        EXPECT_THAT(refusal->message, HasSubstr("password for the NSS database " + db.Path() + " is wrong"));
    }
    {
        SCOPED_TRACE("the right one");
        EnvOverride file("QUILLSTROKE_NSSDB_PASSWORD_FILE", db.PasswordFile());
        ExpectSignsVerifiably(cert, placed.cert_path);
    }
}

// The database stays open between walks while its files are unchanged; a
// certificate imported or deleted by another program shows at the next walk
// as it does with nothing kept. The files are let settle first, so that the
// open database is kept.
TEST_F(NssStoreTest, ACertificateImportedOrDeletedBetweenWalksShowsAtTheNextWalk) {
    const qs_test::NssDb db("");
    // Subjects of their own: NSS gives certificates of one subject one nickname.
    const auto named = [](const char* subject) {
        storetool::NewCertOptions options = qs_test::ValidCert();
        options.subject = subject;
        return options;
    };
    const auto first = db.Import("first", named("CN=First Signer"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const auto offered = [&] {
        std::vector<std::string> thumbprints;
        for (const auto& entry : Open(db)) thumbprints.push_back(qs_test::Thumbprint(*entry));
        return thumbprints;
    };
    ASSERT_THAT(offered(), testing::ElementsAre(first.thumbprint));
    ASSERT_THAT(offered(), testing::ElementsAre(first.thumbprint)) << "walked again with the database kept";

    const auto second = db.Import("second", named("CN=Second Signer"));
    {
        const auto entries = Open(db);
        const certstore::StoreCertificate* added = Find(entries, second.thumbprint);
        ASSERT_NE(added, nullptr);
        ExpectSignsVerifiably(*added, second.cert_path);
    }
    EXPECT_THAT(offered(), testing::UnorderedElementsAre(first.thumbprint, second.thumbprint));

    std::string output;
    ASSERT_EQ(qs_test::RunProgram({"certutil", "-D", "-d", "sql:" + db.Path(), "-n", "first"}, output), 0) << output;
    const std::vector<std::string> after = offered();
    EXPECT_THAT(after, testing::ElementsAre(second.thumbprint));
    certstore::ReleaseKeptNssDatabase();
    EXPECT_EQ(offered(), after) << "the same with nothing kept";
}

TEST_F(NssStoreTest, AFolderWithoutADatabaseCannotBeOpened) {
    qs_test::TempFolder empty;
    for (const std::string& path : {empty.Path().string(), empty.Path().string() + "/missing"}) {
        const auto store = certstore::OpenNssStore(path, {});
        ASSERT_FALSE(store) << path;
        EXPECT_FALSE(store.error().text.empty());
    }
}


// Whoever can change the database's folder, a folder on its way or one of
// its files can put keys of their choice in it: such a database is refused,
// even once it was opened and kept, with the folder or file and its mode
// named. A FIFO in place of a file is refused without being opened.
TEST_F(NssStoreTest, ADatabaseThatOthersCanChangeIsRefused) {
    const qs_test::NssDb db("");
    db.Import("rsa signer", qs_test::ValidCert());
    const std::string parent = std::filesystem::canonical(db.Path() + "/..").string();
    const std::string cert9 = db.Path() + "/cert9.db";
    ASSERT_EQ(Open(db).size(), 1u);

    struct Case {
        std::string name;
        std::function<void()> change, undo;
        std::string says;
    };
    const auto chmod_case = [](const std::string& path, mode_t mode, mode_t back, const std::string& says) {
        return Case{says, [=] { ASSERT_EQ(::chmod(path.c_str(), mode), 0); },
                    [=] { ASSERT_EQ(::chmod(path.c_str(), back), 0); }, says};
    };
    std::vector<Case> cases = {
        chmod_case(db.Path(), 0777, 0700, "the folder " + db.Path() + " can be changed by other users (mode 0777)"),
        chmod_case(parent, 0777, 0700, "the folder " + parent + " on the way to " + db.Path() +
                                           " can be changed by other users (mode 0777)"),
        chmod_case(db.Path() + "/key4.db", 0666, 0600,
                   db.Path() + "/key4.db can be changed by other users (mode 0666)"),
        {"a FIFO",
         [&] {
             ASSERT_EQ(::rename(cert9.c_str(), (cert9 + ".real").c_str()), 0);
             ASSERT_EQ(::mkfifo(cert9.c_str(), 0600), 0);
         },
         [&] { ASSERT_EQ(::rename((cert9 + ".real").c_str(), cert9.c_str()), 0); },
         cert9 + " is not a regular file but a FIFO"},
        {"a link",
         [&] {
             ASSERT_EQ(::rename(cert9.c_str(), (cert9 + ".real").c_str()), 0);
             ASSERT_EQ(::symlink((cert9 + ".real").c_str(), cert9.c_str()), 0);
         },
         [&] {
             ASSERT_EQ(::unlink(cert9.c_str()), 0);
             ASSERT_EQ(::rename((cert9 + ".real").c_str(), cert9.c_str()), 0);
         },
         cert9 + " is a symbolic link"},
    };
    if (::geteuid() == 0) {  // as root, the files can be given to another user
        cases.push_back({"another user's file", [&] { ASSERT_EQ(::chown(cert9.c_str(), 65534, 65534), 0); },
                         [&] { ASSERT_EQ(::chown(cert9.c_str(), 0, 0), 0); }, cert9 + " belongs to user 65534"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const auto refused = certstore::OpenNssStore(db.Path(), {});
        c.undo();
        ASSERT_FALSE(refused);
        EXPECT_THAT(refused.error().text, HasSubstr(c.says));
    }
    EXPECT_EQ(Open(db).size(), 1u);
}

}  // namespace
