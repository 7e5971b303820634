#pragma once
// What quillstroke-sign can find out itself about a signing that ended
// without a certificate to sign with, when the broker's own words did not
// reach it (its trace goes where QUILLSTROKE_TRACE says): the component
// registration and the certificate store that the broker uses. Each sentence
// states something checked; nothing is guessed.

#include <optional>
#include <string>

namespace signtool {

// One or more sentences: what is wrong and what to do, or, when everything
// checked is in order, where the broker's reasons are.
std::string ExplainSigningFailure();

// The certificate `thumbprint` of the store, for people: “NAME” (ORIGIN),
// valid from ... until ...; nothing when the store does not hold it.
struct StoredCertificate {
    std::string name;        // the common name, else the subject
    std::string origin;      // the file, NSS database entry or token object
    std::string not_before;  // "YYYY-MM-DD hh:mm:ss UTC"
    std::string not_after;
    int validity = 0;        // -1 not yet valid, 0 valid, 1 expired
};
std::optional<StoredCertificate> FindStoredCertificate(const std::string& thumbprint);

}  // namespace signtool
