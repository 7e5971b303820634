#pragma once
// How the sample component chooses the certificate to sign with, among the
// store's certificates that have a usable private key:
// - the certificate whose thumbprint is $QUILLSTROKE_SIGNER_CERT (40
//   upper-case hex digits, matched exactly), whether valid now or not, with
//   or without a graphical session;
// - otherwise, in a graphical session ($DISPLAY or $WAYLAND_DISPLAY set) with
//   zenity on $PATH, the user picks one from a list (certificate_dialog.h),
//   unless exactly one is valid now: that one is taken without asking (with
//   `always_choose`, the list is shown all the same);
// - otherwise the first one that is valid now.

#include <string>

#include "component/hresult.h"
#include "components/sample/store_listing.h"

namespace sample {

struct CertificateChoice {
    component::HRESULT result = component::S_OK;
    std::u16string error;  // what went wrong and what to do, on failure
    OfferedCertificate certificate;
};

CertificateChoice ChooseCertificate(const StoreListing& store, bool always_choose = false);

// A choice that failed with `hr` and a message saying why and what to do.
CertificateChoice FailedChoice(component::HRESULT hr, const std::string& message);
// A choice of `certificate`.
CertificateChoice ChosenCertificate(const OfferedCertificate& certificate);

// Failure results of the choice.
inline constexpr component::HRESULT CRYPT_E_NOT_FOUND = component::HresultFromBits(0x80092004);
inline constexpr component::HRESULT CERT_E_EXPIRED = component::HresultFromBits(0x800B0101);
inline constexpr component::HRESULT NTE_NO_KEY = component::HresultFromBits(0x8009000D);

}  // namespace sample
