#include "tools/sign/pdf/sign_data_to_pdf.h"

#include "tools/sign/pdf/pdf_date.h"

namespace signtool {

base::Result<SignatureDictionary> SignatureDictionaryFor(const quillstroke::SignDataFields& fields) {
    if (fields.signature_size <= 0) {
        return base::Fail("the broker announced no signature size (" + std::to_string(fields.signature_size) +
                          " bytes), so there is no telling how much room the signature needs: the chosen "
                          "certificate is probably not in the store. QUILLSTROKE_TRACE=stderr shows the broker's "
                          "steps.");
    }
    SignatureDictionary signature;
    signature.signer_name = fields.signer_name;
    signature.location = fields.location;
    signature.date = PdfDateFromSignTime(fields.sign_time).value_or("");
    signature.capacity = static_cast<std::size_t>(fields.signature_size);
    return signature;
}

}  // namespace signtool
