/*
 * Feeds messages, written word by word or made by the encoder, to the decoder and checks the
 * values that come out, the point at which a bad message is refused, and the bytes kept for the
 * message after it. DriveDecoder hands a byte array to the decoder in pieces of a chosen size, and
 * many tests repeat their input with several sizes, since the result must not depend on how the
 * bytes arrive. The test owns the DecodedMsg, which the decoder fills through a pointer. Between
 * two messages the tests clear the message and reset the decoder, which keeps the bytes it has not
 * used yet.
 */
#include "ipc/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ipc/encode_value.h"
#include "ipc/encoder.h"
#include "ipc/receive_size.h"
#include "ipc/wire_format.h"
#include "tests/support/wire_bytes.h"

namespace {

using ipc::DecodedMsg;
using ipc::Decoder;
using ipc::Value;
using ipc::ValueType;
using qs_test::Bytes;
using qs_test::EncodeMessage;
using qs_test::JoinBytes;
using qs_test::HexBytes;
using qs_test::WireWords;

// The fixed words of a message, written out here so that a changed constant in the encoder and
// decoder would be noticed. A message is laid out as kMagic, id, argument count, total number of
// words, one type word for each argument, kMark, the payload, kBang. With one scalar that makes 4
// + 1 + 1 + 1 + 1 = 8 words, which is the total in the scalar cases below. A narrow or wide value
// has a length word before its data.
constexpr std::uint32_t kMagic = 0x4D4F524B;
constexpr std::uint32_t kMark = 0x4B524F4D;
constexpr std::uint32_t kBang = 0x474E4142;

// Drives the decoder the way the receive loop does, reading from `input` in
// pieces of at most `piece` bytes. Returns whether a message was decoded;
// `reads` counts the pieces taken.
struct Drive {
    // When complete and starved are both false, the decoder refused the message.
    bool complete = false;
    bool starved = false;  // the decoder wanted more than the input held
    int reads = 0;
};

Drive DriveDecoder(Decoder& decoder, const Bytes& input, std::size_t& offset, std::size_t piece) {
    Drive drive;
    // The reader hands out slices of input without copying them, and returns false once offset has
    // reached the end. With 10 bytes and pieces of 4 it gives 4, 4 and 2 bytes, then reports the
    // end. offset belongs to the caller, so a second call goes on where the first stopped; if the
    // next message is already buffered, that call may need no read at all.
    const ipc::ReadResult read = ipc::ReadMessage(decoder, [&](const std::uint8_t*& data, std::uint32_t& size) {
        if (offset >= input.size()) return false;
        const std::size_t n = std::min(piece, input.size() - offset);
        data = input.data() + offset;
        size = static_cast<std::uint32_t>(n);
        offset += n;
        ++drive.reads;
        return true;
    });
    drive.starved = read == ipc::ReadResult::kEndOfStream;
    drive.complete = read == ipc::ReadResult::kMessage;
    return drive;
}

// Decodes the first message of `input`.
Drive DecodeOne(DecodedMsg& msg, const Bytes& input, std::size_t piece = SIZE_MAX) {
    // The decoder ends with this function, and bytes it took in beyond the first message are lost
    // with it.
    Decoder decoder(&msg);
    std::size_t offset = 0;
    return DriveDecoder(decoder, input, offset, piece);
}

TEST(Decoder, WorkedExamplesInAnyPieces) {
    struct Example {
        const qs_test::WireExample& wire;
        std::int32_t msg_id;
        ValueType type;
        std::int32_t scalar;
        std::string str;
        std::u16string wstr;
    } examples[] = {
        {qs_test::kBlobExample, 3, ValueType::Blob, -1, std::string("\x01\x02\x03\x04"), u""},
        {qs_test::kStringExample, 0, ValueType::String, -1, "abc", u""},
        {qs_test::kControlExample, 1, ValueType::Int32E, 0, "", u""},
        {qs_test::kWStringExample, 5, ValueType::WString, -1, "", u"hi"},
    };
    for (const Example& example : examples) {
        // Single bytes split each word, pieces of 3 run across word borders, 32 bytes are eight
        // whole words, and SIZE_MAX gives the whole input at once.
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{32}, SIZE_MAX}) {
            SCOPED_TRACE(std::string(example.wire.name) + " in pieces of " + std::to_string(piece));
            DecodedMsg msg;
            const Drive drive = DecodeOne(msg, HexBytes(example.wire.dump), piece);
            ASSERT_TRUE(drive.complete);
            EXPECT_EQ(msg.GetMsgId(), example.msg_id);
            ASSERT_EQ(msg.GetCount(), 1);
            const Value* value = msg.GetAt(0);
            EXPECT_EQ(value->GetType(), example.type);
            // Strings and blobs report the scalar -1, so only a scalar type can show 0 here.
            EXPECT_EQ(value->GetScalar(), example.scalar);
            EXPECT_EQ(std::string_view(value->Str()), example.str);
            EXPECT_EQ(value->WStr(), example.wstr);
            EXPECT_EQ(msg.GetAt(1), nullptr);
        }
    }
}

