/*
 * Takes apart broker replies of 14 fields, each ended by a tilde, and checks what
 * ParseSignDataFields makes of them. Two tables drive parameterized tests: good replies must yield
 * given values, bad ones must raise a BrokerError that names the trouble. Field 2 may hold tildes
 * itself, so it is cut by the length in field 1; tildes left over go to the signer name. Tail()
 * supplies fields 5 to 14, so that a row using it spells out only the left-hand fields.
 */
#include <quillstroke/sign_data_fields.h>

#include <gtest/gtest.h>

#include <string>

#include <quillstroke/broker_error.h>

namespace {

using quillstroke::ParseSignDataFields;
using quillstroke::SignDataFields;

constexpr char kThumb[] = "697973C79DFCA23CFA8E115FCC00C251577BE326";

// Fields 5 to 14 as the broker writes them for kThumb.
std::string Tail(const std::string& thumb_length = "40", const std::string& thumb = kThumb) {
    // The length is passed as text and apart from the thumbprint, so that a row can make it
    // malformed, as Tail("-40") does. The default "40" matches the 40 characters of kThumb.
    return "1~1~0~1~1~Wed Dec 16 02:58:13 2026\n~" + thumb_length + "~" + thumb + "~0~1277~";
}

struct GoodCase {
    const char* name;
    std::string reply;
    std::uint32_t sign_data_length;
    std::string sign_data;
    std::string signer;
    std::string location;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GoodCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }

class GoodReplies : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodReplies, FieldsComeApartAsWritten) {
    const GoodCase& c = GetParam();
    const SignDataFields fields = ParseSignDataFields(c.reply);
    EXPECT_EQ(fields.sign_data_length, c.sign_data_length);
    // In "7~a~b~c~d~Jane~~" the 7 units after the first tilde are "a~b~c~d"; only what follows
    // them is searched for the signer "Jane" and the empty location.
    EXPECT_EQ(fields.sign_data, c.sign_data);
    EXPECT_EQ(fields.signer_name, c.signer);
    EXPECT_EQ(fields.location, c.location);
    // The right-hand fields are never disturbed by separators on the left.
    EXPECT_EQ(fields.date, 1);
    EXPECT_EQ(fields.logo, 0);
    EXPECT_EQ(fields.labels, 1);
    // Tail() writes a newline after the year; the parsed time comes without it.
    EXPECT_EQ(fields.sign_time, "Wed Dec 16 02:58:13 2026");
    EXPECT_EQ(fields.thumbprint_length, 40u);
    EXPECT_EQ(fields.thumbprint, kThumb);
    EXPECT_FALSE(fields.cert_time_invalid);
    EXPECT_EQ(fields.signature_size, 1277);
}

