// The sample component, loaded from its module through the registration in
// the build tree, over certificate stores made in temporary folders.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <memory>

#include "platform/text.h"
#include "services/component_error.h"
#include "services/settings.h"
#include "services/sign_component_ptr.h"
#include "tests/support/env_override.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;
using testing_support::EnvOverride;

// Both values have their top bit set, which marks an HRESULT as a failure. They do not fit a
// signed 32-bit number as written, so they are converted by their bits.
constexpr HRESULT kNotFound = HresultFromBits(0x80092004);
constexpr HRESULT kExpired = HresultFromBits(0x800B0101);

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
// A unique_ptr does not call its deleter for a null pointer, so std::fclose is not reached when
// fopen has failed.
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};

enum class Format { kPem, kPkcs12 };

// Steers the component through environment variables: where its registration is, which folder is
// the store, and which settings file to read. Each test gets fresh folders and fills the store
// with AddCertificate before it calls Sign.
class SampleComponentTest : public ::testing::Test {
protected:
    // Pairs with CoUninitialize in TearDown. The component pointers are locals of Sign or of a
    // test body, so they are released before that call.
    void SetUp() override { ASSERT_TRUE(Succeeded(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // Adds a self-signed certificate with its key to the store, valid from
    // `from_days` to `to_days` relative to now; returns its thumbprint.
    std::string AddCertificate(const std::string& file_name, const std::string& common_name, long from_days,
                               long to_days, Format format = Format::kPem, mode_t mode = 0600) {
        std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
        std::unique_ptr<X509, CertFree> cert(X509_new());
        EXPECT_TRUE(key && cert);
        // X.509 versions count from zero in the encoding, so 2 means version 3.
        X509_set_version(cert.get(), 2);
        // Counting up before use gives the certificates of one test the serial numbers 1, 2, 3 and
        // so on.
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial_);
        // Turns days into seconds relative to now: -30 becomes -2592000, a start thirty days ago.
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), from_days * 86400);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), to_days * 86400);
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
        // The same name as subject and issuer, together with signing by its own key, makes the
        // certificate self-signed. Signing has to come after the fields are set, because the
        // signature covers them.
        X509_set_issuer_name(cert.get(), name);
        X509_set_pubkey(cert.get(), key.get());
        EXPECT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);

        const fs::path path = store_.Path() / file_name;
        std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "wb"));
        EXPECT_TRUE(file);
        if (format == Format::kPem) {
            PEM_write_X509(file.get(), cert.get());
            PEM_write_PrivateKey(file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        } else {
            PKCS12* p12 = PKCS12_create("", "entry", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0);
            EXPECT_NE(p12, nullptr);
            i2d_PKCS12_fp(file.get(), p12);
            PKCS12_free(p12);
        }
        // Closing the file writes out what is still buffered; the component would otherwise find
        // it incomplete.
        file.reset();
        // Sets the mode outright, since the one fopen gives depends on the umask. The tests need
        // exact modes: a key file with 0640 is passed over.
        chmod(path.c_str(), mode);

        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        X509_digest(cert.get(), EVP_sha1(), digest, &length);
        // A SHA-1 digest has 20 bytes, so this gives 40 uppercase digits, the form that the tests
        // compare with the component's thumbprint. `pair` holds two digits and the terminating
        // zero.
        std::string hex;
        for (unsigned int i = 0; i < length; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", digest[i]);
            hex += pair;
        }
        return hex;
    }

    // Holds its own copies of the texts, so it stays usable after the component and its text
    // objects are gone.
    struct Result {
        std::u16string sign_data, signer, location, remarks, thumbprint;
        std::int64_t sign_time = 0;
        std::vector<std::int32_t> appearance;
    };

    // One signing operation through the real module, as the broker runs it.
    Result Sign() {
        // The order matters: the component is created, told its caller, and run with StartSign
        // before results are read. A getter called before StartSign raises an error, as
        // ResultsBeforeAnOperationFinishedAreErrors checks.
        SignComponentPtr esign;
        const HRESULT created = esign.CreateInstance(settings::ComponentClassId());
        EXPECT_EQ(created, S_OK) << FormatHresult(created);
        // Stops here because the calls below need a component. The thrown error also reaches
        // SignFails, but the expectation above has already failed the test.
        if (Failed(created)) throw ComponentError(created);
        ComText identifier = ComText::Copy(u"996F3DD05ECCA51CBD24C95047501452");
        esign.SetCallerIdentifier(identifier.Get());
        esign.StartSign();
        Result result;
        // The returned text is a temporary that lives to the end of this statement, so its view is
        // copied while the text still exists.
        result.sign_data = esign.GetSignData().View();
        ComText signer, location, remarks;
        esign.GetSignInfo(signer, location, remarks, result.sign_time);
        result.signer = signer.View();
        result.location = location.View();
        result.remarks = remarks.View();
        std::int32_t v[6];
        // The six values arrive in the order date, loc, logo, name, reserved, labels, as the
        // settings file test shows with a different number for each.
        esign.GetSignAppearance(v[0], v[1], v[2], v[3], v[4], v[5]);
        result.appearance.assign(v, v + 6);
        result.thumbprint = esign.GetThumbprint().View();
        return result;
    }

    // The component error that a signing operation raises.
    ComponentError SignFails() {
        // Catches component errors alone; another kind of exception passes through and fails the
        // test.
        try {
            Sign();
        } catch (const ComponentError& error) {
            return error;
        }
        ADD_FAILURE() << "the operation did not fail";
        // S_OK is never an expected error, so the caller's comparison fails as well instead of
        // passing by chance.
        return ComponentError(S_OK);
    }

    // The folders must be declared before the overrides below, whose values are built from their
    // paths.
    testing_support::TempFolder store_;
    testing_support::TempFolder scratch_;
    EnvOverride components_{"QUILLSTROKE_COMPONENTS", QS_SAMPLE_COMPONENTS_DIR};
    EnvOverride store_setting_{"QUILLSTROKE_STORE", store_.Path().string()};
    EnvOverride config_{"QUILLSTROKE_SAMPLE_CONFIG", (scratch_.Path() / "sample.conf").string()};
    EnvOverride signer_{"QUILLSTROKE_SIGNER_CERT", nullptr};
    // These tests choose a certificate without asking the user. The list is for graphical
    // sessions, which SampleComponentListTest imitates by setting DISPLAY again.
    EnvOverride display_{"DISPLAY", nullptr};
    EnvOverride wayland_{"WAYLAND_DISPLAY", nullptr};
    long serial_ = 0;
};