TEST(Decoder, BlobExampleCompletesOnTheFeedThatCarriesItsLastByte) {
    const Bytes wire = HexBytes(qs_test::kBlobExample.dump);
    DecodedMsg msg;
    Decoder decoder(&msg);
    // Feed returns true while it wants more bytes and false once it is done, whether the message
    // is complete or invalid; IsComplete tells these two apart. The first two calls make up one
    // word from 1 + 3 bytes, and the third brings the other 32 of the 36.
    EXPECT_TRUE(decoder.Feed(wire.data(), 1));
    EXPECT_TRUE(decoder.Feed(wire.data() + 1, 3));
    EXPECT_FALSE(decoder.IsComplete());
    EXPECT_FALSE(decoder.Feed(wire.data() + 4, 32));
    EXPECT_TRUE(decoder.IsComplete());
    EXPECT_EQ(msg.GetMsgId(), 3);
    ASSERT_EQ(msg.GetCount(), 1);
    const ipc::ByteBuffer blob = msg.GetAt(0)->GetByteBuffer();
    EXPECT_EQ(Bytes(blob.data, blob.data + blob.size), Bytes({1, 2, 3, 4}));
}

TEST(Decoder, RoundTripsEveryKindWithItsReceiveRules) {
    const std::uint8_t zero_inside[] = {'a', 0, 'b'};
    std::vector<Value> sent;
    // The same three bytes go out as a Blob and as a String. The Blob arrives whole, while the
    // String ends at its first zero byte.
    sent.emplace_back(ipc::ByteBuffer{3, zero_inside});
    sent.emplace_back(Value::FromString(ipc::ByteString("a\0b", 3)));  // a C string on arrival: "a"
    sent.emplace_back("");
    // Size 0 with a pointer that is not null makes an empty Blob; with a null pointer it would be
    // a NullBlob.
    sent.emplace_back(ipc::ByteBuffer{0, zero_inside});
    sent.emplace_back(Value::FromWString(std::u16string(u"x\0y", 3)));
    sent.emplace_back(Value::WithType(10, 12345));     // a NullBlob is a NullBlob whatever its word
    sent.emplace_back(Value::WithType(5, 0x1FF));      // Int8 keeps the low byte
    sent.emplace_back(Value::WithType(6, 0x1FFFF));    // Int16 keeps the low 16 bits
    sent.emplace_back(std::uint32_t{0x80000000});
    sent.emplace_back(static_cast<const char16_t*>(nullptr));
    DecodedMsg msg;
    ASSERT_TRUE(DecodeOne(msg, EncodeMessage(42, std::move(sent)), 7).complete);
    EXPECT_EQ(msg.GetMsgId(), 42);
    ASSERT_EQ(msg.GetCount(), 10);

    // In the order of sent, because the loop below compares the two by index.
    struct Expected {
        ValueType type;
        std::int32_t scalar;
        std::string str;
        std::u16string wstr;
    } expected[] = {
        {ValueType::Blob, -1, std::string("a\0b", 3), u""},
        {ValueType::String, -1, "a", u""},
        {ValueType::String, -1, "", u""},
        {ValueType::Blob, -1, "", u""},
        {ValueType::WString, -1, "", u"x"},
        {ValueType::NullBlob, -1, "", u""},
        {ValueType::Int8, 0xFF, "", u""},
        {ValueType::Int16, 0xFFFF, "", u""},
        {ValueType::Int32B, INT32_MIN, "", u""},
        {ValueType::NullWString, -1, "", u""},
    };
    for (std::int32_t i = 0; i < msg.GetCount(); ++i) {
        SCOPED_TRACE(i);
        const Value& value = *msg.GetAt(i);
        EXPECT_EQ(value.GetType(), expected[i].type);
        EXPECT_EQ(value.GetScalar(), expected[i].scalar);
        EXPECT_EQ(std::string_view(value.Str()), std::string_view(expected[i].str));
        EXPECT_EQ(value.WStr(), expected[i].wstr);
    }
    EXPECT_NE(msg.GetAt(3)->GetByteBuffer().data, nullptr) << "an empty Blob is not a NullBlob";
}

