#pragma once
// Finding the chosen certificate in the user's "MY" store by its thumbprint,
// and sizing or making a detached signature with it, in the form that
// QUILLSTROKE_SIGNATURE_FORM chooses (certstore/signature_form.h; PKCS #7 with
// SHA-1 by default): the bodies of the SignData service's SignDummyCert and
// the SignCert service's SignCertificate. What they find wrong they trace
// and, where the user must know, raise as a notice. A setting that names no
// form makes no signature: SignDummyCert tells the user and sizes none.

#include <cstdint>

#include "base/result.h"
#include "certstore/content_hash.h"
#include "ipc/value.h"
#include "services/found_on_token.h"

// The thumbprint text of the certificate to sign with, as the signing
// component last reported it; zero-terminated, all zero at start. Written by
// the SignData service, read by SignCertificate, on the server thread.
extern char SelectedThumbprint[50];

// Caption of every notice these routines raise.
inline constexpr char kSigningNoticeCaption[] = "Quillstroke";

// The DER bytes of a detached signature, held as a reply's value takes them
// over.
using SignBlob = ipc::ByteString;

namespace cert_signing {

// Finds the certificate named by `thumbprint` (40 upper-case hex digits, exact
// match), checks that it is valid now and sizes a detached signature over the
// 17 bytes "1234567890123456\0": the longest that its key can make, told
// without signing where the entry can (no PIN is asked for).
// cbSignBlob is set to 0 before each certificate is examined, then to the
// signature size; bCertTimeInvalid is written only for the chosen certificate.
// When the store cannot be opened both are left alone and a notice is raised.
// `found` learns whether a token holds the certificate.
void SignDummyCert(const char* thumbprint, FoundOnToken& found, std::uint8_t& bCertTimeInvalid,
                   std::uint32_t& cbSignBlob);

// Signs `size` bytes at `data` with the certificate named by SelectedThumbprint
// and returns the signature. `hashed`, when not null, is the hash of exactly
// those bytes, made while they arrived; the signature is then made from it
// (should that fail, from the bytes). The failure says why nothing was signed,
// as the trace line "signing: ..." did; a notice has told the user, except
// when no certificate matches or the user cancelled the PIN dialog. `found` is
// where SignDummyCert last found the certificate: when that was a token, a
// certificate no longer there is told as the token removed.
base::Result<SignBlob> SignCertificate(const std::uint8_t* data, std::uint32_t size, const FoundOnToken& found,
                                       const certstore::ContentHash* hashed = nullptr);

}  // namespace cert_signing
