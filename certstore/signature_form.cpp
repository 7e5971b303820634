/*
 * Maps signature forms to their names and digests, and reads a form from a name or from the
 * environment. One table of forms drives both the lookup and the list in its failure text, and
 * both take the spellings from SignatureFormName.
 */
#include "certstore/signature_form.h"

#include "base/environment.h"
#include "base/text.h"

namespace certstore {
namespace {

// A form missing here cannot be parsed even if SignatureFormName knows it; the order is that of
// the failure text.
constexpr SignatureForm kForms[] = {SignatureForm::kPkcs7Sha1, SignatureForm::kPkcs7Sha256,
                                    SignatureForm::kCadesSha256};

std::string FormList() {
    std::string list;
    for (const SignatureForm form : kForms) {
        if (!list.empty()) list += ", ";
        list += SignatureFormName(form);
    }
    return list;
}

}  // namespace

DigestAlgorithm DigestOf(SignatureForm form) {
    return form == SignatureForm::kPkcs7Sha1 ? DigestAlgorithm::kSha1 : DigestAlgorithm::kSha256;
}

std::string_view SignatureFormName(SignatureForm form) {
    switch (form) {
        case SignatureForm::kPkcs7Sha256:
            return "pkcs7-sha256";
        case SignatureForm::kCadesSha256:
            return "cades-sha256";
        // Covers kPkcs7Sha1, so a new form without a case of its own would take this name.
        default:
            return "pkcs7-sha1";
    }
}

base::Result<SignatureForm> ParseSignatureForm(std::string_view name) {
    for (const SignatureForm form : kForms) {
        if (name == SignatureFormName(form)) return form;
    }
    return base::Fail("“" + base::Printable(name) + "” names no signature form; the forms are " + FormList());
}

base::Result<SignatureForm> SignatureFormSetting() {
    const char* value = base::EnvironmentSetting(kSignatureFormSetting);
    if (value == nullptr) return SignatureForm::kPkcs7Sha1;
    base::Result<SignatureForm> form = ParseSignatureForm(value);
    if (!form) return base::Fail(std::string(kSignatureFormSetting) + "=" + form.error().text);
    return form;
}

}  // namespace certstore