TEST(Decoder, InvalidMessages) {
    struct Case {
        const char* name;
        // In a type word, bit 0x40000000 marks a narrow kind and 0x80000000 a wide one, and the
        // low bits hold a code that must suit the kind: 0x80000017 is a known type, while the same
        // code 23 with the narrow bit is refused. The length with all bits set guards the rounding
        // up to words, as 0xFFFFFFFF + 3 would wrap to 2 in 32 bits. The wide length 3 needs 6
        // bytes, but the total leaves one word, 4 bytes, for them.
        Bytes wire;
        // The id left in the message shows how far decoding got. It stays -1 when the header is
        // refused outright, as with 101 arguments or a total of 4, and is kept when the refusal
        // comes later, as with 11 arguments or a bad type word.
        std::int32_t msg_id_after = -1;
    } cases[] = {
        {"wrong header magic", WireWords({0x4D4F524C, 1, 1, 8, 7, kMark, 0, kBang})},
        {"negative message id", WireWords({kMagic, 0xFFFFFFFF, 1, 8, 7, kMark, 0, kBang})},
        {"no arguments", WireWords({kMagic, 1, 0, 6, kMark, kBang})},
        {"101 arguments", WireWords({kMagic, 1, 101, 300, 7})},
        {"11 arguments (the id is kept)",
         WireWords({kMagic, 6, 11, 27, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, kMark, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kBang}),
         6},
        {"total 4", WireWords({kMagic, 1, 1, 4, 7, kMark, 0, kBang})},
        {"total 8,388,609", WireWords({kMagic, 1, 1, 8388609, 7, kMark, 0, kBang})},
        {"total 2 x argc + 4", WireWords({kMagic, 1, 1, 6, 7, kMark, 0, kBang}), 1},
        {"wrong end marker", WireWords({kMagic, 1, 1, 8, 7, kMark + 1, 0, kBang}), 1},
        {"wrong trailer", WireWords({kMagic, 1, 1, 8, 7, kMark, 0, kBang + 1}), 1},
        {"scalar type 0", WireWords({kMagic, 1, 1, 8, 0, kMark, 0, kBang}), 1},
        {"scalar type 11", WireWords({kMagic, 1, 1, 8, 11, kMark, 0, kBang}), 1},
        {"scalar type 22", WireWords({kMagic, 1, 1, 8, 22, kMark, 0, kBang}), 1},
        {"narrow kind with code 23", WireWords({kMagic, 1, 1, 8, 0x40000017, kMark, 0, kBang}), 1},
        {"wide kind with code 22", WireWords({kMagic, 1, 1, 8, 0x80000016, kMark, 0, kBang}), 1},
        {"both kind bits", WireWords({kMagic, 1, 1, 8, 0xC0000018, kMark, 0, kBang}), 1},
        {"narrow length all bits set", WireWords({kMagic, 1, 1, 9, 0x40000018, kMark, 0xFFFFFFFF, 0, kBang}), 1},
        {"wide length beyond the message", WireWords({kMagic, 1, 1, 9, 0x80000017, kMark, 3, 0x00690068, kBang}), 1},
        // The total announces one word less than the payload uses; the bytes
        // after it (here a whole further message) must not be taken for it.
        {"payload beyond the announced total",
         JoinBytes({WireWords({kMagic, 3, 1, 8, 0x40000018, kMark, 4, 0x04030201, kBang}),
                HexBytes(qs_test::kControlExample.dump)}),
         3},
        {"second argument beyond the announced total",
         JoinBytes({WireWords({kMagic, 3, 2, 9, 7, 7, kMark, 0, kBang}), HexBytes(qs_test::kControlExample.dump)}),
         3},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1}, SIZE_MAX}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            DecodedMsg msg;
            Decoder decoder(&msg);
            std::size_t offset = 0;
            const Drive drive = DriveDecoder(decoder, c.wire, offset, piece);
            // The refusal must come from the words themselves. A decoder still waiting for more
            // when the input ends would also be incomplete, but starved would be true.
            EXPECT_FALSE(drive.starved);
            EXPECT_FALSE(drive.complete);
            EXPECT_EQ(msg.GetMsgId(), c.msg_id_after);
            // An invalid decoder stays invalid, whatever else arrives.
            const Bytes good = HexBytes(qs_test::kControlExample.dump);
            EXPECT_FALSE(decoder.Feed(good.data(), static_cast<std::uint32_t>(good.size())));
            EXPECT_FALSE(decoder.IsComplete());
        }
    }
}

