/*
 * Checks the encoder that turns a message id and a list of values into one buffer of 32-bit words.
 * Begin announces the argument count, each argument is then written, and Finish succeeds only once
 * the announced number is there. Whole messages are compared with the expected words, while the
 * later tests take snapshots through BufferOf to show that a refused call leaves the buffer as it
 * was. EncodeValue sits on top of the encoder and also empties the string or blob it has written.
 */
#include "ipc/encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipc/encode_value.h"
#include "ipc/value.h"
#include "tests/support/wire_bytes.h"

namespace {

using ipc::ByteBuffer;
using ipc::Encoder;
using qs_test::EncodeMessage;
using ipc::Value;
using qs_test::Bytes;
using qs_test::HexBytes;
using qs_test::WireWords;

Bytes BufferOf(const Encoder& encoder) {
    std::uint32_t size = 0;
    const auto* data = static_cast<const std::uint8_t*>(encoder.GetBuffer(size));
    // A null buffer turns into an empty vector here, so a test that has to see the null itself
    // calls GetBuffer directly.
    return data ? Bytes(data, data + size) : Bytes{};
}

TEST(Encoder, WorkedExamplesByteForByte) {
    const std::uint8_t blob[] = {1, 2, 3, 4};
    std::vector<Value> blob_args;
    blob_args.emplace_back(ByteBuffer{4, blob});
    EXPECT_EQ(EncodeMessage(3, std::move(blob_args)), HexBytes(qs_test::kBlobExample.dump));

    std::vector<Value> string_args;
    string_args.emplace_back("abc");
    EXPECT_EQ(EncodeMessage(0, std::move(string_args)), HexBytes(qs_test::kStringExample.dump));

    std::vector<Value> control_args;
    control_args.emplace_back(ipc::Int32E{0});
    EXPECT_EQ(EncodeMessage(1, std::move(control_args)), HexBytes(qs_test::kControlExample.dump));

    std::vector<Value> wide_args;
    wide_args.emplace_back(u"hi");
    EXPECT_EQ(EncodeMessage(5, std::move(wide_args)), HexBytes(qs_test::kWStringExample.dump));
}

TEST(Encoder, TypeTablePrecedesPayloadsAndPadsToWholeWords) {
    std::vector<Value> args;
    args.emplace_back("abcde");                       // 5 bytes: two data words, 3 bytes of padding
    args.emplace_back(std::uint8_t{0x7F});
    args.emplace_back(u"abc");                        // 3 units: two data words, one unit of padding
    args.emplace_back(static_cast<const char*>(nullptr));
    // The pointer is non-null on purpose: size 0 with an address is an empty blob, which writes
    // length 0, whereas the null string above writes 0xFFFFFFFF.
    args.emplace_back(ByteBuffer{0, reinterpret_cast<const std::uint8_t*>("")});
    // The fourth word is the total length in words, markers included: 4 header words, 5 type
    // words, 1 marker, 9 payload words (3 + 1 + 3 + 1 + 1) and the end marker make 20. Lengths
    // count units without padding, so "abcde" has length 5 yet takes two data words.
    EXPECT_EQ(EncodeMessage(9, std::move(args)),
              WireWords({0x4D4F524B, 9, 5, 20,
                         0x40000016, 5, 0x80000017, 8, 0x40000018, 0x4B524F4D,
                         5, 0x64636261, 0x00000065,
                         0x7F,
                         3, 0x00620061, 0x00000063,
                         0xFFFFFFFF,
                         0,
                         0x474E4142}));
}

TEST(Encoder, MessageWithoutArgumentsIsSixWords) {
    Encoder encoder;
    ASSERT_TRUE(encoder.Begin(0));
    encoder.SetMsgId(7);
    ASSERT_TRUE(encoder.Finish());
    EXPECT_EQ(BufferOf(encoder), WireWords({0x4D4F524B, 7, 0, 6, 0x4B524F4D, 0x474E4142}));
}

TEST(Encoder, EncodingMovesPayloadOutButKeepsTypeAndScalar) {
    const std::uint8_t bytes[] = {9, 8, 7};
    Value blob(ByteBuffer{3, bytes});
    Value wide(u"wide");
    Encoder encoder;
    encoder.Begin(2);
    ASSERT_TRUE(ipc::EncodeValue(encoder, blob));
    ASSERT_TRUE(ipc::EncodeValue(encoder, wide));
    EXPECT_EQ(blob.GetType(), ipc::ValueType::Blob);
    EXPECT_EQ(blob.GetScalar(), -1);
    EXPECT_EQ(blob.GetByteBuffer().size, 0u);
    EXPECT_EQ(wide.GetType(), ipc::ValueType::WString);
    EXPECT_TRUE(wide.WStr().empty());
}

TEST(Encoder, RefusedValueLeavesEncoderAndValueUnchanged) {
    Encoder encoder;
    encoder.Begin(1);
    const Bytes before = BufferOf(encoder);
    // The announced slot must survive these refusals, because the valid string further down is
    // written into it.
    for (std::int32_t type : {0, 11, 21, 25, -1}) {
        Value bad = Value::WithType(type, 0);
        EXPECT_FALSE(ipc::EncodeValue(encoder, bad)) << type;
    }
    EXPECT_EQ(BufferOf(encoder), before);

    // Every announced argument written: a further string is refused and kept.
    Value first("first");
    ASSERT_TRUE(ipc::EncodeValue(encoder, first));
    const Bytes written = BufferOf(encoder);
    Value extra("extra");
    EXPECT_FALSE(ipc::EncodeValue(encoder, extra));
    EXPECT_EQ(extra.Str(), "extra");
    EXPECT_EQ(BufferOf(encoder), written);
}

TEST(Encoder, MisuseIsReportedNotWrittenOutOfBounds) {
    Encoder encoder;
    // Starts at 1 so that the check below proves GetBuffer resets the size even when it returns
    // null.
    std::uint32_t size = 1;
    EXPECT_EQ(encoder.GetBuffer(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(encoder.WriteScalar(1, 1)) << "not begun";
    EXPECT_FALSE(encoder.Finish()) << "not begun";

    EXPECT_FALSE(encoder.Begin(-1));
    encoder.SetMsgId(3);
    EXPECT_FALSE(encoder.Finish());
    EXPECT_EQ(encoder.GetBuffer(size), nullptr);

    // A failed Begin does not spoil the encoder; the same object can start a new message.
    ASSERT_TRUE(encoder.Begin(2));
    ASSERT_TRUE(encoder.WriteScalar(1, 1));
    // An early Finish fails without closing the message, so the missing argument can still be
    // written. The surplus write after that is refused too, and Finish still succeeds.
    EXPECT_FALSE(encoder.Finish()) << "one of two announced arguments written";
    ASSERT_TRUE(encoder.WriteScalar(2, 1));
    EXPECT_FALSE(encoder.WriteScalar(3, 1)) << "more arguments than announced";
    EXPECT_TRUE(encoder.Finish());
    const Bytes finished = BufferOf(encoder);
    EXPECT_FALSE(encoder.Finish()) << "finished twice";
    EXPECT_EQ(BufferOf(encoder), finished);
}

}  // namespace
