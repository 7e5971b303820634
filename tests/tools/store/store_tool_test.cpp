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

// What a run of the tool leaves behind: its exit status, and the text in which the tests look for
// listings and error messages alike.
struct Result {
    int status;
    std::string output;
};

class StoreTool : public testing::Test {
protected:
    Result Run(std::vector<std::string> args, const std::string& store) {
        // Puts the program and the --store option in front, so `args` starts with the subcommand:
        // {"list"} runs as `<tool> --store <store> list`.
        args.insert(args.begin(), {QS_STORE_TOOL, "--store", store});
        Result result{};
        result.status = qs_test::RunProgram(args, result.output);
        return result;
    }
    // Uses the "my" subfolder, which the fixture does not create; the first command that writes an
    // entry has to make it.
    Result Run(std::vector<std::string> args) { return Run(std::move(args), store_.Path() + "/my"); }

    std::string Store() const { return store_.Path() + "/my"; }

    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
    // these fails the comparison too. When stat fails, the zeroed struct gives 0, which matches
    // none of the expected modes.
    static unsigned Mode(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }

    // A file outside the store to import from.
    std::string Input(const std::string& name, const std::string& bytes) {
        // Lands in the scratch folder beside "my", so the file is not itself an entry of the
        // store.
        store_.WriteFile(name, bytes);
        return store_.EntryPath(name);
    }

    TempStore store_;  // scratch folder; the store itself is its "my" subfolder
};

TEST_F(StoreTool, CreateTestCertMakesPrivateEntriesThatListShows) {
    const Result rsa = Run({"create-test-cert", "--subject", "CN=Jane Doe,O=Example", "--name", "a.pem"});
    ASSERT_EQ(rsa.status, 0) << rsa.output;
    // The command's output begins with the thumbprint, 40 characters long.
    const std::string thumbprint = rsa.output.substr(0, 40);
    EXPECT_EQ(Mode(Store()), 0700u);
    EXPECT_EQ(Mode(Store() + "/a.pem"), 0600u);
    // A lifetime of -1 days is over at once, which gives an expired certificate; the next command
    // gives one whose period has yet to begin.
    ASSERT_EQ(Run({"create-test-cert", "--key", "ec", "--days", "-1", "--name", "b.pem"}).status, 0);
    ASSERT_EQ(Run({"create-test-cert", "--not-before", "2", "--name", "c.pem"}).status, 0);

    const Result list = Run({"list"});
    ASSERT_EQ(list.status, 0) << list.output;
    // In the order of the entry names a.pem, b.pem and c.pem. The first and third were made
    // without --key, so they also pin the default key, RSA 2048.
    const std::vector<std::string> expected_lines = {
        thumbprint + "  usable  RSA 2048  ",
        "  expired  EC prime256v1  ",
        "  not-yet-valid  RSA 2048  ",
    };
    std::vector<std::string> lines;
    // Only text that ends in a newline counts as a line: "a\nb\n" gives "a" and "b", and the
    // search from position 4 then finds nothing and ends the loop.
    for (std::size_t start = 0, end; (end = list.output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(list.output.substr(start, end - start));
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(lines.size(), 3u) << list.output;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], HasSubstr(expected_lines[i]));
    EXPECT_THAT(lines[0], HasSubstr("CN=Jane Doe, O=Example  [a.pem]"));
}

TEST_F(StoreTool, ImportsPemAndPkcs12AsPasswordLessPrivateEntries) {
    const auto pem = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    const auto p12 = qs_test::MakeCertMaterial(qs_test::ValidCert(storetool::KeyKind::kEc), "s3cret pass");
    const Result from_pem = Run({"import", Input("in.pem", pem.key_pem + pem.cert_pem)});
    ASSERT_EQ(from_pem.status, 0) << from_pem.output;
    // The file ends in a newline that is not part of the password, while the space inside the
    // password is.
    store_.WriteFile("password", "s3cret pass\n");
    const Result from_file = Run({"import", Input("in.p12", p12.pkcs12), "--password-file", store_.EntryPath("password")});
    ASSERT_EQ(from_file.status, 0) << from_file.output;

    // Without --name, an entry is called after its certificate's thumbprint.
    EXPECT_EQ(Mode(Store() + "/" + pem.thumbprint + ".pem"), 0600u);
    EXPECT_EQ(Mode(Store() + "/" + p12.thumbprint + ".pem"), 0600u);
    // Reads the store through the library and not through the tool, so the entries are checked by
    // what opens them for signing. A failed open becomes a null pointer, which the next line
    // catches.
    auto walk = certstore::OpenDirectoryStore(Store()).value_or(nullptr);
    ASSERT_TRUE(walk);
    int signers = 0;
    while (auto cert = walk->Next()) {
        // No password is given anywhere here, so a signature, even over empty content, shows that
        // the key was stored without one.
        EXPECT_TRUE(cert->SignDetached(nullptr, 0, certstore::SignatureForm::kPkcs7Sha1)) << cert->Describe().entry;
        ++signers;
    }
    // Without this count, a store with no entries would pass, as the loop body would never run.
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

    // Stays in force while `right` later sets the same variable. Locals are destroyed in reverse
    // order, so `right` goes first and the two overrides unwind as they were nested.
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
    // Two separate certificates with a key each, so that the certificate of one can be paired with
    // the key of the other below.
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
        // Advice about legacy files would send the user the wrong way here, since none of these
        // inputs is one.
        EXPECT_THAT(result.output, testing::Not(HasSubstr("-legacy"))) << "not a legacy PKCS #12 file: " << c.file;
    }
    // Nothing was half-written.
    EXPECT_EQ(::access(Store().c_str(), F_OK) != 0 || std::filesystem::is_empty(Store()), true);
}