// By file name, a is out of date, b is valid but readable by its group, and c is the first that
// qualifies, although it is in the other file format. The equally valid d shows that the search
// ends there.
TEST_F(SampleComponentTest, ChoosesTheFirstCertificateValidNowInFileNameOrder) {
    AddCertificate("a-expired.pem", "Old Signer", -30, -1);
    AddCertificate("b-group-readable.pem", "Exposed Signer", -1, 30, Format::kPem, 0640);
    const std::string chosen = AddCertificate("c-valid.p12", "Zoë Signer", -1, 30, Format::kPkcs12);
    AddCertificate("d-valid.pem", "Later Signer", -1, 30);

    // Taken before signing and compared with the clock afterwards, so the signing time is bounded
    // on both sides without assuming how long the operation takes.
    const std::int64_t before = std::time(nullptr);
    const Result result = Sign();
    EXPECT_EQ(result.thumbprint, Utf8ToUtf16(chosen));
    EXPECT_EQ(result.signer, u"Zoë Signer");
    EXPECT_EQ(result.location, u"");
    EXPECT_GE(result.sign_time, before);
    EXPECT_LE(result.sign_time, std::time(nullptr));
    EXPECT_NE(result.sign_data.find(Utf8ToUtf16(chosen)), std::u16string::npos);
    // No settings file was written in this test, so these are the values that the component uses
    // by default.
    EXPECT_EQ(result.appearance, (std::vector<std::int32_t>{1, 1, 0, 1, 0, 1}));
}

// Without the name, b.pem would be chosen as the one certificate valid now. Naming the expired one
// overrides both the validity check and the file order.
TEST_F(SampleComponentTest, TheNamedCertificateIsTakenEvenWhenNotValidNow) {
    const std::string expired = AddCertificate("a.pem", "Expired Signer", -30, -1);
    AddCertificate("b.pem", "Valid Signer", -1, 30);
    EnvOverride named("QUILLSTROKE_SIGNER_CERT", expired);
    EXPECT_EQ(Sign().thumbprint, Utf8ToUtf16(expired));
}

// The cases share one store and depend on their order: the empty store comes first, and the
// certificate added in the second case stays for the third.
TEST_F(SampleComponentTest, ReportsClearErrorsWithErrorInformation) {
    const auto expect_error = [&](HRESULT hr, const std::u16string& phrase) {
        const ComponentError error = SignFails();
        EXPECT_EQ(error.Error(), hr) << FormatHresult(error.Error());
        EXPECT_NE(error.Description().find(phrase), std::u16string::npos) << error.what();
    };
    {
        SCOPED_TRACE("empty store");
        expect_error(kNotFound, u"holds no certificate");
    }
    {
        SCOPED_TRACE("no certificate valid now");
        // Begins two days from now, so the store has a certificate but none that is valid yet.
        AddCertificate("a.pem", "Future Signer", 2, 30);
        expect_error(kExpired, u"is valid now");
    }
    {
        SCOPED_TRACE("named certificate not in the store");
        // Forty digits that match nothing in the store. The override ends with this block, so the
        // next case meets the missing store without a named certificate.
        EnvOverride named("QUILLSTROKE_SIGNER_CERT", std::string(40, 'A'));
        expect_error(kNotFound, u"QUILLSTROKE_SIGNER_CERT");
    }
    {
        SCOPED_TRACE("store missing");
        EnvOverride missing("QUILLSTROKE_STORE", (scratch_.Path() / "no-such-store").string());
        expect_error(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"cannot be opened");
    }
}

