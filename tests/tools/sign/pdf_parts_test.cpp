// The parts of PDF signing that the end-to-end tests cannot steer: the
// embedding of a signature into its room, the sign time as a PDF date in
// any time zone, the lines of a visible signature, where a box goes on a
// crowded page, and the DER reading of what a time-stamp authority sends.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/env_override.h"
#include "tools/sign/pdf/page_frame.h"
#include "tools/sign/pdf/pdf_appearance.h"
#include "tools/sign/pdf/pdf_date.h"
#include "tools/sign/pdf/signature_slot.h"
#include "tools/sign/timestamp/der_elements.h"
#include "tools/sign/timestamp/timestamp_request.h"

namespace {

using signtool::PreparedPdf;

// "head<" + room for 4 bytes + ">tail".
PreparedPdf Prepared() {
    PreparedPdf prepared;
    prepared.file = "head<00000000>tail";
    prepared.contents_begin = 4;
    prepared.contents_end = 14;
    return prepared;
}

TEST(PdfSignatureSlot, TheSignedBytesLeaveOutExactlyThePlaceholder) {
    const PreparedPdf prepared = Prepared();
    EXPECT_EQ(prepared.Capacity(), 4u);
    const std::vector<std::uint8_t> signed_bytes = signtool::BytesToSign(prepared);
    EXPECT_EQ(std::string(signed_bytes.begin(), signed_bytes.end()), "headtail");
    EXPECT_EQ(signtool::ByteRangeText(prepared), "[0 4          14         4         ]");
    EXPECT_EQ(signtool::ByteRangeText(prepared).size(), signtool::ByteRangePlaceholder().size());
}

TEST(PdfSignatureSlot, SignatureFillsItsRoomFromTheLeft) {
    PreparedPdf shorter = Prepared();
    EXPECT_TRUE(signtool::EmbedSignature(shorter, std::vector<std::uint8_t>{0x30, 0xAB, 0x01}));
    EXPECT_EQ(shorter.file, "head<30AB0100>tail");
    PreparedPdf exact = Prepared();
    EXPECT_TRUE(signtool::EmbedSignature(exact, std::vector<std::uint8_t>{0x30, 0x02, 0xFF, 0x00}));
    EXPECT_EQ(exact.file, "head<3002FF00>tail");
}

TEST(PdfSignatureSlot, SignatureLongerThanItsRoomIsRefusedAndChangesNothing) {
    PreparedPdf prepared = Prepared();
    const base::Result<void> embedded = signtool::EmbedSignature(prepared, std::vector<std::uint8_t>(5, 0x30));
    ASSERT_FALSE(embedded) << "a 5-byte signature went into a 4-byte room";
    EXPECT_NE(embedded.error().text.find("is 5 bytes long, but the document has room for 4"), std::string::npos)
        << embedded.error().text;
    EXPECT_EQ(prepared.file, "head<00000000>tail");
}

struct DateCase {
    const char* zone;  // POSIX TZ rules, so that no time zone database is needed
    const char* sign_time;
    std::optional<std::string> pdf_date;
};

TEST(PdfDate, SignTimeBecomesALocalPdfDateWithItsOffset) {
    const DateCase cases[] = {
        {"UTC0", "Wed Dec 16 09:57:36 2026", "D:20261216095736+00'00'"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "Fri Jan 02 23:00:00 2026", "D:20260102230000+01'00'"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "Mon Jul 06 08:30:00 2026", "D:20260706083000+02'00'"},
        {"NST3:30NDT,M3.2.0,M11.1.0", "Thu Jan 01 12:00:00 2026", "D:20260101120000-03'30'"},
        {"UTC0", "", std::nullopt},
        {"UTC0", "yesterday", std::nullopt},
        {"UTC0", "Wed Dec 16 09:57:36 2026 and more", std::nullopt},
    };
    for (const DateCase& c : cases) {
        qs_test::EnvOverride zone("TZ", c.zone);
        ::tzset();
        EXPECT_EQ(signtool::PdfDateFromSignTime(c.sign_time), c.pdf_date) << c.zone << " / " << c.sign_time;
    }
    ::tzset();
}

TEST(PdfAppearance, LinesFollowTheAppearanceValues) {
    quillstroke::SignDataFields fields;
    fields.signer_name = "Jane Doe";
    fields.location = "Berlin";
    fields.sign_time = "Wed Dec 16 09:57:36 2026";
    struct Case {
        int name, loc, date, labels;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {1, 1, 1, 1, {"Signed by: Jane Doe", "Location: Berlin", "Date: Wed Dec 16 09:57:36 2026"}},
        {1, 1, 1, 0, {"Jane Doe", "Berlin", "Wed Dec 16 09:57:36 2026"}},
        {1, 0, 0, 1, {"Signed by: Jane Doe"}},
        {0, 0, 0, 1, {"Digitally signed"}},
    };
    for (const Case& c : cases) {
        fields.name = c.name;
        fields.loc = c.loc;
        fields.date = c.date;
        fields.labels = c.labels;
        EXPECT_EQ(signtool::AppearanceLines(fields), c.lines);
    }
    fields.location.clear();
    fields.name = fields.loc = fields.date = fields.labels = 1;
    EXPECT_EQ(signtool::AppearanceLines(fields).size(), 2u) << "an empty location is left out";
}

TEST(PdfAppearance, TextIsEscapedAndKeptInWindows1252) {
    const std::vector<std::string> lines{"Müller (Chef) \\ 東"};
    const signtool::BoxSize size = signtool::NaturalBoxSize(lines);
    const std::string stream = signtool::AppearanceStream(lines, size, "");
    // Windows-1252 bytes as they are; parentheses and backslash escaped.
    EXPECT_NE(stream.find("(M\xFCller \\(Chef\\) \\\\ ?) Tj"), std::string::npos) << stream;
    EXPECT_GT(size.width, 0);
    EXPECT_GT(size.height, 0);
}

// A box goes to the first free place from the lower left as the page is
// shown, and nowhere when the page has no room; the place is given in the
// page's own coordinates.
TEST(PdfPlacement, FirstFreePlaceAsShownOrNone) {
    using signtool::Box;
    const signtool::PageFrame letter(Box{0, 0, 612, 792}, 0);
    EXPECT_EQ(signtool::FreePlace(letter, 100, 40, {})->left, 36);
    // A box taken at the corner: the next place is to its right, 6 points on.
    const std::optional<Box> beside = signtool::FreePlace(letter, 100, 40, {Box{30, 30, 140, 80}});
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->left, 146);
    EXPECT_EQ(beside->bottom, 36);
    // A full row: the next row up.
    const std::optional<Box> above = signtool::FreePlace(letter, 100, 40, {Box{0, 0, 612, 100}});
    ASSERT_TRUE(above);
    EXPECT_EQ(above->left, 36);
    EXPECT_EQ(above->bottom, 106);
    EXPECT_FALSE(signtool::FreePlace(letter, 100, 40, {Box{0, 0, 612, 792}}));

