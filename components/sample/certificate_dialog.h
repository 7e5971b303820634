#pragma once
// The dialog in which the user picks the certificate to sign with: a zenity
// radio list with one row per certificate that can sign, showing what tells
// certificates apart (subject and organisation, issuer, validity period, a
// short thumbprint, whether it is valid now), the first one valid now
// preselected. Picking one that is expired or not yet valid, or pressing OK
// with none picked, is answered with a dialog that says so, and the list
// comes back; only Cancel (or closing it) ends the choice without one.
//
// Every text taken from a certificate is handed over after "--" (row values)
// or attached to its option, without control characters, so no name can
// become an option of zenity or break a row.

#include <string>
#include <vector>

#include "components/sample/certificate_choice.h"
#include "components/sample/store_listing.h"

namespace sample {

// The arguments (argv[1] on) of the list of `certificates`.
std::vector<std::string> CertificateListArguments(const std::vector<OfferedCertificate>& certificates);

// Shows the list with the dialog program `zenity` until the user picks a
// certificate valid now or cancels.
CertificateChoice AskUser(const std::string& zenity, const std::vector<OfferedCertificate>& certificates);

}  // namespace sample
