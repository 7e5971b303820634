#pragma once
// Finding the chosen certificate in the user's "MY" store by its thumbprint,
// and sizing or making a detached PKCS #7 signature with it. These are the
// bodies of the SignData service's SignDummyCert and the SignCert service's
// SignCertificate; the services keep the output fields.

#include <cstdint>
#include <memory>

#include "certstore/content_hash.h"

// The thumbprint text of the certificate to sign with, as the signing
// component last reported it; zero-terminated, all zero at start. Written by
// the SignData service, read by SignCertificateInto, on the server thread.
extern char SelectedThumbprint[50];

// Caption of every notice these routines raise.
inline constexpr char kSigningNoticeCaption[] = "Quillstroke";

// Finds the certificate named by `thumbprint` (40 upper-case hex digits, exact
// match), checks that it is valid now and sizes a detached signature over the
// 17 bytes "1234567890123456\0": the longest that its key can make, told
// without signing where the entry can (no PIN is asked for).
// cbSignBlob is set to 0 before each certificate is examined, then to the
// signature size; bCertTimeInvalid is written only for the chosen certificate.
// When the store cannot be opened both are left alone and a notice is shown.
void SignDummyCertInto(const char* thumbprint, std::uint8_t& bCertTimeInvalid, std::uint32_t& cbSignBlob);

// Signs `size` bytes at `data` with the certificate named by SelectedThumbprint.
// `hashed`, when not null, is the hash of exactly those bytes, made while they
// arrived; the signature is then made from it (should that fail, from the
// bytes). On success pbSignBlob holds the DER signature and cbSignBlob its length; on
// any failure pbSignBlob is left null (a notice tells the user why, except when
// no certificate matches or the user cancelled the PIN dialog; when the token
// that SignDummyCert found the certificate on has gone, a notice says so).
// The caller resets both before the call.
void SignCertificateInto(const std::uint8_t* data, std::uint32_t size, std::uint32_t& cbSignBlob,
                         std::unique_ptr<std::uint8_t[]>& pbSignBlob, const certstore::ContentHash* hashed = nullptr);
