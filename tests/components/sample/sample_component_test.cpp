// The sample component, loaded from its module through the registration in
// the build tree, over certificate stores made in temporary folders; its
// certificate list with a recording stand-in for zenity.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "base/text.h"
#include "component/settings.h"
#include "services/component_error.h"
#include "services/sign_component_ptr.h"
#include "tests/components/sample/sample_component_fixture.h"
#include "tests/support/env_override.h"
#include "tests/support/fake_dialog_program.h"

namespace {

using namespace component;
namespace fs = std::filesystem;
using qs_test::EnvOverride;
using qs_test::Format;
using qs_test::SampleComponentTest;

constexpr HRESULT kNotFound = HresultFromBits(0x80092004);
constexpr HRESULT kExpired = HresultFromBits(0x800B0101);
constexpr HRESULT kNoKey = HresultFromBits(0x8009000D);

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
        expect_error(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), u"The Certificate MY store could not be opened.\n");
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
    // The arguments of a certificate list; `advice` is the line above it
    // when two certificates look alike.
    static std::vector<std::string> ListArguments(const std::string& advice = "") {
        return {"--list", "--radiolist", "--title=Quillstroke", "--text=Choose the certificate to sign with." + advice,
                "--width=1200", "--height=400", "--column=", "--column=SHA-1", "--column=Issued to",
                "--column=Issued by", "--column=Thumbprint", "--column=Key", "--column=State", "--column=From",
                "--column=Valid from", "--column=Valid until", "--hide-column=2", "--print-column=2"};
    }

    // The cells of a row, in the order of the columns.
    enum Cell {
        kSelected, kSha1, kIssuedTo, kIssuedBy, kThumbprint, kKey, kState, kFrom, kValidFrom, kValidUntil, kCells
    };

    // The rows that a list read on its standard input: a line for each cell,
    // lines ending where zenity (GLib's line reader) ends them: at a line
    // feed, a carriage return, both, or U+2029.
    static std::vector<std::vector<std::string>> Rows(const std::string& input) {
        std::vector<std::string> lines;
        static const std::regex line_end("\r\n|\n|\r|\u2029");
        for (std::sregex_token_iterator it(input.begin(), input.end(), line_end, -1), end; it != end; ++it) {
            lines.push_back(*it);
        }
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        EXPECT_EQ(lines.size() % kCells, 0u) << input;
        std::vector<std::vector<std::string>> rows;
        for (std::size_t at = 0; at + kCells <= lines.size(); at += kCells) {
            rows.emplace_back(lines.begin() + static_cast<std::ptrdiff_t>(at),
                              lines.begin() + static_cast<std::ptrdiff_t>(at + kCells));
        }
        return rows;
    }

    static std::string Short(const std::string& thumbprint) {
        return thumbprint.substr(0, 4) + " " + thumbprint.substr(4, 4);
    }

    // The settings ask for the list even when one certificate alone is valid.
    void AlwaysChoose() { std::ofstream(scratch_.Path() / "sample.conf") << "always_choose=yes\n"; }

    EnvOverride display_set_{"DISPLAY", ":99"};
    qs_test::FakeDialogProgram zenity_{scratch_.Path()};
};

