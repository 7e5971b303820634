// quillstroke-store, run as a person runs it.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "certstore/folder/directory_store.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/env_override.h"
#include "tests/support/token_fixtures.h"

namespace {

using qs_test::TempStore;
using testing::HasSubstr;

// The rows of a list: the lines that hold a thumbprint, each split into its
// columns (mark, thumbprint, state, key, signing needs, validity, subject,
// source); the mark is "*" or empty.
std::vector<std::vector<std::string>> ListRows(const std::string& output) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = output.substr(start, end - start);
        std::vector<std::string> fields = {line.starts_with("*") ? "*" : ""};
        std::size_t at = line.find_first_not_of(" *");
        if (at == std::string::npos || line.size() < at + 40 ||
            line.find_first_not_of("0123456789ABCDEF", at) != at + 40)
            continue;
        while (at != std::string::npos) {
            const std::size_t gap = line.find("  ", at);
            fields.push_back(line.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
            at = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

struct Result {
    int status;
    std::string output;
};

class StoreTool : public testing::Test {
protected:
    Result Run(std::vector<std::string> args, const std::string& store) {
        args.insert(args.begin(), {QS_STORE_TOOL, "--store", store});
        Result result{};
        result.status = qs_test::RunProgram(args, result.output);
        return result;
    }
    Result Run(std::vector<std::string> args) { return Run(std::move(args), store_.Path() + "/my"); }

    std::string Store() const { return store_.Path() + "/my"; }

    static unsigned Mode(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    // A file outside the store to import from.
    std::string Input(const std::string& name, const std::string& bytes) {
        store_.WriteFile(name, bytes);
        return store_.EntryPath(name);
    }

    TempStore store_;  // scratch folder; the store itself is its "my" subfolder
};

TEST_F(StoreTool, CreateTestCertMakesPrivateEntriesThatListShows) {
    const Result rsa = Run({"create-test-cert", "--subject", "CN=Jane Doe,O=Example", "--name", "a.pem"});
    ASSERT_EQ(rsa.status, 0) << rsa.output;
    const std::string thumbprint = rsa.output.substr(0, 40);
    EXPECT_EQ(Mode(Store()), 0700u);
    EXPECT_EQ(Mode(Store() + "/a.pem"), 0600u);
    ASSERT_EQ(Run({"create-test-cert", "--key", "ec", "--days", "-1", "--name", "b.pem"}).status, 0);
    ASSERT_EQ(Run({"create-test-cert", "--not-before", "2", "--name", "c.pem"}).status, 0);

    const Result list = Run({"list"});
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_THAT(list.output, testing::StartsWith("   THUMBPRINT  "));
    EXPECT_THAT(list.output, HasSubstr("  STATE  "));
    EXPECT_THAT(list.output, HasSubstr("  SIGNING NEEDS  "));
    const auto rows = ListRows(list.output);
    ASSERT_EQ(rows.size(), 3u) << list.output;
    using Row = std::vector<std::string>;
    // The expired and the not-yet-valid one are never taken; the first valid one is.
    EXPECT_EQ(Row(rows[0].begin(), rows[0].begin() + 5), (Row{"*", thumbprint, "usable", "RSA-2048", "nothing"}));
    EXPECT_EQ(Row(rows[1].begin() + 2, rows[1].begin() + 5), (Row{"expired", "EC P-256", "nothing"}));
    EXPECT_EQ(Row(rows[2].begin(), rows[2].begin() + 3), (Row{"", rows[2][1], "not-yet-valid"}));
    EXPECT_EQ(rows[0][6], "CN=Jane Doe, O=Example");
    EXPECT_EQ(rows[0][7], "a.pem");
    EXPECT_THAT(list.output, HasSubstr("* a run without a display (a script, a terminal, quillstroke-sign without "
                                       "--cert) signs with this one: the first certificate that can sign and is "
                                       "valid now."));

    // Named by the setting, the expired one is taken all the same (and said so).
    qs_test::EnvOverride named("QUILLSTROKE_SIGNER_CERT", rows[1][1]);
    const Result chosen = Run({"list"});
    const auto chosen_rows = ListRows(chosen.output);
    ASSERT_EQ(chosen_rows.size(), 3u) << chosen.output;
    EXPECT_EQ(chosen_rows[0][0] + "|" + chosen_rows[1][0] + "|" + chosen_rows[2][0], "|*|");
    EXPECT_THAT(chosen.output, HasSubstr("signs with this one: QUILLSTROKE_SIGNER_CERT names it."));
}

TEST_F(StoreTool, ImportsPemAndPkcs12AsPasswordLessPrivateEntries) {
    const auto pem = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    const auto p12 = qs_test::MakeCertMaterial(qs_test::ValidCert(storetool::KeyKind::kEc), "s3cret pass");
    const Result from_pem = Run({"import", Input("in.pem", pem.key_pem + pem.cert_pem)});
    ASSERT_EQ(from_pem.status, 0) << from_pem.output;
    store_.WriteFile("password", "s3cret pass\n");
    const Result from_file = Run({"import", Input("in.p12", p12.pkcs12), "--password-file", store_.EntryPath("password")});
    ASSERT_EQ(from_file.status, 0) << from_file.output;

    EXPECT_EQ(Mode(Store() + "/" + pem.thumbprint + ".pem"), 0600u);
    EXPECT_EQ(Mode(Store() + "/" + p12.thumbprint + ".pem"), 0600u);
    auto walk = certstore::OpenDirectoryStore(Store()).value_or(nullptr);
    ASSERT_TRUE(walk);
    int signers = 0;
    while (auto cert = walk->Next()) {
        EXPECT_TRUE(cert->SignDetached(nullptr, 0, certstore::SignatureForm::kPkcs7Sha1)) << cert->Describe().entry;
        ++signers;
    }
    EXPECT_EQ(signers, 2);

    // The same file again needs --force.
    const Result again = Run({"import", store_.EntryPath("in.pem")});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.output, HasSubstr("already has an entry"));
    EXPECT_EQ(Run({"import", store_.EntryPath("in.pem"), "--force"}).status, 0);
}

TEST_F(StoreTool, Pkcs12PasswordFromTheEnvironmentAndItsFailures) {
    const auto p12 = qs_test::MakeCertMaterial(qs_test::ValidCert(), "right");
    const std::string file = Input("locked.p12", p12.pkcs12);

    qs_test::EnvOverride wrong("QS_TEST_P12_PASSWORD", "wrong");
    Result result = Run({"import", file, "--password-env", "QS_TEST_P12_PASSWORD"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.output, HasSubstr("wrong password for " + file));

    result = Run({"import", file});  // no terminal to ask on
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.output, HasSubstr("protected by a password"));

    qs_test::EnvOverride right("QS_TEST_P12_PASSWORD", "right");
    result = Run({"import", file, "--password-env", "QS_TEST_P12_PASSWORD"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr(p12.thumbprint));
}

TEST_F(StoreTool, ImportFailuresNameWhatIsWrong) {
    const auto first = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    const auto second = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    struct Case {
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {store_.EntryPath("missing.pem"), "cannot read"},
        {Input("cert-only.pem", first.cert_pem), "holds no private key"},
        {Input("mismatch.pem", first.cert_pem + second.key_pem), "does not belong to its certificate"},
        {Input("garbage.p12", "not a certificate at all"), "not a readable PEM or PKCS #12 file"},
        {Input("key-only.pem", first.key_pem), "holds no certificate"},
    };
    for (const Case& c : cases) {
        const Result result = Run({"import", c.file});
        EXPECT_EQ(result.status, 1) << c.file;
        EXPECT_THAT(result.output, HasSubstr(c.message)) << c.file;
        EXPECT_THAT(result.output, testing::Not(HasSubstr("-legacy"))) << "not a legacy PKCS #12 file: " << c.file;
    }
    // Nothing was half-written.
    EXPECT_EQ(::access(Store().c_str(), F_OK) != 0 || std::filesystem::is_empty(Store()), true);
}

TEST_F(StoreTool, StoreThatCannotBeWrittenOrOpened) {
    store_.WriteFile("plain-file", "x");
    const Result create = Run({"create-test-cert"}, store_.EntryPath("plain-file") + "/my");
    EXPECT_EQ(create.status, 1);
    EXPECT_THAT(create.output, HasSubstr("cannot create the store folder"));

    const Result list = Run({"list"}, store_.EntryPath("missing"));
    EXPECT_EQ(list.status, 1);
    EXPECT_THAT(list.output, HasSubstr("no certificate source can be read\n  folder " + store_.EntryPath("missing") +
                                       " cannot be read: "));
    EXPECT_THAT(list.output, HasSubstr("run 'quillstroke-store import FILE'"));
}

// One line per certificate of every source, saying where it comes from and
// its state: the one that the NSS database holds as well as the folder is a
// duplicate there, and the token tells that a wrong PIN was tried.
TEST_F(StoreTool, ListShowsEverySourceWithWhereEachCertificateComesFrom) {
    if (auto missing = qs_test::MissingNssTools()) GTEST_SKIP() << "needs " << *missing;
    if (auto missing = qs_test::MissingTokenTools()) GTEST_SKIP() << "needs " << *missing;
    const auto shared = qs_test::MakeCertMaterial(qs_test::ValidCert(storetool::KeyKind::kEc), "");
    ASSERT_EQ(Run({"import", Input("shared.pem", shared.cert_pem + shared.key_pem)}).status, 0);
    const qs_test::NssDb nss("nss password");
    nss.Import("shared", shared);
    storetool::NewCertOptions options = qs_test::ValidCert();
    options.subject = "CN=Only In NSS";
    const auto nss_only = nss.Import("nss", options);
    const qs_test::SoftHsm hsm;
    hsm.InitToken("Tool Card", "1234");
    const auto token = hsm.AddCertificate("Tool Card", "1234", "01", "card key", qs_test::ValidCert());
    std::string output;
    qs_test::RunProgram({"pkcs11-tool", "--module", qs_test::SoftHsm::ModulePath(), "--token-label",
                              "Tool Card", "--login", "--pin", "9999", "-O"},
                             output);

    qs_test::EnvOverride nssdb("QUILLSTROKE_NSSDB", nss.Path());
    qs_test::EnvOverride pkcs11("QUILLSTROKE_PKCS11",
                                        "pkcs11:token=Tool%20Card?module-path=" + qs_test::SoftHsm::ModulePath());
    const Result list = Run({"list"});
    ASSERT_EQ(list.status, 0) << list.output;
    const auto rows = ListRows(list.output);
    ASSERT_EQ(rows.size(), 4u) << list.output;
    using Row = std::vector<std::string>;
    const Row expected[] = {
        {"*", shared.thumbprint, "usable", "EC P-256", "nothing"},
        {"", nss_only.thumbprint, "usable", "RSA-2048", "the database password"},
        {"", shared.thumbprint, "duplicate", "EC P-256", "the database password"},
        {"", token.thumbprint, "usable,pin-count-low", "RSA-2048", "the token PIN"},
    };
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Row(rows[i].begin(), rows[i].begin() + 5), expected[i]) << i;
    EXPECT_EQ(rows[0][7], shared.thumbprint + ".pem");
    EXPECT_EQ(rows[1][6], "CN=Only In NSS");
    EXPECT_EQ(rows[1][7], "NSS database " + nss.Path() + ": nss");
    EXPECT_EQ(rows[2][7], "NSS database " + nss.Path() + ": shared (offered by " + Store() + "/" + shared.thumbprint +
                              ".pem)");
    EXPECT_EQ(rows[3][7], "token “Tool Card”: card key");

    // The same for scripts: one well-formed JSON document on standard output.
    const std::string json_file = store_.EntryPath("list.json");
    ASSERT_EQ(qs_test::RunProgram({"sh", "-c", "\"$0\" --store \"$1\" list --json >\"$2\"", QS_STORE_TOOL, Store(),
                                   json_file},
                                  output),
              0)
        << output;
    if (qs_test::RunProgram({"python3", "-c", "print(1)"}, output) != 0) GTEST_SKIP() << "needs python3 to read JSON";
    const char* check =
        "import json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "print(len(d['certificates']), [s['state'] for s in d['sources']])\n"
        "for c in d['certificates']:\n"
        "    print(c['thumbprint'], c['state'], c['pin_state'], c['key_type'], c['needs'], c['taken_without_display'])\n"
        "print(d['certificates'][3]['origin'])\n";
    ASSERT_EQ(qs_test::RunProgram({"python3", "-c", check, json_file}, output), 0) << output;
    EXPECT_EQ(output, "4 ['open', 'open', 'open']\n" + shared.thumbprint + " usable  EC P-256 none True\n" +
                          nss_only.thumbprint + " usable  RSA-2048 database-password False\n" + shared.thumbprint +
                          " duplicate  EC P-256 database-password False\n" + token.thumbprint +
                          " usable pin-count-low RSA-2048 token-pin False\ntoken “Tool Card”: card key\n");
}

// Quotes, backslashes and non-ASCII letters in a subject stay one JSON string.
TEST_F(StoreTool, ListJsonEscapesWhatASubjectHolds) {
    if (std::string output; qs_test::RunProgram({"python3", "-c", "print(1)"}, output) != 0)
        GTEST_SKIP() << "needs python3 to read JSON";
    const std::string subject = "CN=Zo\u00eb \"Q\" \\\\ Back";  // the tool reads "\\" as one backslash
    ASSERT_EQ(Run({"create-test-cert", "--subject", subject}).status, 0);
    const std::string json_file = store_.EntryPath("list.json");
    std::string output;
    ASSERT_EQ(qs_test::RunProgram({"sh", "-c", "\"$0\" --store \"$1\" list --json >\"$2\"", QS_STORE_TOOL, Store(),
                                   json_file},
                                  output),
              0)
        << output;
    ASSERT_EQ(qs_test::RunProgram({"python3", "-c",
                                   "import json, sys\n"
                                   "sys.stdout.buffer.write(json.load(open(sys.argv[1]))['certificates'][0]"
                                   "['subject'].encode())",
                                   json_file},
                                  output),
              0)
        << output;
    // As the table shows it (RFC 2253 escapes the quotes and the backslash), back from JSON unchanged.
    EXPECT_EQ(output, R"(CN=Zoë \"Q\" \\ Back)");
}

// A token that was taken out: its source is named once, with the one step.
TEST_F(StoreTool, ListAfterATokenIsRemovedAsksToInsertIt) {
    if (auto missing = qs_test::MissingTokenTools()) GTEST_SKIP() << "needs " << *missing;
    const qs_test::SoftHsm hsm;
    hsm.InitToken("Other Card", "1234");
    qs_test::EnvOverride folder_off("QUILLSTROKE_STORE", "");
    qs_test::EnvOverride uri("QUILLSTROKE_PKCS11",
                             "pkcs11:token=Gone%20Card?module-path=" + qs_test::SoftHsm::ModulePath());
    std::string output;
    const int status = qs_test::RunProgram({QS_STORE_TOOL, "list"}, output);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "quillstroke-store: no certificate source can be read\n  PKCS #11 tokens pkcs11:token=Gone%20Card"
                      "?module-path=" + qs_test::SoftHsm::ModulePath() + " cannot be read: the token “Gone Card” is "
                      "not there (tokens present: “Other Card”); insert the token “Gone Card”\n");
}

TEST_F(StoreTool, ImportOfACertificateThatCannotSignNowWarnsWithItsDates) {
    const auto expired = qs_test::MakeCertMaterial(qs_test::ExpiredCert(storetool::KeyKind::kEc), "");
    const auto future = qs_test::MakeCertMaterial(qs_test::NotYetValidCert(storetool::KeyKind::kEc), "");
    const auto current = qs_test::MakeCertMaterial(qs_test::ValidCert(storetool::KeyKind::kEc), "");
    Result result = Run({"import", Input("expired.pem", expired.cert_pem + expired.key_pem)});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, testing::MatchesRegex("(.|\n)*warning: the certificate “[^”]+” has expired: its period "
                                                     "ended [0-9-]+ [0-9:]+ UTC; the broker will not sign(.|\n)*"));
    result = Run({"import", Input("future.pem", future.cert_pem + future.key_pem)});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("is not valid yet: its period begins "));
    result = Run({"import", Input("current.pem", current.cert_pem + current.key_pem)});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, testing::Not(HasSubstr("warning")));
}