TEST(Decoder, MessageWithoutValuesOnlyWhenAcceptedAndOnlyAsSixWords) {
    const Bytes empty = WireWords({kMagic, 3, 0, 6, kMark, kBang});
    const Bytes control = HexBytes(qs_test::kControlExample.dump);
    for (std::size_t piece : {std::size_t{1}, SIZE_MAX}) {
        SCOPED_TRACE("in pieces of " + std::to_string(piece));
        DecodedMsg msg;
        Decoder decoder(&msg);
        // Without this call a message with no values is refused, as the "no arguments" case above
        // shows.
        decoder.AcceptEmptyMessage(true);
        // The message that follows decodes from the bytes kept after it.
        const Bytes wire = JoinBytes({empty, control});
        std::size_t offset = 0;
        ASSERT_TRUE(DriveDecoder(decoder, wire, offset, piece).complete);
        EXPECT_EQ(msg.GetMsgId(), 3);
        EXPECT_EQ(msg.GetCount(), 0);
        msg.Clear();
        decoder.Reset();
        // offset carries on from the first call. With SIZE_MAX the first read already took both
        // messages, so this one decodes from what the decoder kept.
        ASSERT_TRUE(DriveDecoder(decoder, wire, offset, piece).complete);
        EXPECT_EQ(msg.GetMsgId(), 1);
        EXPECT_EQ(msg.GetCount(), 1);
    }
    // The total must be exactly 6. The message announcing 7 really has 7 words and is still
    // refused, because a word of payload has no argument to belong to.
    struct Case {
        const char* name;
        Bytes wire;
    } refused[] = {
        {"total 7", WireWords({kMagic, 3, 0, 7, kMark, 0, kBang})},
        {"total 5", WireWords({kMagic, 3, 0, 5, kMark, kBang})},
        {"wrong end marker", WireWords({kMagic, 3, 0, 6, kMark + 1, kBang})},
        {"wrong trailer", WireWords({kMagic, 3, 0, 6, kMark, kBang + 1})},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        DecodedMsg msg;
        Decoder decoder(&msg);
        decoder.AcceptEmptyMessage(true);
        std::size_t offset = 0;
        const Drive drive = DriveDecoder(decoder, c.wire, offset, SIZE_MAX);
        EXPECT_FALSE(drive.complete);
        EXPECT_FALSE(drive.starved);
    }
}

