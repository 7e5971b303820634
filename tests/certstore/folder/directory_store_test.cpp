/*
 * Checks the certificate store that is read from a folder of PEM and PKCS #12 files: which files
 * become entries and in what order, what an entry tells about its certificate, and when a folder,
 * file or key is refused. Most tests fill a temporary folder, open a walk over it and call Next
 * until it gives null. A file that cannot be used does not stop the walk; it is passed over with a
 * warning, read back from a trace recorder or from a callback given at opening. Several tests
 * depend on the user they run as, because root is not bound by file modes and only root can give
 * files away.
 */
#include "certstore/folder/directory_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/trace.h"
#include "certstore/my_store.h"
#include "certstore/store_settings.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/recorders.h"

namespace {

using qs_test::TempStore;
using qs_test::EnvOverride;
using testing::HasSubstr;

// Takes the walk to its end and gives the file names in the order met. A walk goes forward only,
// so the store has nothing left to give afterwards.
std::vector<std::string> WalkEntries(certstore::CertificateStore& store) {
    std::vector<std::string> entries;
    while (auto cert = store.Next()) entries.push_back(cert->Describe().entry);
    return entries;
}

std::string StoreThumbprint(certstore::StoreCertificate& cert) { return certstore::ThumbprintText(*cert.Sha1Hash()); }

// The one entry that a walk of the store yields; null, with a failure, when
// there is none.
std::unique_ptr<certstore::StoreCertificate> OnlyEntry(const TempStore& store) {
    auto walk = certstore::OpenDirectoryStore(store.Path()).value_or(nullptr);
    if (!walk) {
        ADD_FAILURE() << "the store cannot be opened";
        return nullptr;
    }
    auto cert = walk->Next();
    EXPECT_TRUE(cert) << "no entry";
    // Besides ruling out a second entry, this takes the walk to its end, so files that sort after
    // the one found have been looked at too. The PKCS #12 test relies on that: its warning is
    // about 2.pfx, which comes after the entry 1.p12.
    EXPECT_EQ(walk->Next(), nullptr) << "more than one entry";
    return cert;
}

TEST(ThumbprintText, TwoUpperCaseDigitsPerByteWithoutSeparators) {
    certstore::Sha1Digest digest{};
    // Gives 0x17 for index 1, 0x24 for index 2 and so on up to 0xF4 for index 18. The two ends are
    // then set by hand: 0x00 shows that leading zeros are kept, and 0xFF covers the largest byte.
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 13 + 10);
    digest[0] = 0x00;
    digest[19] = 0xFF;
    EXPECT_EQ(certstore::ThumbprintText(digest), "001724313E4B5865727F8C99A6B3C0CDDAE7F4FF");
}

TEST(DirectoryStore, ThumbprintIsTheSha1OfTheCertificateDer) {
    TempStore store;
    const std::string thumbprint = store.AddCertificate("a.pem");
    std::string output;
    ASSERT_EQ(qs_test::RunProgram({"openssl", "x509", "-in", store.EntryPath("a.pem"), "-noout", "-fingerprint",
                                        "-sha1"},
                                       output),
              0)
        << output;
    // OpenSSL prints the fingerprint with colons between the bytes, while the store's text has
    // none.
    output.erase(std::remove(output.begin(), output.end(), ':'), output.end());
    // The equals sign and the line end on either side make this a match of the whole fingerprint
    // and not of a part of it.
    EXPECT_THAT(output, HasSubstr("=" + thumbprint + "\n"));

    auto cert = OnlyEntry(store);
    ASSERT_TRUE(cert);
    EXPECT_EQ(StoreThumbprint(*cert), thumbprint);
}

TEST(DirectoryStore, WalksEntriesInFileNameOrderAndIgnoresOtherFiles) {
    TempStore store;
    store.AddCertificate("b.pem");
    store.AddCertificate("C.pem");
    store.AddCertificate("a.PEM");
    const auto p12 = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    store.WriteFile("ab.pfx", p12.pkcs12);
    store.WriteFile("aa.p12", p12.pkcs12);
    store.AddCertificate(".hidden.pem");
    store.WriteFile("notes.txt", "not a certificate");
    // A folder with a matching extension is still not an entry.
    ASSERT_EQ(::mkdir(store.EntryPath("dir.pem").c_str(), 0700), 0);

    auto walk = certstore::OpenDirectoryStore(store.Path()).value_or(nullptr);
    ASSERT_TRUE(walk);
    // The order is that of the bytes in the names: "C" (0x43) comes before "a" (0x61), and "a.PEM"
    // before "aa.p12" because the dot (0x2E) is lower than a letter. The extension counts in
    // either case, and the hidden file, the text file and the folder are left out.
    EXPECT_EQ(WalkEntries(*walk), (std::vector<std::string>{"C.pem", "a.PEM", "aa.p12", "ab.pfx", "b.pem"}));
}