// Creates the component but skips StartSign, so there is no result to hand out. The description
// must name the call that was left out.
TEST_F(SampleComponentTest, ResultsBeforeAnOperationFinishedAreErrors) {
    SignComponentPtr esign;
    ASSERT_EQ(esign.CreateInstance(settings::ComponentClassId()), S_OK);
    try {
        esign.GetThumbprint();
        FAIL() << "no error";
    } catch (const ComponentError& error) {
        EXPECT_EQ(error.Error(), E_UNEXPECTED);
        EXPECT_NE(error.Description().find(u"StartSign"), std::u16string::npos);
    }
}

TEST_F(SampleComponentTest, TakesSignerLocationRemarksAndAppearanceFromItsSettingsFile) {
    AddCertificate("a.pem", "Certificate Name", -1, 30);
    // The stream is a temporary, closed at the end of the statement, so the settings are on disk
    // before Sign runs. The lines also try spaces around the equals sign, a comment and an unknown
    // key. The second `labels` is not a number and leaves the earlier 2147483647 in place.
    std::ofstream(scratch_.Path() / "sample.conf") << "# sample settings\n"
                                                      "signer_name = Dr. A~B Signer\n"
                                                      "location=Zürich\n"
                                                      "remarks=approved\n"
                                                      "date=0\nloc=-7\nlogo=2\nname=3\nreserved=9\nlabels=2147483647\n"
                                                      "labels=not a number\n"
                                                      "colour=blue\n";
    const Result result = Sign();
    // The name from the settings wins over the one in the certificate, "Certificate Name".
    EXPECT_EQ(result.signer, u"Dr. A~B Signer");
    EXPECT_EQ(result.location, u"Zürich");
    EXPECT_EQ(result.remarks, u"approved");
    EXPECT_EQ(result.appearance, (std::vector<std::int32_t>{0, -7, 2, 3, 9, 2147483647}));
}

class SampleComponentListTest : public SampleComponentTest {
protected:
    // Puts a stand-in for zenity on PATH that records its arguments, prints
    // `output` and ends with `status`.
    void FakeZenity(const std::string& output, int status) {
        const fs::path bin = scratch_.Path() / "bin";
        fs::create_directories(bin);
        const fs::path script = bin / "zenity";
        // The output is placed between single quotes in the script, so it must not contain one
        // itself. The stream closes at the end of the statement; a script still open for writing
        // could not be started.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args_file_.string() << "'\n"
                              << "printf '%s\\n' '" << output << "'\n"
                              << "exit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
        // PATH now holds this folder alone, so no installed zenity can be found. A second call
        // replaces the earlier override, which is destroyed before the new one is made.
        path_.emplace("PATH", bin.string());
    }

    std::vector<std::string> Arguments() const {
        std::ifstream in(args_file_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path args_file_ = scratch_.Path() / "zenity-args";
    // Base class members are made first, so this override comes after the one that takes DISPLAY
    // away and has the last word. It is also undone first.
    EnvOverride display_set_{"DISPLAY", ":99"};
    std::optional<EnvOverride> path_;
};

TEST_F(SampleComponentListTest, TheUserPicksFromTheListInAGraphicalSession) {
    const std::string first = AddCertificate("a.pem", "First Signer", -1, 30);
    const std::string second = AddCertificate("b.pem", "Second Signer", -30, -1);
    FakeZenity(second, 0);
    EXPECT_EQ(Sign().thumbprint, Utf8ToUtf16(second));
    const auto args = Arguments();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args[0], "--list");
    // The thumbprint and the signer's name must each appear as a whole argument, since the search
    // compares complete entries.
    EXPECT_NE(std::find(args.begin(), args.end(), first), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "Second Signer"), args.end());
}

TEST_F(SampleComponentListTest, CancellingTheListIsAnError) {
    AddCertificate("a.pem", "First Signer", -1, 30);
    FakeZenity("", 1);
    const ComponentError error = SignFails();
    EXPECT_EQ(error.Error(), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    EXPECT_NE(error.Description().find(u"cancelled"), std::u16string::npos);

    // Exit status 1 counted as cancelling; with the same empty output, status 5 is reported as a
    // general failure, so the status tells the two apart.
    FakeZenity("", 5);
    EXPECT_EQ(SignFails().Error(), E_FAIL);
}

}  // namespace