// Certificates that share a name are told apart by organisation, issuer,
// period and thumbprint. No name is ever an argument: names that look like
// options, or hold line breaks and markup, reach the list on its standard
// input, one value a line, without control characters.
TEST_F(SampleComponentListTest, TheListIdentifiesEachCertificateAndTakesNamesOnlyAsValues) {
    const std::string a = AddWithSubject("a.pem", "CN=Alice Example,O=Org A", -30, -1);
    const std::string b = AddWithSubject("b.pem", "CN=Alice Example,O=Org B", -1, 30);
    const std::string c = AddWithSubject("c.pem", "CN=--display=:58,O=--text=evil", -1, 30);
    const std::string d = AddWithSubject("d.pem", "CN=Line\nbreak\t<b>bold</b> &amp;\x7f", 2, 30);
    AddCertificate("e.pem", "Keyless Signer", -1, 30, Format::kCertOnly);
    zenity_.Answer(1, b + "\n");

    EXPECT_EQ(Sign().thumbprint, base::Utf8ToUtf16(b));
    const auto calls = zenity_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], ListArguments());
    const auto rows = Rows(zenity_.Inputs().at(0));
    ASSERT_EQ(rows.size(), 4u) << "a certificate without its key cannot sign and is not offered";
    const struct {
        const char* selected;
        std::string thumbprint, name, state, from;
    } expected[] = {
        {"FALSE", a, "Alice Example (Org A)", "expired", "a.pem"},
        {"TRUE", b, "Alice Example (Org B)", "valid", "b.pem"},  // the first one valid now
        {"FALSE", c, "--display=:58 (--text=evil)", "valid", "c.pem"},
        {"FALSE", d, "Linebreak<b>bold</b> &amp;", "not yet valid", "d.pem"},
    };
    const std::regex moment("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        EXPECT_EQ(row[kSelected], expected[i].selected);
        EXPECT_EQ(row[kSha1], expected[i].thumbprint);
        EXPECT_EQ(row[kIssuedTo], expected[i].name);
        EXPECT_EQ(row[kIssuedBy], expected[i].name) << "self-signed: issued by itself";
        EXPECT_EQ(row[kThumbprint], Short(expected[i].thumbprint));
        EXPECT_TRUE(row[kKey] == "RSA-2048" || row[kKey] == "EC P-256") << row[kKey];
        EXPECT_EQ(row[kState], expected[i].state);
        EXPECT_EQ(row[kFrom], expected[i].from);
        EXPECT_TRUE(std::regex_match(row[kValidFrom], moment)) << row[kValidFrom];
        EXPECT_TRUE(std::regex_match(row[kValidUntil], moment)) << row[kValidUntil];
    }
    EXPECT_LT(rows[0][kValidUntil], rows[1][kValidUntil]) << "the expired one ends before the valid one";
}

// A name can neither split into cells of its own (GTK ends a line at U+2028,
// U+2029 and U+0085, so the rows after it would shift), nor reorder or hide
// its letters to pass for another, nor push the columns after it out of the
// window. Names that still show the same are marked, so the user compares
// the thumbprints.
TEST_F(SampleComponentListTest, NamesCannotForgeARowAndLookAlikesAreMarked) {
    // Controls (C0, DEL, C1 with U+0085), line and paragraph separators,
    // bidirectional controls, zero-width and other format characters.
    const std::string hidden =
        "\t\r\x1b\x7f\u0080\u0085\u009b\u009f\u2028\u2029\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e"
        "\u2066\u2067\u2068\u2069\u200b\u200c\u200d\u2060\ufeff\u00ad\U000E0041";
    const std::string real = AddWithSubject("a.pem", "CN=Jane Doe,O=Org", -1, 30);
    // Self-signed: the issuer holds the same characters.
    const std::string forged =
        AddWithSubject("b.pem", "CN=Ja" + hidden + "ne\u00a0Doe,O=Org" + hidden, -1, 30);
    std::string long_subject = "OU=first";
    for (int i = 0; i < 200; ++i) long_subject += ",OU=" + std::string(50, static_cast<char>('a' + i % 26));
    const std::string wordy = AddWithSubject("c.pem", long_subject, -1, 30);
    const std::string other = AddWithSubject("d.pem", "CN=Jane Doe,O=Other Org", -1, 30);
    zenity_.Answer(1, real + "\n");

    EXPECT_EQ(Sign().thumbprint, base::Utf8ToUtf16(real));
    EXPECT_EQ(zenity_.Calls().at(0), ListArguments(" Two certificates look alike: compare the thumbprints."));
    const auto rows = Rows(zenity_.Inputs().at(0));
    ASSERT_EQ(rows.size(), 4u) << "each certificate is one row";
    const struct {
        std::string thumbprint, name, state, from;
    } expected[] = {
        {real, "Jane Doe (Org)", "valid \u2014 look-alike", "a.pem"},
        {forged, "Jane Doe (Org)", "valid \u2014 look-alike", "b.pem"},
        {wordy, "OU=first, OU=" + std::string(14, 'a') + "\u2026", "valid", "c.pem"},
        {other, "Jane Doe (Other Org)", "valid", "d.pem"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i][kSha1], expected[i].thumbprint);
        EXPECT_EQ(rows[i][kIssuedTo], expected[i].name);
        EXPECT_EQ(rows[i][kIssuedBy], expected[i].name);
        EXPECT_EQ(rows[i][kThumbprint], Short(expected[i].thumbprint));
        EXPECT_EQ(rows[i][kState], expected[i].state);
        EXPECT_EQ(rows[i][kFrom], expected[i].from);
    }
}

