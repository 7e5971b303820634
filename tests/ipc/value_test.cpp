/*
 * Pins down how a Value pairs a type code with a 32-bit scalar, a byte string or a wide string,
 * and what each way of building one puts there. The tests then follow the payload: blobs are
 * viewed through GetByteBuffer, swapped out, moved in through the From functions, or shared with
 * an outside owner. Throughout, an empty payload and a null one stay different types, and copies
 * do not notice what happens to the value they came from.
 */
#include "ipc/value.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace {

using ipc::ByteBuffer;
using ipc::Value;
using ipc::ValueType;

// Has no terminator after the last byte. Read as a C string it stops at the zero in the middle and
// gives "a"; read as a blob of size 3 it gives all three bytes.
const std::uint8_t kAZeroB[] = {0x61, 0x00, 0x62};

// One row of the constructor table: a value with everything its getters should return. The payload
// that a type does not use is expected to be empty.
struct Construction {
    const char* name;
    Value value;
    ValueType type;
    std::int32_t scalar;
    std::string str;
    std::u16string wstr;
};

TEST(Value, ConstructorsSetTypeScalarAndPayload) {
    // The scalar is signed and 32 bits wide, so the unsigned 0xFFFFFFFE reads back as -2, while
    // the narrower unsigned types widen without a sign: 0xFF gives 255, not -1. Text and blob
    // values, null ones included, report -1.
    const Construction cases[] = {
        {"int32", Value(std::int32_t{-5}), ValueType::Int32A, -5, "", u""},
        {"uint32", Value(std::uint32_t{0xFFFFFFFE}), ValueType::Int32B, -2, "", u""},
        {"Int32C", Value(ipc::Int32C{7}), ValueType::Int32C, 7, "", u""},
        {"Int32D", Value(ipc::Int32D{-8}), ValueType::Int32D, -8, "", u""},
        {"Int32E", Value(ipc::Int32E{0}), ValueType::Int32E, 0, "", u""},
        {"Int8 0xFF zero-extends", Value(std::uint8_t{0xFF}), ValueType::Int8, 255, "", u""},
        {"Int16 0xFFFF zero-extends", Value(std::uint16_t{0xFFFF}), ValueType::Int16, 65535, "", u""},
        {"empty text is a String", Value(""), ValueType::String, -1, "", u""},
        {"text stops at zero byte", Value(reinterpret_cast<const char*>(kAZeroB)), ValueType::String, -1, "a", u""},
        {"null text", Value(static_cast<const char*>(nullptr)), ValueType::NullString, -1, "", u""},
        {"wide text", Value(u"hi\0x"), ValueType::WString, -1, "", u"hi"},
        {"empty wide text", Value(u""), ValueType::WString, -1, "", u""},
        {"null wide text", Value(static_cast<const char16_t*>(nullptr)), ValueType::NullWString, -1, "", u""},
        {"blob keeps zero bytes", Value(ByteBuffer{3, kAZeroB}), ValueType::Blob, -1, std::string("a\0b", 3), u""},
        {"empty blob", Value(ByteBuffer{0, kAZeroB}), ValueType::Blob, -1, "", u""},
        {"null data is NullBlob whatever size", Value(ByteBuffer{5, nullptr}), ValueType::NullBlob, -1, "", u""},
        {"any type code", Value::WithType(11, 0), static_cast<ValueType>(11), 0, "", u""},
    };
    for (const Construction& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.GetType(), c.type);
        EXPECT_EQ(c.value.GetScalar(), c.scalar);
        // Views compare by length, so a blob cut at its zero byte would show up as "a" against the
        // expected three bytes.
        EXPECT_EQ(std::string_view(c.value.Str()), c.str);
        EXPECT_EQ(c.value.WStr(), c.wstr);
    }
}

TEST(Value, ByteBufferViewsBlobBytes) {
    const Value blob(ByteBuffer{3, kAZeroB});
    const ByteBuffer view = blob.GetByteBuffer();
    ASSERT_EQ(view.size, 3u);
    // The view points into the blob's own storage, so it can be used only while that blob lives
    // and keeps its payload.
    EXPECT_EQ(view.data, reinterpret_cast<const std::uint8_t*>(blob.Str().data()));
    EXPECT_NE(view.data, kAZeroB) << "a blob owns a copy of its bytes";

    const ByteBuffer empty = Value(ByteBuffer{0, kAZeroB}).GetByteBuffer();
    EXPECT_EQ(empty.size, 0u);
    // Size 0 with a non-null pointer is how an empty blob differs from a NullBlob, whose pointer
    // is null.
    EXPECT_NE(empty.data, nullptr);

    const ByteBuffer null = Value(ByteBuffer{5, nullptr}).GetByteBuffer();
    EXPECT_EQ(null.size, 0u);
    EXPECT_EQ(null.data, nullptr);
}