INSTANTIATE_TEST_SUITE_P(
    SignData, GoodReplies,
    testing::Values(
        GoodCase{"Plain", "5~Hello~Jane Doe~Berlin~" + Tail(), 5, "Hello", "Jane Doe", "Berlin"},
        GoodCase{"EmptyTexts", "0~~~~" + Tail(), 0, "", "", ""},
        GoodCase{"TildeInSignerName", "2~Hi~Jane ~ Doe~Berlin~" + Tail(), 2, "Hi", "Jane ~ Doe", "Berlin"},
        // Extra separators between field 2 and field 5 are taken as part of
        // the signer name: the location is the last piece.
        GoodCase{"ManyTildesGoToSignerName", "2~Hi~a~b~c~d~" + Tail(), 2, "Hi", "a~b~c", "d"},
        GoodCase{"TildesInSignData", "7~a~b~c~d~Jane~~" + Tail(), 7, "a~b~c~d", "Jane", ""},
        GoodCase{"SignDataThatLooksLikeFields", "10~1~1~0~1~1~~J~L~" + Tail(), 10, "1~1~0~1~1~", "J", "L"},
        // Lengths count UTF-16 units: "ü" is one, "😀" two, though both take
        // more bytes in UTF-8.
        GoodCase{"NonAsciiSignData", "8~Grüße 😀~Jörg~Zürich~" + Tail(), 8, "Grüße 😀", "Jörg", "Zürich"},
        GoodCase{"NonAsciiTildeMix", "4~ü~😀~Ω~~" + Tail(), 4, "ü~😀", "Ω", ""}),
    [](const testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

TEST(SignDataFieldsTest, ReadsEveryNumberAndTheEmptyThumbprint) {
    // A component that reported a one-character thumbprint: field 12 stays
    // empty; the flags and sizes of an earlier request remain.
    const SignDataFields fields =
        ParseSignDataFields("1~x~S~L~-3~0~2147483647~-2147483648~7~~1~~1~-5~");
    EXPECT_EQ(fields.date, -3);
    EXPECT_EQ(fields.loc, 0);
    EXPECT_EQ(fields.logo, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so its negative cannot be
    // written as a plain int literal.
    EXPECT_EQ(fields.name, -2147483647 - 1);
    EXPECT_EQ(fields.labels, 7);
    EXPECT_EQ(fields.sign_time, "");
    // The announced length is 1 while the thumbprint is empty: the parser must not insist that
    // fields 11 and 12 agree.
    EXPECT_EQ(fields.thumbprint_length, 1u);
    EXPECT_EQ(fields.thumbprint, "");
    EXPECT_TRUE(fields.cert_time_invalid);
    EXPECT_EQ(fields.signature_size, -5);
}

struct BadCase {
    const char* name;
    std::string reply;
    const char* says;  // a piece of the message
};
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadReplies : public testing::TestWithParam<BadCase> {};

TEST_P(BadReplies, AreRefusedWithTheFieldNamed) {
    const BadCase& c = GetParam();
    try {
        ParseSignDataFields(c.reply);
        // Reached only if nothing was thrown. FAIL() records a fatal failure and returns; an
        // exception of another type passes the handler below and fails the test as well.
        FAIL() << "accepted: " << c.reply;
    } catch (const quillstroke::BrokerError& error) {
        EXPECT_EQ(error.kind(), quillstroke::BrokerErrorKind::kInvalidReply);
        EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
}

// "LengthInBytesNotUnits" tells the two ways of counting apart: 3 bytes would be "ü~" with a tilde
// after it and would pass, whereas 3 UTF-16 units are "ü~~" with "J" after it. "FieldMissing" has
// 3 fields before the 10 of Tail(), hence 13.
INSTANTIATE_TEST_SUITE_P(
    SignData, BadReplies,
    testing::Values(
        BadCase{"Empty", "", "empty"},
        BadCase{"NoFinalSeparator", "5~Hello~J~L~" + Tail() + "x", "does not end"},
        BadCase{"LengthNotANumber", "x~Hello~J~L~" + Tail(), "field 1 (sign data length) is not a number"},
        BadCase{"LengthSigned", "+5~Hello~J~L~" + Tail(), "field 1"},
        BadCase{"LengthTooShort", "4~Hello~J~L~" + Tail(), "field 2 (sign data) is not 4"},
        BadCase{"LengthBeyondTheText", "900~Hello~J~L~" + Tail(), "field 2 (sign data) is not 900"},
        BadCase{"LengthInBytesNotUnits", "3~ü~~J~L~" + Tail(), "field 2"},
        BadCase{"FieldMissing", "5~Hello~J~" + Tail(), "13 fields where 14"},
        BadCase{"DateNotANumber", "5~Hello~J~L~1a~1~0~1~1~~40~" + std::string(kThumb) + "~0~1~", "field 5 (Date)"},
        BadCase{"LabelsBlank", "5~Hello~J~L~1~1~0~1~ 1~~40~" + std::string(kThumb) + "~0~1~", "field 9 (Labels)"},
        BadCase{"NumberOutOfRange", "5~Hello~J~L~1~1~0~1~1~~40~" + std::string(kThumb) + "~0~2147483648~",
                "field 14 (signature size) is out of range"},
        BadCase{"TimeFlagNotABit", "5~Hello~J~L~1~1~0~1~1~~40~" + std::string(kThumb) + "~2~1~",
                "field 13 (certificate time flag) is neither 0 nor 1"},
        BadCase{"ThumbprintLengthNegative", "5~Hello~J~L~" + Tail("-40"), "field 11 (thumbprint length)"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