TEST(Decoder, TwoMessagesInOneChunkNeedOneRead) {
    const Bytes wire = JoinBytes({HexBytes(qs_test::kBlobExample.dump), HexBytes(qs_test::kWStringExample.dump)});
    DecodedMsg msg;
    Decoder decoder(&msg);
    std::size_t offset = 0;
    ASSERT_TRUE(DriveDecoder(decoder, wire, offset, ipc::kReceiveBytes).complete);
    EXPECT_EQ(msg.GetMsgId(), 3);

    msg.Clear();
    decoder.Reset();
    // Reset does not decode the message that is already buffered: id and count stay empty until
    // the next Feed. NeedsInput is false because there are bytes to try first, and Feed with no
    // data makes the decoder try them. A loop that read from the peer here instead could wait for
    // bytes that never come, with a whole message at hand.
    EXPECT_EQ(msg.GetMsgId(), -1);
    EXPECT_EQ(msg.GetCount(), 0);
    EXPECT_FALSE(decoder.NeedsInput());
    EXPECT_FALSE(decoder.Feed(nullptr, 0));
    ASSERT_TRUE(decoder.IsComplete());
    EXPECT_EQ(msg.GetMsgId(), 5);
    EXPECT_EQ(msg.GetAt(0)->WStr(), u"hi");

    msg.Clear();
    decoder.Reset();
    EXPECT_TRUE(decoder.NeedsInput());
}

TEST(Decoder, ChunkEndingMidWordAfterAMessage) {
    const Bytes second = HexBytes(qs_test::kControlExample.dump);
    // With 2 bytes over, no whole word is buffered, so the decoder asks for input at once. With 6
    // there is one whole word and half of the next; the decoder has something to try, finds it is
    // too little, and only then asks for input.
    for (std::size_t split : {2, 6}) {
        SCOPED_TRACE(split);
        const Bytes first_chunk =
            JoinBytes({HexBytes(qs_test::kStringExample.dump), Bytes(second.begin(), second.begin() + split)});
        DecodedMsg msg;
        Decoder decoder(&msg);
        EXPECT_FALSE(decoder.Feed(first_chunk.data(), static_cast<std::uint32_t>(first_chunk.size())))
            << "a partial word must not hold back the complete message before it";
        ASSERT_TRUE(decoder.IsComplete());
        EXPECT_EQ(msg.GetAt(0)->Str(), "abc");

        msg.Clear();
        decoder.Reset();
        if (split < 4) {
            EXPECT_TRUE(decoder.NeedsInput());
        } else {
            ASSERT_FALSE(decoder.NeedsInput());
            EXPECT_TRUE(decoder.Feed(nullptr, 0)) << "the buffered word alone is no message";
            EXPECT_TRUE(decoder.NeedsInput());
        }
        // Starts in the middle of a word, which has to be joined with the two bytes kept from the
        // first chunk.
        EXPECT_FALSE(decoder.Feed(second.data() + split, static_cast<std::uint32_t>(second.size() - split)));
        ASSERT_TRUE(decoder.IsComplete());
        EXPECT_EQ(msg.GetMsgId(), 1);
        EXPECT_EQ(msg.GetAt(0)->GetType(), ValueType::Int32E);
    }
}

TEST(Decoder, TotalLargerThanTheMessageWaitsForThatManyWords) {
    // The Blob example announcing 17 words instead of 9: its argument section
    // waits for 8 words more, which here are the next message.
    Bytes first = HexBytes(qs_test::kBlobExample.dump);
    // Byte 12 is the low byte of the total, the fourth word.
    first[12] = 17;
    const Bytes second = HexBytes(qs_test::kControlExample.dump);
    DecodedMsg msg;
    Decoder decoder(&msg);
    std::size_t offset = 0;
    const Bytes wire = JoinBytes({first, second});
    // The last word is held back, so 16 of the 17 announced words are there. The Blob's own 9
    // words have all arrived, yet no value is added before the announced number is reached.
    Drive drive = DriveDecoder(decoder, Bytes(wire.begin(), wire.end() - 4), offset, ipc::kReceiveBytes);
    EXPECT_TRUE(drive.starved);
    EXPECT_EQ(msg.GetCount(), 0);

    offset = 0;
    drive = DriveDecoder(decoder, Bytes(wire.end() - 4, wire.end()), offset, ipc::kReceiveBytes);
    ASSERT_TRUE(drive.complete);
    EXPECT_EQ(msg.GetMsgId(), 3);
    EXPECT_EQ(msg.GetAt(0)->Str(), "\x01\x02\x03\x04");

    msg.Clear();
    decoder.Reset();
    // The first message used only its own 9 words, although it waited for 17. The other 8 were
    // kept, and they decode as the control message without new input.
    EXPECT_FALSE(decoder.Feed(nullptr, 0));
    ASSERT_TRUE(decoder.IsComplete());
    EXPECT_EQ(msg.GetMsgId(), 1);
}