TEST(Value, ByteBufferOfAnyOtherTypeThrowsBlobCode) {
    // Null strings are in the list because being null is not enough: the type must be Blob or
    // NullBlob.
    const Value others[] = {
        Value("abc"), Value(u"abc"), Value(static_cast<const char*>(nullptr)),
        Value(static_cast<const char16_t*>(nullptr)), Value(std::int32_t{1}), Value(ipc::Int32E{0}),
        Value(std::uint8_t{1}), Value::WithType(11, 0),
    };
    for (const Value& value : others) {
        SCOPED_TRACE(static_cast<int>(value.GetType()));
        // The code is thrown as a plain int. EXPECT_THROW would check just the type, so the value
        // is caught and compared by hand.
        try {
            (void)value.GetByteBuffer();
            ADD_FAILURE() << "no exception";
        } catch (int code) {
            EXPECT_EQ(code, 24);
        }
    }
}

TEST(Value, SwappingPayloadOutKeepsTypeAndCopiesStayIndependent) {
    Value blob(ByteBuffer{3, kAZeroB});
    const Value copy = blob;
    ipc::ByteString taken;
    blob.SwapString(taken);
    EXPECT_EQ(std::string_view(taken), std::string_view("a\0b", 3));
    EXPECT_EQ(blob.GetType(), ValueType::Blob);
    // The blob received the empty string that was in `taken`. It is now an empty Blob and does not
    // turn into a NullBlob.
    EXPECT_EQ(blob.GetByteBuffer().size, 0u);
    EXPECT_EQ(std::string_view(copy.Str()), std::string_view("a\0b", 3));

    Value wide(u"xyz");
    // Starts out non-empty to show a true exchange: "q" has to end up inside the value.
    std::u16string wtaken = u"q";
    wide.SwapWString(wtaken);
    EXPECT_EQ(wtaken, u"xyz");
    EXPECT_EQ(wide.WStr(), u"q");
    EXPECT_EQ(wide.GetType(), ValueType::WString);
}

TEST(Value, FromStringAndFromBlobKeepEmbeddedZerosAndMovePayload) {
    for (const ValueType type : {ValueType::String, ValueType::Blob}) {
        // At 65536 bytes the text is far beyond a string's inline buffer, so a move hands over the
        // same heap block and the address check below is meaningful. A short string could change
        // address even when moved.
        ipc::ByteString text(1 << 16, 'x');
        // A function that treated the text as a C string would keep three bytes of it.
        text[3] = '\0';
        const char* storage = text.data();
        const Value value =
            type == ValueType::String ? Value::FromString(std::move(text)) : Value::FromBlob(std::move(text));
        EXPECT_EQ(value.GetType(), type);
        EXPECT_EQ(value.Str().size(), std::size_t{1} << 16);
        EXPECT_EQ(value.Str().data(), storage) << "payload was copied, not moved";
    }
    EXPECT_EQ(Value::FromWString(std::u16string(u"a\0b", 3)).WStr().size(), 3u);
    // No bytes are still a Blob, never a NullBlob.
    const Value empty = Value::FromBlob(ipc::ByteString());
    EXPECT_EQ(empty.GetType(), ValueType::Blob);
    EXPECT_EQ(empty.GetByteBuffer().size, 0u);
    EXPECT_NE(empty.GetByteBuffer().data, nullptr);
}

// A blob that shares received bytes reads them in place, keeps their owner
// alive in every copy, and hands its bytes over in full when it is encoded.
TEST(Value, SharedBlobKeepsItsOwnerAndIsSentWhole) {
    auto owner = std::make_shared<std::string>("\x01\x02\x03\x04\x05", 5);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(owner->data());
    // The blob covers four of the owner's five bytes, starting at the second: 02 03 04 05. The
    // offset shows that a share may begin inside the owner's data.
    Value blob = Value::SharingBlob(owner, ByteBuffer{4, bytes + 1});
    EXPECT_EQ(blob.GetType(), ValueType::Blob);
    EXPECT_EQ(blob.GetByteBuffer().data, bytes + 1) << "read in place, not copied";
    EXPECT_EQ(blob.GetByteBuffer().size, 4u);
    const Value copy = blob;
    // The three holders are `owner`, `blob` and `copy`.
    EXPECT_EQ(owner.use_count(), 3);

    ipc::ByteString taken;
    blob.SwapString(taken);
    EXPECT_EQ(std::string_view(taken), std::string_view("\x02\x03\x04\x05", 4));
    EXPECT_EQ(blob.GetByteBuffer().size, 0u) << "the payload moves out, as for any blob";
    EXPECT_EQ(owner.use_count(), 2) << "the share goes with it";
    EXPECT_EQ(std::string_view(copy.Str()), std::string_view("\x02\x03\x04\x05", 4));
    // Reading the copy through Str() just above has not detached it: its bytes are still the
    // owner's.
    EXPECT_EQ(copy.GetByteBuffer().data, bytes + 1);
}

}  // namespace