TEST_F(StoreTool, StoreThatCannotBeWrittenOrOpened) {
    // A regular file in the place of a parent folder makes creation fail for every user, even
    // root, which removing write permission would not.
    store_.WriteFile("plain-file", "x");
    const Result create = Run({"create-test-cert"}, store_.EntryPath("plain-file") + "/my");
    EXPECT_EQ(create.status, 1);
    EXPECT_THAT(create.output, HasSubstr("cannot create the store folder"));

    // Listing does not create a store that is missing; it reports it and exits with 1.
    const Result list = Run({"list"}, store_.EntryPath("missing"));
    EXPECT_EQ(list.status, 1);
    EXPECT_THAT(list.output, HasSubstr("cannot be opened"));
}

// One line per certificate of every source, saying where it comes from and
// its state: the one that the NSS database holds as well as the folder is a
// duplicate there, and the token tells that a wrong PIN was tried.
TEST_F(StoreTool, ListShowsEverySourceWithWhereEachCertificateComesFrom) {
    if (auto missing = qs_test::MissingNssTools()) GTEST_SKIP() << "needs " << *missing;
    if (auto missing = qs_test::MissingTokenTools()) GTEST_SKIP() << "needs " << *missing;
    const auto shared = qs_test::MakeCertMaterial(qs_test::ValidCert(storetool::KeyKind::kEc), "");
    // Imported before the NSS and token variables are set, so this step involves the folder alone.
    ASSERT_EQ(Run({"import", Input("shared.pem", shared.cert_pem + shared.key_pem)}).status, 0);
    const qs_test::NssDb nss("");
    nss.Import("shared", shared);
    storetool::NewCertOptions options = qs_test::ValidCert();
    options.subject = "CN=Only In NSS";
    const auto nss_only = nss.Import("nss", options);
    const qs_test::SoftHsm hsm;
    hsm.InitToken("Tool Card", "1234");
    const auto token = hsm.AddCertificate("Tool Card", "1234", "01", "card key", qs_test::ValidCert());
    std::string output;
    // Tries 9999 on a token whose PIN is 1234. The login is meant to fail, so the status is not
    // looked at; what counts is the token's low-count flag, which the last line of the list has to
    // show.
    qs_test::RunProgram({"pkcs11-tool", "--module", qs_test::SoftHsm::ModulePath(), "--token-label",
                              "Tool Card", "--login", "--pin", "9999", "-O"},
                             output);

    qs_test::EnvOverride nssdb("QUILLSTROKE_NSSDB", nss.Path());
    // The value is a PKCS #11 URI, in which the space of "Tool Card" has to be written as %20.
    qs_test::EnvOverride pkcs11("QUILLSTROKE_PKCS11",
                                        "pkcs11:token=Tool%20Card?module-path=" + qs_test::SoftHsm::ModulePath());
    const Result list = Run({"list"});
    ASSERT_EQ(list.status, 0) << list.output;
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = list.output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(list.output.substr(start, end - start));
    // One certificate from the folder, two from the NSS database and one from the token; the
    // shared one is listed twice, not merged.
    ASSERT_EQ(lines.size(), 4u) << list.output;
    EXPECT_THAT(lines[0], HasSubstr(shared.thumbprint + "  usable  EC prime256v1  "));
    EXPECT_THAT(lines[0], HasSubstr("  [" + shared.thumbprint + ".pem]"));
    EXPECT_THAT(lines[1], HasSubstr(nss_only.thumbprint + "  usable  RSA 2048  "));
    EXPECT_THAT(lines[1], HasSubstr("CN=Only In NSS  [NSS database " + nss.Path() + ": nss]"));
    // The folder's entry comes first and stays usable; the NSS copy is marked as the duplicate and
    // names the file that offers the certificate already.
    EXPECT_THAT(lines[2], HasSubstr(shared.thumbprint + "  duplicate  "));
    EXPECT_THAT(lines[2], HasSubstr("[NSS database " + nss.Path() + ": shared] (offered by " + Store() + "/" +
                                    shared.thumbprint + ".pem)"));
    EXPECT_THAT(lines[3], HasSubstr(token.thumbprint + "  usable,pin-count-low  RSA 2048  "));
    EXPECT_THAT(lines[3], HasSubstr("[token “Tool Card”: card key]"));
}