TEST(Decoder, LargestMessageDecodesAndOneByteMoreIsRefused) {
    // Header, type word, end marker, length word and trailer take 8 words.
    std::string payload((ipc::kMaxTotalWords - 8) * ipc::kWordBytes, '\x5A');
    // Differs from the rest, so that a lost or displaced last byte would be noticed.
    payload.back() = '\x01';

    std::vector<Value> largest;
    largest.push_back(Value(ipc::ByteBuffer{static_cast<std::uint32_t>(payload.size()),
                                            reinterpret_cast<const std::uint8_t*>(payload.data())}));
    DecodedMsg msg;
    ASSERT_TRUE(DecodeOne(msg, EncodeMessage(3, std::move(largest)), ipc::kReceiveBytes).complete);
    EXPECT_EQ(std::string_view(msg.GetAt(0)->Str()), payload);

    // One byte more is padded to a whole word, which takes the total to one word above the limit.
    payload.push_back('\x02');
    std::vector<Value> too_large;
    too_large.push_back(Value(ipc::ByteBuffer{static_cast<std::uint32_t>(payload.size()),
                                              reinterpret_cast<const std::uint8_t*>(payload.data())}));
    DecodedMsg refused;
    const Drive drive = DecodeOne(refused, EncodeMessage(3, std::move(too_large)), ipc::kReceiveBytes);
    EXPECT_FALSE(drive.complete);
    EXPECT_FALSE(drive.starved);
    EXPECT_EQ(drive.reads, 1) << "refused at the header, before the payload is read";
}

TEST(Decoder, AnnouncedMaximumWithFewBytesJustWaits) {
    DecodedMsg msg;
    Decoder decoder(&msg);
    // The total is the largest one allowed and the blob announces 65,535 bytes, but only 7 words
    // are fed. A large announcement alone is no error: the decoder asks for more and adds no value
    // yet.
    const Bytes start = WireWords({kMagic, 3, 1, 8'388'608, 0x40000018, kMark, 0xFFFF});
    EXPECT_TRUE(decoder.Feed(start.data(), static_cast<std::uint32_t>(start.size())));
    EXPECT_TRUE(decoder.NeedsInput());
    EXPECT_FALSE(decoder.IsComplete());
    EXPECT_EQ(msg.GetCount(), 0);
}

// Records what the decoder shows of first Blob arguments.
class RecordingObserver final : public ipc::BlobObserver {
public:
    struct Blob {
        std::int32_t msg_id;
        std::uint32_t size;
        Bytes bytes;
        int pieces = 0;
    };
    // Opens a new record for each blob, so the number of records is the number of blobs announced,
    // and the bytes that follow go to the last one.
    void BlobBegin(std::int32_t msg_id, std::uint32_t size) override { blobs.push_back({msg_id, size, {}}); }
    void BlobBytes(const std::uint8_t* data, std::size_t size) override {
        // Returns from this function on failure, so back() is not called on an empty vector.
        ASSERT_FALSE(blobs.empty()) << "bytes before BlobBegin";
        blobs.back().bytes.insert(blobs.back().bytes.end(), data, data + size);
        ++blobs.back().pieces;
    }
    void BlobDone() override { ADD_FAILURE() << "BlobDone belongs to the dispatcher, not the decoder"; }

    std::vector<Blob> blobs;
};

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    // i * 31 alone would repeat after 256 bytes. i / 251 adds one more after each 251 bytes, so
    // byte 0 is 0 but byte 256 is 1, and data displaced by 256 bytes does not compare equal.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    return bytes;
}