TEST_F(StoreTool, ALegacyPkcs12FileGetsTheWholeConversionCommandThatWorks) {
    const auto material = qs_test::MakeCertMaterial(qs_test::ValidCert(storetool::KeyKind::kEc), "");
    const std::string pem = Input("in.pem", material.cert_pem + material.key_pem);
    const std::string legacy = store_.EntryPath("old export.p12");
    std::string output;
    if (qs_test::RunProgram({"openssl", "pkcs12", "-export", "-legacy", "-in", pem, "-passout", "pass:secret", "-out",
                             legacy},
                            output) != 0) {
        GTEST_SKIP() << "openssl cannot write a legacy PKCS #12 file here: " << output;
    }
    qs_test::EnvOverride password("QS_TEST_P12_PASSWORD", "secret");
    const Result result = Run({"import", legacy, "--password-env", "QS_TEST_P12_PASSWORD"});
    EXPECT_EQ(result.status, 1);
    const std::string command = "openssl pkcs12 -legacy -in '" + legacy + "' -nodes | quillstroke-store --store " +
                                Store() + " import /dev/stdin";
    ASSERT_THAT(result.output, HasSubstr(command)) << result.output;

    // The command does what it says (the password given on openssl's command line here).
    const std::string run = "openssl pkcs12 -legacy -in '" + legacy + "' -passin pass:secret -nodes | " +
                            std::string(QS_STORE_TOOL) + " --store " + Store() + " import /dev/stdin";
    ASSERT_EQ(qs_test::RunProgram({"sh", "-c", run}, output), 0) << output;
    EXPECT_THAT(Run({"list"}).output, HasSubstr(material.thumbprint));
}

TEST_F(StoreTool, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"import"},
        {"import", "a.p12", "--password", "visible"},
        {"create-test-cert", "--key", "dsa"},
        {"create-test-cert", "--days", "ten"},
        {"create-test-cert", "--name", "../escape.pem"},
        {"list", "--bogus"},
        {"create-test-cert", "--subject", "no field name"},
    };
    for (const auto& args : cases) {
        const Result result = Run(args);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(args);
        EXPECT_THAT(result.output, HasSubstr("--help")) << testing::PrintToString(args);
    }
    // A near miss gets its likely meaning.
    EXPECT_THAT(Run({"lsit"}).output, HasSubstr("unknown command lsit (did you mean list?)"));
    EXPECT_THAT(Run({"list", "--jsno"}).output, HasSubstr("unknown option --jsno (did you mean --json?)"));
    EXPECT_THAT(Run({"frobnicate"}).output, testing::Not(HasSubstr("did you mean")));
    const Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.output, HasSubstr("create-test-cert"));
    const Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_THAT(version.output, testing::StartsWith("quillstroke-store "));
}

}  // namespace