// A pick that cannot sign, and OK with nothing picked, are each answered with
// a dialog that says why, and the list comes back.
TEST_F(SampleComponentListTest, PicksThatCannotSignAreRefusedWithAReasonAndTheListComesBack) {
    const std::string expired = AddWithSubject("a.pem", "CN=Old\nSigner,O=Org A", -30, -1);
    const std::string valid = AddWithSubject("b.pem", "CN=New Signer,O=Org B", -1, 30);
    AlwaysChoose();
    zenity_.Answer(1, expired + "\n");
    zenity_.Answer(3, "\n");
    zenity_.Answer(5, valid + "\n");

    EXPECT_EQ(Sign().thumbprint, base::Utf8ToUtf16(valid));
    const auto calls = zenity_.Calls();
    ASSERT_EQ(calls.size(), 5u);
    for (int list : {0, 2, 4}) EXPECT_EQ(calls[list][0], "--list");
    // The refusals are notices: a window of text, the text on its input.
    for (int notice : {1, 3}) {
        EXPECT_EQ(calls[notice], (std::vector<std::string>{"--text-info", "--title=Quillstroke",
                                                           "--window-icon=warning", "--width=560", "--height=260"}));
    }
    const auto inputs = zenity_.Inputs();
    EXPECT_EQ(inputs[1].rfind("The certificate “OldSigner (Org A)” (" + Short(expired) +
                                  ") has expired: its period ended ",
                              0),
              0u)
        << inputs[1];
    EXPECT_NE(inputs[1].find("so it cannot sign.\nChoose a certificate that is valid now, or Cancel"),
              std::string::npos)
        << inputs[1];
    EXPECT_EQ(inputs[3], "No certificate was selected.\nSelect the certificate to sign with and press OK, "
                         "or Cancel to sign nothing.");
}

TEST_F(SampleComponentListTest, TheNamedCertificateIsTakenWithoutTheList) {
    AddCertificate("a.pem", "First Signer", -1, 30);
    const std::string named = AddCertificate("b.pem", "Second Signer", -1, 30);
    zenity_.AnswerEach("--list", "", 1);
    EnvOverride signer("QUILLSTROKE_SIGNER_CERT", named);
    EXPECT_EQ(Sign().thumbprint, base::Utf8ToUtf16(named));
    EXPECT_TRUE(zenity_.Calls().empty()) << "a script chose: no list is shown";
}

// With one certificate valid now there is nothing to choose, unless the
// settings ask for the list all the same.
TEST_F(SampleComponentListTest, TheOnlyValidCertificateIsTakenWithoutTheList) {
    AddCertificate("a.pem", "Old Signer", -30, -1);
    const std::string valid = AddCertificate("b.pem", "Only Signer", -1, 30);
    zenity_.AnswerEach("--list", "", 1);
    EXPECT_EQ(Sign().thumbprint, base::Utf8ToUtf16(valid));
    EXPECT_TRUE(zenity_.Calls().empty());

    AlwaysChoose();
    EXPECT_EQ(SignFails().Error(), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    ASSERT_EQ(zenity_.Calls().size(), 1u);
    EXPECT_EQ(zenity_.Calls()[0][0], "--list");
}

TEST_F(SampleComponentListTest, CancellingTheListIsAnError) {
    AddCertificate("a.pem", "First Signer", -1, 30);
    AlwaysChoose();
    zenity_.Answer(1, "", 1);
    const ComponentError error = SignFails();
    EXPECT_EQ(error.Error(), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    EXPECT_NE(error.Description().find(u"cancelled"), std::u16string::npos);

    zenity_.Answer(2, "", 5);
    EXPECT_EQ(SignFails().Error(), E_FAIL);
}

}  // namespace
