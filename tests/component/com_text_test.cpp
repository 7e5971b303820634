/*
 * Checks ComText as the owner of a BSTR: null against empty text, the stored length, and how
 * ownership moves in and out through Attach(), Out(), moves and Detach().
 */
#include "component/com_text.h"

#include <gtest/gtest.h>

namespace {

using component::ComText;

TEST(ComTextTest, NullIsDistinctFromEmpty) {
    ComText null;
    ComText empty = ComText::Copy(u"");
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.Length(), 0u);
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_EQ(empty.Get()[0], u'\0');
}

TEST(ComTextTest, LengthIsTheStoredCountAndZeroUnitsInsideAreKept) {
    const char16_t units[] = {u'a', 0, u'b'};
    // The count is passed explicitly, since a search for the end would stop at the zero in the
    // middle.
    ComText text = ComText::Attach(component::SysAllocStringLen(units, 3));
    EXPECT_EQ(text.Length(), 3u);
    EXPECT_EQ(text.View(), std::u16string_view(units, 3));
    EXPECT_EQ(text.Get()[3], u'\0');  // terminated after the stored units

    ComText copy = ComText::Attach(component::SysAllocString(text.Get()));
    EXPECT_EQ(copy.View(), u"a");  // a zero-terminated copy stops at the zero unit
    EXPECT_EQ(component::SysAllocString(nullptr), nullptr);
}

TEST(ComTextTest, OutFreesTheOldTextAndDetachHandsOwnershipOver) {
    ComText text = ComText::Copy(u"old");
    // Out() empties the text before a callee fills the slot; otherwise the old string would leak
    // when overwritten.
    component::BSTR* slot = text.Out();
    EXPECT_EQ(*slot, nullptr);
    *slot = component::SysAllocString(u"new");
    EXPECT_EQ(text.View(), u"new");

    ComText moved = std::move(text);
    EXPECT_TRUE(text.IsNull());
    component::BSTR raw = moved.Detach();
    EXPECT_TRUE(moved.IsNull());
    EXPECT_EQ(component::SysStringLen(raw), 3u);
    // After Detach() nothing else frees the string.
    component::SysFreeString(raw);
}

}  // namespace
