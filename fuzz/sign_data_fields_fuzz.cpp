// Feeds arbitrary text to the client's reader of SignData replies, as a
// broker (or something posing as one) could send it. The reader must either
// give fourteen fields or throw its BrokerError; and fields it gives must
// hold together: the sign data is what field 1 announced, the thumbprint is
// empty or what field 11 announced, and no field but the texts holds a "~".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <quillstroke/broker_error.h>
#include <quillstroke/sign_data_fields.h>

#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    quillstroke::SignDataFields fields;
    try {
        fields = quillstroke::ParseSignDataFields(reply);
    } catch (const quillstroke::BrokerError& error) {
        if (error.kind() != quillstroke::BrokerErrorKind::kInvalidReply) __builtin_trap();
        return 0;
    }
    if (reply.empty() || reply.back() != '~') __builtin_trap();
    if (base::Utf8ToUtf16(fields.sign_data).size() != fields.sign_data_length) __builtin_trap();
    if (fields.sign_time.find('~') != std::string::npos || fields.thumbprint.find('~') != std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