TEST(Decoder, ObserverSeesExactlyTheFirstBlobArgumentAsItArrives) {
    // Not a multiple of 4, so the last word is padded, and the padding must not reach the
    // observer.
    const Bytes large = Pattern(20'003);
    struct Case {
        const char* name;
        std::vector<Value> values;
        bool observed;
    };
    std::vector<Case> cases;
    auto add = [&cases](const char* name, bool observed, auto... values) {
        Case c{name, {}, observed};
        (c.values.push_back(std::move(values)), ...);
        cases.push_back(std::move(c));
    };
    add("large blob", true, Value(ipc::ByteBuffer{static_cast<std::uint32_t>(large.size()), large.data()}));
    add("blob then more values", true, Value(ipc::ByteBuffer{3, large.data()}), Value(std::int32_t{7}),
        Value(ipc::ByteBuffer{5, large.data() + 9}));
    add("empty blob", true, Value(ipc::ByteBuffer{0, large.data()}));
    add("null blob", false, Value(ipc::ByteBuffer{0, nullptr}));
    add("string first", false, Value("text"), Value(ipc::ByteBuffer{3, large.data()}));
    add("scalar first", false, Value(std::int32_t{5}), Value(ipc::ByteBuffer{3, large.data()}));

    for (Case& c : cases) {
        std::vector<ipc::ByteBuffer> expected_first;
        if (c.observed) expected_first.push_back(c.values[0].GetByteBuffer());
        // Copied before the values are moved into EncodeMessage, since the view above points at
        // bytes that the value holds.
        const Bytes expected_bytes =
            c.observed ? Bytes(expected_first[0].data, expected_first[0].data + expected_first[0].size) : Bytes();
        // Two copies back to back: the second message's blob is its own.
        const Bytes one = EncodeMessage(2, std::move(c.values));
        const Bytes input = JoinBytes({one, one});
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, SIZE_MAX}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            DecodedMsg msg;
            Decoder decoder(&msg);
            RecordingObserver observer;
            // Set once for both messages: Reset must leave the observer in place, or the second
            // blob would go unseen.
            decoder.SetBlobObserver(&observer);
            std::size_t offset = 0;
            for (int message = 0; message < 2; ++message) {
                ASSERT_TRUE(DriveDecoder(decoder, input, offset, piece).complete);
                msg.Clear();
                decoder.Reset();
            }
            // One record for each of the two messages. An empty blob is announced too, with size
            // 0, while a null blob, or a blob that is not the first argument, is not.
            ASSERT_EQ(observer.blobs.size(), c.observed ? 2u : 0u);
            for (const RecordingObserver::Blob& blob : observer.blobs) {
                EXPECT_EQ(blob.msg_id, 2);
                EXPECT_EQ(blob.size, expected_bytes.size());
                EXPECT_EQ(blob.bytes, expected_bytes);
            }
            // 20,003 bytes need at least five reads of 4096, so a decoder that passed the blob on
            // as it came in shows more than two pieces; one that waited for the end would show a
            // single piece.
            if (c.observed && piece == 4096 && expected_bytes.size() > 8192) {
                EXPECT_GT(observer.blobs[0].pieces, 2) << "shown while arriving, not only at the end";
            }
        }
    }
}

