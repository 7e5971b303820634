#include <quillstroke/sign_data_fields.h>

#include <charconv>
#include <cstddef>
#include <vector>

#include <quillstroke/broker_error.h>

#include "base/text.h"

namespace quillstroke {
namespace {

constexpr char16_t kSeparator = u'~';
constexpr std::size_t kFieldCount = 14;
// Fields 5 to 14, read from the right.
constexpr std::size_t kRightFields = 10;
// Longest piece of a bad field quoted in an error message.
constexpr std::size_t kQuoteLimit = 40;

[[noreturn]] void Malformed(const std::string& detail) {
    throw BrokerError(BrokerErrorKind::kInvalidReply, "the broker's SignData reply is malformed: " + detail);
}

std::string Quote(std::u16string_view text) {
    std::string quoted = base::Utf16ToUtf8(text.substr(0, kQuoteLimit));
    if (text.size() > kQuoteLimit) quoted += "...";
    return "\"" + quoted + "\"";
}

std::string FieldName(int number, const char* what) {
    return "field " + std::to_string(number) + " (" + what + ")";
}

// A decimal number of the reply, within the range of Number.
template <class Number>
Number ParseNumber(std::u16string_view text, int number, const char* what) {
    std::string ascii;
    for (char16_t unit : text) {
        if (unit > 0x7F) Malformed(FieldName(number, what) + " is not a number: " + Quote(text));
        ascii.push_back(static_cast<char>(unit));
    }
    Number value{};
    const char* last = ascii.data() + ascii.size();
    // Digits with a "-" first only for signed fields; no "+", no blanks.
    const auto [end, error] = std::from_chars(ascii.data(), last, value);
    if (error == std::errc::result_out_of_range) Malformed(FieldName(number, what) + " is out of range: " + Quote(text));
    if (error != std::errc() || end != last) Malformed(FieldName(number, what) + " is not a number: " + Quote(text));
    return value;
}

// The pieces of `text` between separators; `text` ends with a separator, so
// there is no piece after the last one.
std::vector<std::u16string_view> SplitFields(std::u16string_view text) {
    std::vector<std::u16string_view> fields;
    std::size_t start = 0;
    for (std::size_t end = text.find(kSeparator); end != std::u16string_view::npos;
         end = text.find(kSeparator, start)) {
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

}  // namespace

SignDataFields ParseSignDataFields(std::string_view reply) {
    const std::u16string wide = base::Utf8ToUtf16(reply);
    const std::u16string_view text = wide;
    if (text.empty()) Malformed("the reply text is empty");
    if (text.back() != kSeparator) Malformed("it does not end with the separator \"~\"");

    SignDataFields fields;
    // Field 1 from the left; field 2 by the length that field 1 announces.
    const std::size_t first_end = text.find(kSeparator);
    fields.sign_data_length = ParseNumber<std::uint32_t>(text.substr(0, first_end), 1, "sign data length");
    const std::size_t data_start = first_end + 1;
    const std::size_t data_end = data_start + fields.sign_data_length;
    if (text.size() - data_start <= fields.sign_data_length || text[data_end] != kSeparator) {
        Malformed(FieldName(2, "sign data") + " is not " + std::to_string(fields.sign_data_length) +
                  " UTF-16 units long, as field 1 announces");
    }
    fields.sign_data = base::Utf16ToUtf8(text.substr(data_start, fields.sign_data_length));

    // Fields 3 to 14 follow; the last ten of them can hold no separator.
    const std::vector<std::u16string_view> rest = SplitFields(text.substr(data_end + 1));
    if (rest.size() < kFieldCount - 2) {
        Malformed("it holds " + std::to_string(rest.size() + 2) + " fields where " + std::to_string(kFieldCount) +
                  " are expected");
    }
    const std::size_t right = rest.size() - kRightFields;
    // Signer name and location: any extra separators belong to the signer name.
    const std::size_t location_index = right - 1;
    std::u16string signer;
    for (std::size_t i = 0; i < location_index; ++i) {
        if (i > 0) signer.push_back(kSeparator);
        signer.append(rest[i]);
    }
    fields.signer_name = base::Utf16ToUtf8(signer);
    fields.location = base::Utf16ToUtf8(rest[location_index]);

    fields.date = ParseNumber<std::int32_t>(rest[right + 0], 5, "Date");
    fields.loc = ParseNumber<std::int32_t>(rest[right + 1], 6, "Loc");
    fields.logo = ParseNumber<std::int32_t>(rest[right + 2], 7, "Logo");
    fields.name = ParseNumber<std::int32_t>(rest[right + 3], 8, "Name");
    fields.labels = ParseNumber<std::int32_t>(rest[right + 4], 9, "Labels");
    std::u16string_view sign_time = rest[right + 5];
    if (!sign_time.empty() && sign_time.back() == u'\n') sign_time.remove_suffix(1);
    fields.sign_time = base::Utf16ToUtf8(sign_time);
    fields.thumbprint_length = ParseNumber<std::uint32_t>(rest[right + 6], 11, "thumbprint length");
    fields.thumbprint = base::Utf16ToUtf8(rest[right + 7]);
    const std::u16string_view time_flag = rest[right + 8];
    if (time_flag != u"0" && time_flag != u"1") {
        Malformed(FieldName(13, "certificate time flag") + " is neither 0 nor 1: " + Quote(time_flag));
    }
    fields.cert_time_invalid = time_flag == u"1";
    fields.signature_size = ParseNumber<std::int32_t>(rest[right + 9], 14, "signature size");
    return fields;
}

}  // namespace quillstroke