TEST(DirectoryStore, MissingFolderCannotBeOpened) {
    TempStore store;
    const auto missing = certstore::OpenDirectoryStore(store.EntryPath("missing"));
    ASSERT_FALSE(missing);
    // The system's error number is kept in the error, so a caller can tell a missing folder from
    // other failures.
    EXPECT_EQ(missing.error().error_number, ENOENT);
    EnvOverride env("QUILLSTROKE_STORE", store.EntryPath("missing").c_str());
    const auto my_store = certstore::OpenMyStore();
    ASSERT_FALSE(my_store);
    EXPECT_THAT(my_store.error().text,
                HasSubstr("folder " + store.EntryPath("missing") + ": No such file or directory"));
}

TEST(DirectoryStore, UnreadableFolderCannotBeOpened) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    TempStore store;
    // The mode is put back at the end so that the temporary folder can be cleaned up. The check in
    // between is an EXPECT because a failed ASSERT would return before that happens.
    ASSERT_EQ(::chmod(store.Path().c_str(), 0000), 0);
    EXPECT_FALSE(certstore::OpenDirectoryStore(store.Path()));
    ::chmod(store.Path().c_str(), 0700);
}

TEST(DirectoryStore, OpenMyStoreFollowsTheEnvironment) {
    TempStore store;
    const std::string thumbprint = store.AddCertificate("only.pem");
    EnvOverride env("QUILLSTROKE_STORE", store.Path().c_str());
    auto walk = certstore::OpenMyStore();
    ASSERT_TRUE(walk) << walk.error().text;
    auto cert = (*walk)->Next();
    ASSERT_TRUE(cert);
    EXPECT_EQ(StoreThumbprint(*cert), thumbprint);
}

// QUILLSTROKE_STORE wins whenever it is set, then XDG_DATA_HOME, then the default below HOME. A
// relative XDG_DATA_HOME counts as unset, so "relative/xdg" gives the same path as no value at
// all.
TEST(DirectoryStore, DefaultPathPrecedence) {
    struct Case {
        const char* store;
        const char* data_home;
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/s/my", "/xdg", "/home/u", "/s/my"},
        {nullptr, "/xdg", "/home/u", "/xdg/quillstroke/my"},
        {"", "/xdg", "/home/u", ""},  // set to the empty string: the directory store is off
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/quillstroke/my"},
        {nullptr, "relative/xdg", "/home/u", "/home/u/.local/share/quillstroke/my"},
    };
    for (const Case& c : cases) {
        // The three overrides live for one turn of the loop, and all three variables are set in
        // each case so that the values of the real environment play no part.
        EnvOverride store("QUILLSTROKE_STORE", c.store);
        EnvOverride data_home("XDG_DATA_HOME", c.data_home);
        EnvOverride home("HOME", c.home);
        EXPECT_EQ(certstore::DefaultStorePath(), c.expected) << (c.store ? c.store : "-") << " "
                                                            << (c.data_home ? c.data_home : "-");
    }
}

TEST(DirectoryStore, DescribesSubjectAndCommonName) {
    TempStore store;
    storetool::NewCertOptions named = qs_test::ValidCert();
    // The subject is written without a space after the comma but comes back with ", " between its
    // parts, and the non-ASCII letter comes back unescaped.
    named.subject = "CN=Zoë Signer,O=Example";
    storetool::NewCertOptions unnamed = qs_test::ValidCert();
    unnamed.subject = "O=Example";
    store.AddCertificate("1.pem", named);
    store.AddCertificate("2.pem", unnamed);
    auto walk = certstore::OpenDirectoryStore(store.Path()).value_or(nullptr);
    ASSERT_TRUE(walk);
    std::vector<std::pair<std::string, std::string>> names;
    while (auto cert = walk->Next()) names.emplace_back(cert->Describe().subject, cert->Describe().common_name);
    // A certificate without a CN has an empty common name; the rest of the subject does not stand
    // in for it.
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"CN=Zoë Signer, O=Example", "Zoë Signer"},
                                                                         {"O=Example", ""}}));
}

TEST(DirectoryStore, ValidityNowOfValidExpiredAndNotYetValidCertificates) {
    TempStore store;
    store.AddCertificate("1.pem", qs_test::ValidCert());
    store.AddCertificate("2.pem", qs_test::ExpiredCert(storetool::KeyKind::kEc));
    store.AddCertificate("3.pem", qs_test::NotYetValidCert());
    auto walk = certstore::OpenDirectoryStore(store.Path()).value_or(nullptr);
    ASSERT_TRUE(walk);
    std::vector<int> validity;
    while (auto cert = walk->Next()) validity.push_back(cert->VerifyTimeValidityNow());
    // 0 means valid now, 1 expired and -1 not yet valid. The numbered file names fix the order of
    // the three results.
    EXPECT_EQ(validity, (std::vector<int>{0, 1, -1}));
}

