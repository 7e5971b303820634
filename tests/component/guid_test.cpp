/*
 * Checks two value types of the component library: the GUID text form, parsed and formatted, and
 * the HRESULT codes with their helpers. The expected numbers are written out in full, so a change
 * in byte order, letter case or error layout shows up here.
 */
#include "component/guid.h"

#include <gtest/gtest.h>

#include "component/hresult.h"

namespace {

using component::FormatGuid;
using component::ParseGuid;

TEST(GuidTest, ParsesBracedAndBareTextOfEitherCaseAndFormatsUpperCaseBraced) {
    const auto upper = ParseGuid("{33F0859A-2053-45F7-B220-92BF47302268}");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->data1, 0x33F0859Au);
    EXPECT_EQ(upper->data2, 0x2053u);
    EXPECT_EQ(upper->data3, 0x45F7u);
    // The last eight bytes keep the order of the text: B220-92BF47302268 gives B2 first and 68
    // last.
    EXPECT_EQ(upper->data4[0], 0xB2u);
    EXPECT_EQ(upper->data4[7], 0x68u);
    EXPECT_EQ(ParseGuid("33f0859a-2053-45f7-b220-92bf47302268"), upper);
    EXPECT_EQ(FormatGuid(*upper), "{33F0859A-2053-45F7-B220-92BF47302268}");
}

TEST(GuidTest, RejectsMalformedText) {
    // The misplaced dash keeps both the length and the dash count right, so it takes a check of
    // positions to reject it.
    for (const char* text : {
             "",
             "{}",
             "{33F0859A-2053-45F7-B220-92BF47302268",    // no closing brace
             "33F0859A-2053-45F7-B220-92BF47302268}",    // no opening brace
             "{33F0859A-2053-45F7-B22092BF47302268-}",   // dash misplaced
             "{33F0859A-2053-45F7-B220-92BF4730226G}",   // not hex
             "{33F0859A-2053-45F7-B220-92BF473022680}",  // too long
             "{+3F0859A-2053-45F7-B220-92BF47302268}",   // sign
             "33F0859A205345F7B22092BF47302268",
         }) {
        EXPECT_FALSE(ParseGuid(text)) << text;
    }
}

TEST(HresultTest, StandardValuesAndSystemErrorForm) {
    EXPECT_EQ(static_cast<std::uint32_t>(component::E_POINTER), 0x80004003u);
    EXPECT_EQ(static_cast<std::uint32_t>(component::REGDB_E_CLASSNOTREG), 0x80040154u);
    // ERROR_CANCELLED is 1223, or 0x4C7, which goes into the low 16 bits under 0x80070000. Zero
    // must stay S_OK, or success would turn into a failure code.
    EXPECT_EQ(static_cast<std::uint32_t>(component::HRESULT_FROM_WIN32(component::ERROR_CANCELLED)), 0x800704C7u);
    EXPECT_EQ(component::HRESULT_FROM_WIN32(0), component::S_OK);
    EXPECT_EQ(component::FormatHresult(component::E_FAIL), "0x80004005");
    EXPECT_TRUE(component::Failed(component::E_OUTOFMEMORY));
    EXPECT_TRUE(component::Succeeded(component::S_FALSE));
}

}  // namespace
