#pragma once
// What a PDF signature takes from the broker's SignData reply: the signer's
// name (/Name), the location (/Location), the sign time (/M), and the room
// for the signature, which is the signature size of field 14. There is no
// /Reason: the reply does not carry the component's remarks.

#include <quillstroke/sign_data_fields.h>

#include "base/result.h"
#include "tools/sign/pdf/pdf_update.h"

namespace signtool {

// Fails when the reply announces no signature size (field 14 is 0 when the
// chosen certificate was not found in the store).
base::Result<SignatureDictionary> SignatureDictionaryFor(const quillstroke::SignDataFields& fields);

}  // namespace signtool