// Blobs of 2 MiB and more keep the bytes they were received in instead of a
// copy: whatever the pieces, each value must hold exactly its own bytes
// after the decoder has gone on to the next message, and after the decoder
// is gone.
TEST(Decoder, LargeBlobsOutliveTheNextMessageAndTheDecoder) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const Bytes first = Pattern(2 * kMiB + 5);  // padded, and the next message shares its last word
    // Reversed, so that the two large blobs differ and bytes of one cannot pass for the other.
    Bytes second = Pattern(2 * kMiB);
    std::reverse(second.begin(), second.end());
    const Bytes small = Pattern(100);
    auto blob = [](const Bytes& bytes) {
        return Value(ipc::ByteBuffer{static_cast<std::uint32_t>(bytes.size()), bytes.data()});
    };
    std::vector<Value> with_first;
    with_first.push_back(blob(first));
    std::vector<Value> with_second;
    // Puts the large blob behind a scalar, so that keeping its bytes is also tested where it is
    // not the first argument.
    with_second.push_back(Value(std::int32_t{9}));
    with_second.push_back(blob(second));
    with_second.push_back(blob(small));
    std::vector<Value> with_second_alone;
    with_second_alone.push_back(blob(second));
    const Bytes input = JoinBytes({EncodeMessage(3, std::move(with_first)), EncodeMessage(4, std::move(with_second))});
    const Bytes again = EncodeMessage(3, std::move(with_second_alone));
    auto bytes_of = [](const Value& value) {
        const ipc::ByteBuffer view = value.GetByteBuffer();
        return Bytes(view.data, view.data + view.size);
    };

    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64} << 10, SIZE_MAX}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        // Declared outside the inner block, so the copies are still there when the message and the
        // decoder have been destroyed.
        std::vector<Value> kept;
        {
            DecodedMsg msg;
            Decoder decoder(&msg);
            std::size_t offset = 0;
            ASSERT_TRUE(DriveDecoder(decoder, input, offset, piece).complete);
            ASSERT_EQ(msg.GetCount(), 1);
            // Copies the value before Clear empties the message. The copy has to keep the blob's
            // bytes alive by itself, whatever the decoder does with its buffer afterwards.
            kept.push_back(*msg.GetAt(0));
            msg.Clear();
            decoder.Reset();
            ASSERT_TRUE(DriveDecoder(decoder, input, offset, piece).complete);
            ASSERT_EQ(msg.GetCount(), 3);
            EXPECT_EQ(bytes_of(kept[0]), first) << "the second message overwrote the first one's blob";
            kept.push_back(*msg.GetAt(1));
            kept.push_back(*msg.GetAt(2));
            msg.Clear();
            decoder.Reset();
            // The decoder's next bytes go to its own buffer, not the values'.
            offset = 0;
            ASSERT_TRUE(DriveDecoder(decoder, again, offset, SIZE_MAX).complete);
            EXPECT_EQ(bytes_of(*msg.GetAt(0)), second);
        }
        EXPECT_EQ(bytes_of(kept[0]), first);
        EXPECT_EQ(bytes_of(kept[1]), second);
        EXPECT_EQ(bytes_of(kept[2]), small);
        // Str and GetByteBuffer must show the same bytes, also for a blob that was not copied on
        // arrival.
        EXPECT_EQ(std::string_view(kept[1].Str()),
                  std::string_view(reinterpret_cast<const char*>(second.data()), second.size()));
    }
}

TEST(Decoder, ObserverIsNotShownABlobThatOverrunsItsMessage) {
    DecodedMsg msg;
    Decoder decoder(&msg);
    RecordingObserver observer;
    decoder.SetBlobObserver(&observer);
    // Announces 9 words, but its blob would need 2 words of payload.
    const Bytes input = WireWords({kMagic, 2, 1, 9, 0x40000018, kMark, 8, 1, 2, kBang});
    std::size_t offset = 0;
    // Fed byte by byte, so the length word is seen before any of the data. The total has to be
    // checked at that point, before BlobBegin, or the observer would have been told of a blob
    // whose message is then refused.
    EXPECT_FALSE(DriveDecoder(decoder, input, offset, 1).complete);
    EXPECT_TRUE(observer.blobs.empty());
}

TEST(DecodedMsg, HoldsAtMostElevenValuesAndClears) {
    DecodedMsg msg;
    EXPECT_EQ(msg.GetMsgId(), -1);
    // The two limits differ: a header may announce at most 10 values, while the message itself has
    // room for 11. Push goes by that room and not by the announced count, so the eleventh value is
    // taken after a header of 10 and the twelfth is refused.
    EXPECT_FALSE(msg.SetHeader(4, 11));
    EXPECT_FALSE(msg.SetHeader(4, -1));
    EXPECT_TRUE(msg.SetHeader(4, 10));
    for (std::int32_t i = 0; i < 11; ++i) EXPECT_TRUE(msg.Push(Value(i)));
    EXPECT_FALSE(msg.Push(Value(11)));
    EXPECT_EQ(msg.GetCount(), 11);
    EXPECT_EQ(msg.GetAt(10)->GetScalar(), 10);
    EXPECT_EQ(msg.GetAt(11), nullptr);
    EXPECT_EQ(msg.GetAt(-1), nullptr);
    msg.Clear();
    EXPECT_EQ(msg.GetCount(), 0);
    EXPECT_EQ(msg.GetMsgId(), -1);
    EXPECT_EQ(msg.GetAt(0), nullptr);
}

}  // namespace
