#include "tools/sign/report.h"

#include <ostream>

namespace signtool {
namespace {

std::string OrNone(std::string_view text) { return text.empty() ? "(none)" : Printable(text); }

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out.push_back('?');
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out.push_back('?');  // a C1 control in UTF-8
            ++i;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

void PrintSignDataFields(std::ostream& out, const ipc::SignDataFields& fields) {
    out << "  signer            " << OrNone(fields.signer_name) << "\n"
        << "  location          " << OrNone(fields.location) << "\n"
        << "  sign time         " << OrNone(fields.sign_time) << "\n"
        << "  certificate       " << OrNone(fields.thumbprint)
        << "  (thumbprint, " << fields.thumbprint_length << " characters)\n"
        << "  validity          "
        << (fields.cert_time_invalid ? "EXPIRED OR NOT YET VALID" : fields.thumbprint.empty() ? "(unknown)" : "valid now")
        << "\n"
        << "  signature size    at most " << fields.signature_size << " bytes\n"
        << "  appearance        date " << fields.date << ", location " << fields.loc << ", logo " << fields.logo
        << ", name " << fields.name << ", labels " << fields.labels << "\n"
        << "  sign data         " << OrNone(fields.sign_data) << "  (" << fields.sign_data_length
        << " characters)\n";
}

}  // namespace signtool