TEST_F(StoreTool, ImportOfACertificateThatCannotSignNowWarnsWithItsDates) {
    const auto expired = qs_test::MakeCertMaterial(qs_test::ExpiredCert(storetool::KeyKind::kEc), "");
    const auto future = qs_test::MakeCertMaterial(qs_test::NotYetValidCert(storetool::KeyKind::kEc), "");
    const auto current = qs_test::MakeCertMaterial(qs_test::ValidCert(storetool::KeyKind::kEc), "");
    // A certificate that cannot sign now is still imported with status 0; its dates only lead to a
    // warning.
    Result result = Run({"import", Input("expired.pem", expired.cert_pem + expired.key_pem)});
    EXPECT_EQ(result.status, 0) << result.output;
    // MatchesRegex has to match the whole output, so the pattern allows any lines before and after
    // the warning. The dates are matched by shape, as they change with the day of the run.
    EXPECT_THAT(result.output, testing::MatchesRegex("(.|\n)*warning: the certificate “[^”]+” has expired: its period "
                                                     "ended [0-9-]+ [0-9:]+ UTC; the broker will not sign(.|\n)*"));
    result = Run({"import", Input("future.pem", future.cert_pem + future.key_pem)});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("is not valid yet: its period begins "));
    result = Run({"import", Input("current.pem", current.cert_pem + current.key_pem)});
    EXPECT_EQ(result.status, 0) << result.output;
    // The counterpart to the two cases above: a certificate within its period must bring no
    // warning.
    EXPECT_THAT(result.output, testing::Not(HasSubstr("warning")));
}

TEST_F(StoreTool, ALegacyPkcs12FileGetsTheWholeConversionCommandThatWorks) {
    const auto material = qs_test::MakeCertMaterial(qs_test::ValidCert(storetool::KeyKind::kEc), "");
    const std::string pem = Input("in.pem", material.cert_pem + material.key_pem);
    // The space in the name makes the quotes in the suggested command necessary; without them the
    // shell would split the path.
    const std::string legacy = store_.EntryPath("old export.p12");
    std::string output;
    // Some OpenSSL installations lack the legacy algorithms; the test is then skipped, as it has
    // no file to work on.
    if (qs_test::RunProgram({"openssl", "pkcs12", "-export", "-legacy", "-in", pem, "-passout", "pass:secret", "-out",
                             legacy},
                            output) != 0) {
        GTEST_SKIP() << "openssl cannot write a legacy PKCS #12 file here: " << output;
    }
    qs_test::EnvOverride password("QS_TEST_P12_PASSWORD", "secret");
    const Result result = Run({"import", legacy, "--password-env", "QS_TEST_P12_PASSWORD"});
    EXPECT_EQ(result.status, 1);
    // The hint has to carry the real file and store paths, so that it can be pasted as it stands.
    const std::string command = "openssl pkcs12 -legacy -in '" + legacy + "' -nodes | quillstroke-store --store " +
                                Store() + " import /dev/stdin";
    ASSERT_THAT(result.output, HasSubstr(command)) << result.output;

    // The command does what it says (the password given on openssl's command line here).
    const std::string run = "openssl pkcs12 -legacy -in '" + legacy + "' -passin pass:secret -nodes | " +
                            std::string(QS_STORE_TOOL) + " --store " + Store() + " import /dev/stdin";
    // The status of a pipeline is that of its last command, so 0 here speaks for the import; the
    // list below then shows that the right certificate arrived.
    ASSERT_EQ(qs_test::RunProgram({"sh", "-c", run}, output), 0) << output;
    EXPECT_THAT(Run({"list"}).output, HasSubstr(material.thumbprint));
}

TEST_F(StoreTool, UsageErrorsExitWithTwo) {
    // Status 2 stands for a wrong command line, while 1 is for work that failed. No a.p12 exists,
    // yet 2 is expected, so the unknown --password option must be rejected before the file is
    // read. An entry name that leads out of the store folder counts as a usage error as well.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"import"},
        {"import", "a.p12", "--password", "visible"},
        {"create-test-cert", "--key", "dsa"},
        {"create-test-cert", "--days", "ten"},
        {"create-test-cert", "--name", "../escape.pem"},
        {"list", "--bogus"},
    };
    for (const auto& args : cases) {
        const Result result = Run(args);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(args);
        EXPECT_THAT(result.output, HasSubstr("--help")) << testing::PrintToString(args);
    }
    // Asking for help is no error: the same text that a wrong call points to comes with status 0.
    const Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.output, HasSubstr("create-test-cert"));
    const Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_THAT(version.output, testing::StartsWith("quillstroke-store "));
}

}  // namespace
