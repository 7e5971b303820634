// The sample component, loaded from its module through the registration in
// the build tree, over certificate stores made in temporary folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <optional>

#include "base/text.h"
#include "component/settings.h"
#include "services/component_error.h"
#include "services/sign_component_ptr.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/env_override.h"

namespace {

using namespace component;
namespace fs = std::filesystem;
using qs_test::EnvOverride;

constexpr HRESULT kNotFound = HresultFromBits(0x80092004);
constexpr HRESULT kExpired = HresultFromBits(0x800B0101);
constexpr HRESULT kNoKey = HresultFromBits(0x8009000D);

// How an entry is written: certificate and key in PEM, a password-less
// PKCS #12 file, or the certificate alone.
enum class Format { kPem, kPkcs12, kCertOnly };

constexpr std::int64_t kDay = 24 * 3600;

class SampleComponentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Succeeded(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // Adds a self-signed certificate to the store, valid from `from_days` to
    // `to_days` relative to now; returns its thumbprint.
    std::string AddCertificate(const std::string& file_name, const std::string& common_name, long from_days,
                               long to_days, Format format = Format::kPem, unsigned mode = 0600) {
        storetool::NewCertOptions options;
        options.subject = "CN=" + common_name;
        options.key = storetool::KeyKind::kEc;
        options.not_before_offset = from_days * kDay;
        options.not_after_offset = to_days * kDay;
        const qs_test::CertMaterial material = qs_test::MakeCertMaterial(options, "");
        switch (format) {
            case Format::kPem: store_.WriteFile(file_name, material.cert_pem + material.key_pem, mode); break;
            case Format::kPkcs12: store_.WriteFile(file_name, material.pkcs12, mode); break;
            case Format::kCertOnly: store_.WriteFile(file_name, material.cert_pem, mode); break;
        }
        return material.thumbprint;
    }

    struct Result {
        std::u16string sign_data, signer, location, remarks, thumbprint;
        std::int64_t sign_time = 0;
        std::vector<std::int32_t> appearance;
    };

    // One signing operation through the real module, as the broker runs it.
    Result Sign() {
        SignComponentPtr esign;
        const HRESULT created = esign.CreateInstance(settings::ComponentClassId());
        EXPECT_EQ(created, S_OK) << FormatHresult(created);
        if (Failed(created)) throw ComponentError(created);
        ComText identifier = ComText::Copy(u"996F3DD05ECCA51CBD24C95047501452");
        esign.SetCallerIdentifier(identifier.Get());
        esign.StartSign();
        Result result;
        result.sign_data = esign.GetSignData().View();
        ComText signer, location, remarks;
        esign.GetSignInfo(signer, location, remarks, result.sign_time);
        result.signer = signer.View();
        result.location = location.View();
        result.remarks = remarks.View();
        std::int32_t v[6];
        esign.GetSignAppearance(v[0], v[1], v[2], v[3], v[4], v[5]);
        result.appearance.assign(v, v + 6);
        result.thumbprint = esign.GetThumbprint().View();
        return result;
    }

    // The component error that a signing operation raises.
    ComponentError SignFails() {
        try {
            Sign();
        } catch (const ComponentError& error) {
            return error;
        }
        ADD_FAILURE() << "the operation did not fail";
        return ComponentError(S_OK);
    }

    qs_test::TempStore store_;
    qs_test::TempFolder scratch_;
    EnvOverride components_{"QUILLSTROKE_COMPONENTS", QS_SAMPLE_COMPONENTS_DIR};
    EnvOverride store_setting_{"QUILLSTROKE_STORE", store_.Path()};
    EnvOverride config_{"QUILLSTROKE_SAMPLE_CONFIG", (scratch_.Path() / "sample.conf").string()};
    EnvOverride signer_{"QUILLSTROKE_SIGNER_CERT", nullptr};
    EnvOverride display_{"DISPLAY", nullptr};
    EnvOverride wayland_{"WAYLAND_DISPLAY", nullptr};
};

TEST_F(SampleComponentTest, ChoosesTheFirstCertificateValidNowInFileNameOrder) {
    // Passed over as the broker's store passes over them: an expired one, a
    // key that others can read, a certificate without its key, and a file
    // that is no store entry.
    AddCertificate("a-expired.pem", "Old Signer", -30, -1);
    AddCertificate("b-group-readable.pem", "Exposed Signer", -1, 30, Format::kPem, 0640);
    AddCertificate("b-no-key.pem", "Keyless Signer", -1, 30, Format::kCertOnly);
    AddCertificate("b-not-an-entry.crt", "Stray Signer", -1, 30);
    const std::string chosen = AddCertificate("c-valid.p12", "Zoë Signer", -1, 30, Format::kPkcs12);
    AddCertificate("d-valid.pem", "Later Signer", -1, 30);

    const std::int64_t before = std::time(nullptr);
    const Result result = Sign();
    EXPECT_EQ(result.thumbprint, base::Utf8ToUtf16(chosen));
    EXPECT_EQ(result.signer, u"Zoë Signer");
    EXPECT_EQ(result.location, u"");
    EXPECT_GE(result.sign_time, before);
    EXPECT_LE(result.sign_time, std::time(nullptr));
    EXPECT_NE(result.sign_data.find(base::Utf8ToUtf16(chosen)), std::u16string::npos);
    EXPECT_EQ(result.appearance, (std::vector<std::int32_t>{1, 1, 0, 1, 0, 1}));
}

TEST_F(SampleComponentTest, TheNamedCertificateIsTakenEvenWhenNotValidNow) {
    const std::string expired = AddCertificate("a.pem", "Expired Signer", -30, -1);
    AddCertificate("b.pem", "Valid Signer", -1, 30);
    EnvOverride named("QUILLSTROKE_SIGNER_CERT", expired);
    EXPECT_EQ(Sign().thumbprint, base::Utf8ToUtf16(expired));
}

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
        SCOPED_TRACE("the only key may be read by others: the reason is named");
        AddCertificate("open.pem", "Open Signer", -1, 30, Format::kPem, 0644);
        expect_error(kNotFound, u"Passed over: open.pem: skipped: holds a private key but its permissions 0644");
        fs::remove(store_.EntryPath("open.pem"));
    }
    const std::string keyless = AddCertificate("0-keyless.pem", "Keyless Signer", -1, 30, Format::kCertOnly);
    {
        SCOPED_TRACE("no certificate with its key");
        expect_error(kNotFound, u"without a usable private key");
    }
    {
        SCOPED_TRACE("named certificate without its key");
        EnvOverride named("QUILLSTROKE_SIGNER_CERT", keyless);
        expect_error(kNoKey, u"no usable private key");
    }
    {
        SCOPED_TRACE("no certificate valid now");
        AddCertificate("a.pem", "Future Signer", 2, 30);
        expect_error(kExpired, u"is valid now");
    }
    {
        SCOPED_TRACE("named certificate not in the store");
        EnvOverride named("QUILLSTROKE_SIGNER_CERT", std::string(40, 'A'));
        expect_error(kNotFound, u"QUILLSTROKE_SIGNER_CERT");
    }
    {
        SCOPED_TRACE("store missing");
        EnvOverride missing("QUILLSTROKE_STORE", (scratch_.Path() / "no-such-store").string());
        expect_error(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"cannot be opened");
    }
}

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
    std::ofstream(scratch_.Path() / "sample.conf") << "# sample settings\n"
                                                      "signer_name = Dr. A~B Signer\n"
                                                      "location=Zürich\n"
                                                      "remarks=approved\n"
                                                      "date=0\nloc=-7\nlogo=2\nname=3\nreserved=9\nlabels=2147483647\n"
                                                      "labels=not a number\n"
                                                      "colour=blue\n";
    const Result result = Sign();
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
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args_file_.string() << "'\n"
                              << "printf '%s\\n' '" << output << "'\n"
                              << "exit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
        path_.emplace("PATH", bin.string());
    }

    std::vector<std::string> Arguments() const {
        std::ifstream in(args_file_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path args_file_ = scratch_.Path() / "zenity-args";
    EnvOverride display_set_{"DISPLAY", ":99"};
    std::optional<EnvOverride> path_;
};

TEST_F(SampleComponentListTest, TheUserPicksFromTheListInAGraphicalSession) {
    const std::string first = AddCertificate("a.pem", "First Signer", -1, 30);
    const std::string second = AddCertificate("b.pem", "Second Signer", -30, -1);
    const std::string keyless = AddCertificate("c.pem", "Keyless Signer", -1, 30, Format::kCertOnly);
    FakeZenity(second, 0);
    EXPECT_EQ(Sign().thumbprint, base::Utf8ToUtf16(second));
    const auto args = Arguments();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args[0], "--list");
    EXPECT_NE(std::find(args.begin(), args.end(), first), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "Second Signer"), args.end());
    EXPECT_EQ(std::find(args.begin(), args.end(), keyless), args.end()) << "a certificate that cannot sign";
}

TEST_F(SampleComponentListTest, TheNamedCertificateIsTakenWithoutTheList) {
    AddCertificate("a.pem", "First Signer", -1, 30);
    const std::string named = AddCertificate("b.pem", "Second Signer", -1, 30);
    FakeZenity("", 1);
    EnvOverride signer("QUILLSTROKE_SIGNER_CERT", named);
    EXPECT_EQ(Sign().thumbprint, base::Utf8ToUtf16(named));
    EXPECT_TRUE(Arguments().empty()) << "a script chose: no list is shown";
}

TEST_F(SampleComponentListTest, CancellingTheListIsAnError) {
    AddCertificate("a.pem", "First Signer", -1, 30);
    FakeZenity("", 1);
    const ComponentError error = SignFails();
    EXPECT_EQ(error.Error(), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    EXPECT_NE(error.Description().find(u"cancelled"), std::u16string::npos);

    FakeZenity("", 5);
    EXPECT_EQ(SignFails().Error(), E_FAIL);
}

}  // namespace
