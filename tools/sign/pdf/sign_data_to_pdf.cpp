#include "tools/sign/pdf/sign_data_to_pdf.h"

#include "tools/sign/pdf/pdf_date.h"

namespace signtool {

base::Result<SignatureDictionary> SignatureDictionaryFor(const quillstroke::SignDataFields& fields,
                                                         const PdfSignatureChoices& choices) {
    if (fields.signature_size <= 0) {
        return base::Fail("the broker announced no signature size (" + std::to_string(fields.signature_size) +
                          " bytes), so there is no telling how much room the signature needs: the chosen "
                          "certificate is probably not in the store. QUILLSTROKE_TRACE=stderr shows the broker's "
                          "steps.");
    }
    SignatureDictionary signature;
    signature.sub_filter = choices.pades ? kCadesDetached : kPkcs7Detached;
    signature.signer_name = fields.signer_name;
    signature.location = choices.location.value_or(fields.location);
    signature.reason = choices.reason;
    signature.contact_info = choices.contact_info;
    // A PAdES signature's time is its /M alone (its CMS carries none), so
    // when the reply has no usable sign time, the time of this signing is
    // written.
    std::optional<std::string> date = PdfDateFromSignTime(fields.sign_time);
    if (!date && choices.pades) date = PdfDate(std::time(nullptr));
    signature.date = date.value_or("");
    signature.capacity = static_cast<std::size_t>(fields.signature_size) + choices.extra_room;
    return signature;
}

}  // namespace signtool
