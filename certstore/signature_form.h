#pragma once
// The form of the broker's signatures, chosen with QUILLSTROKE_SIGNATURE_FORM:
//
//   pkcs7-sha1    (the default) a PKCS #7 SignedData with a SHA-1 digest and
//                 the signed attributes content type, message digest and
//                 signing time: what the viewer's plug-in asks for, byte for
//                 byte as it always was;
//   pkcs7-sha256  the same structure with SHA-256;
//   cades-sha256  the CMS of a PAdES baseline signature: SHA-256, the signed
//                 attributes content type, message digest and ESS
//                 signing-certificate-v2 over the signer's certificate, and
//                 no signing time (a PDF states it in the signature's /M).
//
// Every form has the signer's certificate alone and detached content; RSA
// keys sign with PKCS #1 v1.5, EC keys with ECDSA over the form's digest.

#include <string>
#include <string_view>

#include "base/result.h"

namespace certstore {

enum class SignatureForm { kPkcs7Sha1, kPkcs7Sha256, kCadesSha256 };

// The digest that a form signs with.
enum class DigestAlgorithm { kSha1, kSha256 };
DigestAlgorithm DigestOf(SignatureForm form);

inline constexpr char kSignatureFormSetting[] = "QUILLSTROKE_SIGNATURE_FORM";

// "pkcs7-sha1", "pkcs7-sha256", "cades-sha256".
std::string_view SignatureFormName(SignatureForm form);

// The form `name` names; the failure says that it names none, and which
// there are.
base::Result<SignatureForm> ParseSignatureForm(std::string_view name);

// The form that QUILLSTROKE_SIGNATURE_FORM chooses (unset or empty: the
// default). A value that names no form is a failure that names the setting
// and its value: never a quiet fall-back to SHA-1.
base::Result<SignatureForm> SignatureFormSetting();

}  // namespace certstore