TEST(DirectoryStore, KeyReadableByGroupOrOthersIsSkippedWithoutShowingTheKey) {
    TempStore store;
    const auto material = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    // One read bit is enough for a refusal: 0640 lets the group read the key and 0604 lets
    // everyone else. The third file is readable by all too, but it holds no key and so stays an
    // entry.
    store.WriteFile("group.pem", material.cert_pem + material.key_pem, 0640);
    store.WriteFile("others.p12", material.pkcs12, 0604);
    store.WriteFile("public-cert-only.pem", material.cert_pem, 0644);

    // The recorder has to exist before the walk, since the warnings are traced while the files are
    // looked at.
    qs_test::ScopedTraceRecorder trace;
    auto cert = OnlyEntry(store);
    ASSERT_TRUE(cert);
    const certstore::CertificateSummary summary = cert->Describe();
    EXPECT_EQ(summary.entry, "public-cert-only.pem");
    EXPECT_FALSE(summary.has_key);
    EXPECT_FALSE(cert->SignDetached(nullptr, 0, certstore::SignatureForm::kPkcs7Sha1));  // no key, no signature

    const std::vector<std::string> lines = trace.Lines();
    // One line for each refused file, in file name order, and none for the file that holds only a
    // certificate.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("group.pem"));
    EXPECT_THAT(lines[0], HasSubstr("0640"));
    EXPECT_THAT(lines[0], HasSubstr("chmod 600"));
    EXPECT_THAT(lines[1], HasSubstr("others.p12"));
    // No line of the key's base64 body leaks into the trace.
    std::string body = material.key_pem.substr(material.key_pem.find('\n') + 1, 40);
    for (const std::string& line : lines) EXPECT_THAT(line, testing::Not(HasSubstr(body)));
}

TEST(DirectoryStore, Pkcs12EntriesSignAndProtectedOnesAreSkipped) {
    TempStore store;
    const auto open = qs_test::MakeCertMaterial(qs_test::ValidCert(storetool::KeyKind::kEc), "");
    const auto locked = qs_test::MakeCertMaterial(qs_test::ValidCert(), "secret");
    store.WriteFile("1.p12", open.pkcs12);
    store.WriteFile("2.pfx", locked.pkcs12);

    qs_test::ScopedTraceRecorder trace;
    auto cert = OnlyEntry(store);
    ASSERT_TRUE(cert);
    EXPECT_EQ(StoreThumbprint(*cert), open.thumbprint);
    EXPECT_TRUE(cert->Describe().has_key);
    EXPECT_TRUE(cert->SignDetached(reinterpret_cast<const std::uint8_t*>("x"), 1, certstore::SignatureForm::kPkcs7Sha1));
    // Only the file protected by a password is reported; the one that opens leaves no line.
    ASSERT_EQ(trace.Lines().size(), 1u);
    EXPECT_THAT(trace.Lines()[0], HasSubstr("2.pfx"));
    EXPECT_THAT(trace.Lines()[0], HasSubstr("password"));
}

