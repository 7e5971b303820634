#pragma once
// The SignData reply text and its fourteen fields.
//
// The broker answers a SignData request with one narrow (UTF-8) text made of
// fourteen fields, each followed by "~", so the text always ends with "~":
//
//    1 sign data length    decimal: the sign data's length in UTF-16 units
//    2 sign data           text: what the signing component says is signed
//    3 signer name         text
//    4 location            text
//    5 Date                signed decimal: appearance settings of the
//    6 Loc                 signed decimal  visible signature (fields 5 to 9)
//    7 Logo                signed decimal
//    8 Name                signed decimal
//    9 Labels              signed decimal
//   10 sign time           local time as "Www Mmm dd hh:mm:ss yyyy" and a line
//                          feed, or empty when the component gave no valid time
//   11 thumbprint length   decimal: the thumbprint's length in UTF-16 units
//   12 thumbprint          the chosen certificate's SHA-1 thumbprint, 40
//                          upper-case hexadecimal digits; empty when the
//                          component reported none (length 0 or 1)
//   13 certificate time    1 when that certificate is expired or not yet
//                          valid, else 0
//   14 signature size      decimal: size in bytes of the longest signature
//                          that certificate's key can make (the SignCert
//                          reply is never longer); 0 when it cannot sign
//
// Fields are neither quoted nor escaped: a "~" inside the sign data, the
// signer name or the location arrives as it is, so a text can hold more
// separators than fourteen. ParseSignDataFields reads the text so that this
// does not matter where it can be told apart:
//   - field 1 is read from the left, and field 2 is taken by the length that
//     field 1 announces, so the sign data may hold any character;
//   - fields 5 to 14 are read from the right: none of them can hold a "~";
//   - what lies between is the signer name and the location. When it holds
//     more than one separator, the extra ones belong to the signer name: the
//     location is the text after the last of them.
// So only a location that contains "~" is read wrongly (its first part joins
// the signer name); nothing can tell that case apart.

// First: it stops a compiler that does not read C++20 before anything else.
#include <quillstroke/export.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quillstroke {

struct SignDataFields {
    std::uint32_t sign_data_length = 0;  // 1: in UTF-16 units
    std::string sign_data;               // 2
    std::string signer_name;             // 3
    std::string location;                // 4
    std::int32_t date = 0;               // 5
    std::int32_t loc = 0;                // 6
    std::int32_t logo = 0;               // 7
    std::int32_t name = 0;               // 8
    std::int32_t labels = 0;             // 9
    std::string sign_time;               // 10, without its final line feed
    std::uint32_t thumbprint_length = 0;  // 11: in UTF-16 units
    std::string thumbprint;              // 12
    bool cert_time_invalid = false;      // 13
    std::int32_t signature_size = 0;     // 14
};

// Reads a SignData reply text. Throws BrokerError (broker_error.h) of kind
// kInvalidReply, naming the field at fault, when the text is not fourteen
// well-formed fields. Text that is not valid UTF-8 is read with U+FFFD in
// place of each bad sequence.
QUILLSTROKE_API SignDataFields ParseSignDataFields(std::string_view reply);

}  // namespace quillstroke
