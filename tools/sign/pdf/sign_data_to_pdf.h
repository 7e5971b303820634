#pragma once
// What a PDF signature takes from the broker's SignData reply: the signer's
// name (/Name), the location (/Location), the sign time (/M), and the room
// for the signature, which is the signature size of field 14; and what the
// person chose beside it: the form (/SubFilter), a reason, a contact, a
// location of their own, and room for a time-stamp. The reply carries no
// reason: the component's remarks do not reach it.

#include <cstddef>
#include <optional>
#include <string>

#include <quillstroke/sign_data_fields.h>

#include "base/result.h"
#include "tools/sign/pdf/pdf_update.h"

namespace signtool {

struct PdfSignatureChoices {
    bool pades = true;                    // /ETSI.CAdES.detached, else /adbe.pkcs7.detached
    std::optional<std::string> location;  // in place of the reply's location
    std::string reason;
    std::string contact_info;
    std::size_t extra_room = 0;           // bytes of room beside the signature's own
};

// Fails when the reply announces no signature size (field 14 is 0 when the
// chosen certificate was not found in the store).
base::Result<SignatureDictionary> SignatureDictionaryFor(const quillstroke::SignDataFields& fields,
                                                         const PdfSignatureChoices& choices);

}  // namespace signtool