    // Turned by 90: the lower left as shown is the page's lower right, and
    // the box's width runs up the page.
    const signtool::PageFrame turned(Box{0, 0, 612, 792}, 90);
    const std::optional<Box> corner = signtool::FreePlace(turned, 100, 40, {});
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->left, 612 - 36 - 40);
    EXPECT_EQ(corner->right, 612 - 36);
    EXPECT_EQ(corner->bottom, 36);
    EXPECT_EQ(corner->top, 136);
    EXPECT_EQ(turned.AppearanceMatrix(), "[0 1 -1 0 0 0]");
}

TEST(TimestampDer, ElementsMustFillTheirContainerExactly) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes two = {0x30, 0x06, 0x02, 0x01, 0x05, 0x04, 0x01, 0xAA};
    const std::optional<signtool::DerElement> outer = signtool::FirstElement(two);
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->tag, 0x30);
    const auto inner = signtool::ElementsOf(outer->contents);
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->size(), 2u);
    EXPECT_EQ((*inner)[1].whole.size(), 3u);
    EXPECT_EQ((*inner)[1].contents[0], 0xAA);
    // A long-form length, with 200 bytes of contents.
    Bytes long_form = {0x04, 0x81, 200};
    long_form.resize(3 + 200, 0x11);
    EXPECT_EQ(signtool::FirstElement(long_form)->contents.size(), 200u);

    const Bytes broken[] = {
        {},                              // nothing
        {0x30},                          // no length
        {0x30, 0x05, 0x02, 0x01},        // shorter than its length
        {0x30, 0x80, 0x00, 0x00},        // indefinite length: not DER
        {0x30, 0x84, 0xFF, 0xFF, 0xFF},  // a length that runs past the end
    };
    for (const Bytes& bytes : broken) EXPECT_FALSE(signtool::FirstElement(bytes)) << bytes.size() << " bytes";
    EXPECT_FALSE(signtool::ElementsOf(Bytes{0x02, 0x01, 0x05, 0x02})) << "a trailing partial element";
}

// Only http and https reach an authority, and an account in the URL never
// shows in a message.
TEST(TimestampUrl, SchemesAndAccountsInMessages) {
    struct Case {
        const char* url;
        bool usable;
        const char* shown;
    };
    const Case cases[] = {
        {"http://tsa.example/", true, "http://tsa.example/"},
        {"HTTPS://tsa.example:8443/tsr", true, "HTTPS://tsa.example:8443/tsr"},
        {"https://jane:s3cret@tsa.example/tsr?x=a@b", true, "https://***@tsa.example/tsr?x=a@b"},
        {"http://jane@tsa.example", true, "http://***@tsa.example"},
        {"file:///etc/passwd", false, "file:///etc/passwd"},
        {"ldap://tsa.example", false, "ldap://tsa.example"},
        {"http://", false, "http://"},
        {"tsa.example", false, "tsa.example"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(signtool::IsTimestampUrl(c.url), c.usable) << c.url;
        EXPECT_EQ(signtool::UrlForPeople(c.url), c.shown) << c.url;
    }
}

}  // namespace
