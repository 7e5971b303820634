#pragma once
// The dialog in which the user picks the certificate to sign with: a zenity
// radio list with one row per certificate that can sign, showing what tells
// certificates apart (subject and organisation, issuer, a short thumbprint,
// whether it is valid now, which source holds it: its file, the NSS
// database, the token; then the validity period), the first one valid now
// preselected.
// Picking one that is expired or not yet valid, or pressing OK with none
// picked, is answered with a dialog that says so, and the list comes back;
// only Cancel (or closing it) ends the choice without one.
//
// No text taken from a certificate is ever an argument of zenity: the rows
// go to its standard input, one value a line, as desktop::DialogCell makes
// them (no control, line-ending, bidirectional or other format characters,
// each name cut to a length that keeps the thumbprint and source columns in
// view), so no name can become an option, break a row or reorder what shows.
// Rows whose names show the same are marked "look-alike" in their state, and
// the text above the list says "Two certificates look alike: compare the
// thumbprints." The dialogs that refuse a pick are notices
// (desktop/notice.h).

#include <string>
#include <vector>

#include "components/sample/certificate_choice.h"
#include "components/sample/store_listing.h"

namespace sample {

// The arguments (argv[1] on) of the list of `certificates`: the same
// whatever it lists, but for the advice after the prompt when two of them
// look alike. No text of a certificate is among them.
std::vector<std::string> CertificateListArguments(const std::vector<OfferedCertificate>& certificates);

// The rows of the list of `certificates`, as zenity reads them from its
// standard input: each value on a line of its own.
std::string CertificateListRows(const std::vector<OfferedCertificate>& certificates);

// Shows the list with the dialog program `zenity` until the user picks a
// certificate valid now or cancels.
CertificateChoice AskUser(const std::string& zenity, const std::vector<OfferedCertificate>& certificates);

}  // namespace sample
