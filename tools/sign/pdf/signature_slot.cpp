/*
 * Splits a prepared PDF around its signature placeholder and fills that placeholder in. The byte
 * range is itself among the signed bytes, so its text has to be in the file before BytesToSign
 * copies them. EmbedSignature comes last and overwrites digits in place, so no offset moves.
 */
#include "tools/sign/pdf/signature_slot.h"

namespace signtool {
namespace {

std::string Padded(std::size_t number) {
    std::string text = std::to_string(number);
    // Pads 1234 with six blanks; a number of more than ten digits would lose its end.
    text.resize(kByteRangeDigits, ' ');
    return text;
}

}  // namespace

std::vector<std::uint8_t> BytesToSign(const PreparedPdf& prepared) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(prepared.file.data());
    std::vector<std::uint8_t> bytes(data, data + prepared.contents_begin);
    bytes.insert(bytes.end(), data + prepared.contents_end, data + prepared.file.size());
    return bytes;
}

base::Result<void> EmbedSignature(PreparedPdf& prepared, std::span<const std::uint8_t> signature) {
    if (signature.size() > prepared.Capacity()) {
        return base::Fail("the broker's signature is " + std::to_string(signature.size()) +
                          " bytes long, but the document has room for " + std::to_string(prepared.Capacity()) +
                          " (the signature size that the broker announced in its SignData reply), so it cannot be "
                          "embedded; nothing was written. The broker's size estimate is too small for this key: "
                          "please report it.");
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Skips the "<"; each byte then becomes two digits, high half first, so 0x3A gives "3A".
    std::size_t at = prepared.contents_begin + 1;
    for (const std::uint8_t byte : signature) {
        prepared.file[at++] = kHex[byte >> 4];
        prepared.file[at++] = kHex[byte & 0x0F];
    }
    return {};
}

std::string ByteRangeText(const PreparedPdf& prepared) {
    // The last number is a length, not an offset: begin 400, end 502 and size 1000 give 0, 400,
    // 502, 498.
    return "[0 " + Padded(prepared.contents_begin) + " " + Padded(prepared.contents_end) + " " +
           Padded(prepared.file.size() - prepared.contents_end) + "]";
}

std::string ByteRangePlaceholder() {
    const std::string zeros(kByteRangeDigits, '0');
    return "[0 " + zeros + " " + zeros + " " + zeros + "]";
}

}  // namespace signtool