TEST(DirectoryStore, DamagedEntriesAndForeignKeys) {
    TempStore store;
    const auto first = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    const auto second = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    store.WriteFile("1-garbage.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    store.WriteFile("2-garbage.p12", "\x30\x03\x02\x01\x03");
    // The certificate of one pair with the key of another. The file remains an entry because its
    // certificate can be read, but it is listed without a key.
    store.WriteFile("3-mismatch.pem", first.cert_pem + second.key_pem);

    qs_test::ScopedTraceRecorder trace;
    auto cert = OnlyEntry(store);
    ASSERT_TRUE(cert);
    EXPECT_EQ(StoreThumbprint(*cert), first.thumbprint);
    EXPECT_FALSE(cert->Describe().has_key);  // a key that is not its own is never used
    EXPECT_FALSE(cert->SignDetached(nullptr, 0, certstore::SignatureForm::kPkcs7Sha1));

    const std::vector<std::string> lines = trace.Lines();
    // Three warnings for one entry: the two unreadable files are dropped, while the mismatched one
    // is reported and still listed.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], HasSubstr("1-garbage.pem"));
    EXPECT_THAT(lines[1], HasSubstr("2-garbage.p12"));
    EXPECT_THAT(lines[2], HasSubstr("does not belong"));
}

// Whoever can change the store folder, or a folder on its way, can put
// entries of their choice in it, or another folder in its place: such a
// folder is refused at every walk, with the folder and its mode named.
TEST(DirectoryStore, AFolderThatOthersCanChangeIsRefusedAtEveryWalk) {
    TempStore outer;
    const std::string my = outer.EntryPath("my");
    ASSERT_EQ(::mkdir(my.c_str(), 0700), 0);
    const auto material = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    outer.WriteFile("my/entry.pem", material.cert_pem + material.key_pem);
    // Shows that the folder is accepted before anything is changed, so the refusals below come
    // from the changed mode or owner.
    ASSERT_TRUE(certstore::OpenDirectoryStore(my)) << "a folder of the user's own";

    struct Case {
        std::string folder;
        mode_t mode;
        uid_t owner;
        std::string says;
    };
    // The second case leaves the store folder alone and opens its parent: whoever can write there
    // can rename the folder and put another in its place.
    std::vector<Case> cases = {
        {my, 0777, ::geteuid(), "the folder " + my + " can be changed by other users (mode 0777)"},
        {outer.Path(), 0777, ::geteuid(),
         "the folder " + outer.Path() + " on the way to " + my + " can be changed by other users (mode 0777)"},
    };
    if (::geteuid() == 0) {  // as root, the folder can be given to another user or group
        cases.push_back({my, 0700, 65534, "the folder " + my + " belongs to user 65534"});
        cases.push_back({my, 0730, ::geteuid(), "the folder " + my + " can be changed by other users (mode 0730)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
        // A group of -1 leaves the group as it is. Without root this call names the current owner
        // again, which is permitted.
        ASSERT_EQ(::chown(c.folder.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        if (c.mode == 0730) {
            // The write bit in 0730 is the group's, so the folder is given to a group other than
            // the one the test runs with.
            ASSERT_EQ(::chown(c.folder.c_str(), static_cast<uid_t>(-1), ::getegid() + 1), 0);
        }
        const auto refused = certstore::OpenDirectoryStore(my);
        ASSERT_FALSE(refused);
        EXPECT_THAT(refused.error().text, HasSubstr(c.says));
        // Mode, owner and group are all put back, so the next case differs from an accepted folder
        // only by its own change, and the last check can show that the refusal does not outlast
        // its cause.
        ASSERT_EQ(::chmod(c.folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(c.folder.c_str(), ::geteuid(), ::getegid()), 0);
    }
    EXPECT_TRUE(certstore::OpenDirectoryStore(my));
}

// An entry that is a symbolic link is used only when the file it leads to,
// and every folder on the way there, no other user can change.
TEST(DirectoryStore, ALinkedEntryIsUsedOnlyWhenItsTargetIsSafe) {
    TempStore store, safe, open;
    ASSERT_EQ(::chmod(open.Path().c_str(), 0777), 0);
    const auto material = qs_test::MakeCertMaterial(qs_test::ValidCert(), "");
    const std::string pem = material.cert_pem + material.key_pem;
    safe.WriteFile("kept.pem", pem);
    // Holds no key, so what refuses it is the write permission for others and not the rule about
    // readable keys.
    safe.WriteFile("writable.pem", material.cert_pem, 0666);
    // The same content as kept.pem, so the difference between the two lies in the folder, which
    // anyone can write to.
    open.WriteFile("planted.pem", pem);
    for (const auto& [link, target] : {std::pair{"a-safe.pem", safe.EntryPath("kept.pem")},
                                       std::pair{"b-writable.pem", safe.EntryPath("writable.pem")},
                                       std::pair{"c-planted.pem", open.EntryPath("planted.pem")}}) {
        ASSERT_EQ(::symlink(target.c_str(), store.EntryPath(link).c_str()), 0);
    }

    // Declared before the walk because the callback keeps a reference to it and is called while
    // the walk goes on.
    std::vector<std::pair<std::string, std::string>> warnings;
    auto walk = certstore::OpenDirectoryStore(
        store.Path(), [&](const std::string& name, const std::string& reason) { warnings.emplace_back(name, reason); });
    ASSERT_TRUE(walk);
    EXPECT_EQ(WalkEntries(**walk), std::vector<std::string>{"a-safe.pem"});
    ASSERT_EQ(warnings.size(), 2u);
    // A warning is listed under the name of the link in the store, while its reason names the
    // target or the folder at fault.
    EXPECT_EQ(warnings[0].first, "b-writable.pem");
    EXPECT_THAT(warnings[0].second, HasSubstr(safe.EntryPath("writable.pem") + " can be changed by other users (mode 0666)"));
    EXPECT_EQ(warnings[1].first, "c-planted.pem");
    EXPECT_THAT(warnings[1].second,
                HasSubstr("the folder " + open.Path() + " on the way to " + open.EntryPath("planted.pem") +
                          " can be changed by other users (mode 0777)"));
}

}  // namespace
