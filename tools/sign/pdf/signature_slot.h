#pragma once
// The signed document before and after its signature is put in: the whole
// file with a /Contents placeholder of hexadecimal zeros, and a /ByteRange
// that covers every byte but that placeholder.
//
//   [0 ........ contents_begin)  signed
//   [contents_begin contents_end) "<" 2n zeros ">", not signed
//   [contents_end ..... end)      signed
//
// The signer signs the two signed pieces one after the other; the DER
// signature, written as hexadecimal digits, then replaces the zeros from
// the left. The rest of the placeholder stays zero, which DER readers ignore.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace signtool {

struct PreparedPdf {
    std::string file;
    std::size_t contents_begin = 0;  // the "<" of the placeholder
    std::size_t contents_end = 0;    // just after its ">"

    // How many bytes of signature the placeholder holds.
    std::size_t Capacity() const { return (contents_end - contents_begin - 2) / 2; }
};

// The bytes that the signature covers: the file without the placeholder.
std::vector<std::uint8_t> BytesToSign(const PreparedPdf& prepared);

// Writes `signature` into the placeholder. Fails when it is longer than the
// placeholder holds, and leaves `prepared` unchanged then.
base::Result<void> EmbedSignature(PreparedPdf& prepared, std::span<const std::uint8_t> signature);

// "/ByteRange [0 ...]" has room for numbers of this many digits; the file's
// length is bound far below it.
inline constexpr std::size_t kByteRangeDigits = 10;

// The text of a byte range with the four numbers for `prepared`, each padded
// with blanks to kByteRangeDigits, so it fills exactly the room of
// ByteRangePlaceholder().
std::string ByteRangeText(const PreparedPdf& prepared);
std::string ByteRangePlaceholder();

}  // namespace signtool
