/*
 * Reads from a certificate what people are told about it, and judges its validity by the system
 * clock. SummarizeCertificate collects names, dates and key type through helpers that answer a
 * failure with an empty or more general text, so one unreadable field does not spoil the others.
 * It then clears the errors they may have queued. What signing needs is worded twice, as a phrase
 * for people and as one word for scripts.
 */
#include "certstore/cert_summary.h"

#include <ctime>
#include <string>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include "base/time_text.h"
#include "certstore/cert_names.h"

namespace certstore {
namespace {

std::string TimeText(const ASN1_TIME* time) {
    std::tm tm{};
    // The null check matters: given null, ASN1_TIME_to_tm fills in the current time instead of
    // failing.
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return {};
    return base::UtcText(tm);
}

std::string KeyTypeText(EVP_PKEY* key) {
    if (key == nullptr) return {};
    if (EVP_PKEY_is_a(key, "RSA")) return "RSA-" + std::to_string(EVP_PKEY_get_bits(key));
    if (EVP_PKEY_is_a(key, "EC")) {
        char group[80] = {};
        std::size_t length = 0;
        // For example, "prime256v1" becomes "EC P-256", while "secp256k1" has no NIST name and
        // stays as it is. A key whose group has no name to give is just "EC".
        if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1) return "EC";
        // The NIST name ("P-256") is the one people meet; other curves keep theirs.
        const char* nist = EC_curve_nid2nist(OBJ_sn2nid(group));
        return std::string("EC ") + (nist != nullptr ? nist : group);
    }
    const char* name = EVP_PKEY_get0_type_name(key);
    return name != nullptr ? name : "unknown";
}

}  // namespace

int ValidityNow(X509* cert) {
    const std::time_t now = std::time(nullptr);
    // Each comparison gives the sign of the certificate's time against now, or -2 on error. The
    // error must be ruled out first, since a -2 for the start would otherwise pass as a period
    // already begun. Both ends count as valid: in the very second of notAfter, `until` is 0 and
    // the result is 0.
    const int from = ASN1_TIME_cmp_time_t(X509_get0_notBefore(cert), now);
    const int until = ASN1_TIME_cmp_time_t(X509_get0_notAfter(cert), now);
    if (from == -2 || until == -2) return 1;  // an unreadable period is never valid
    if (from > 0) return -1;
    if (until < 0) return 1;
    return 0;
}

CertificateSummary SummarizeCertificate(X509* cert, EVP_PKEY* key) {
    CertificateSummary summary;
    const X509_NAME* subject = X509_get_subject_name(cert);
    const X509_NAME* issuer = X509_get_issuer_name(cert);
    summary.subject = NameText(subject);
    summary.common_name = NameEntryText(subject, NID_commonName);
    summary.organization = NameEntryText(subject, NID_organizationName);
    summary.issuer = NameText(issuer);
    summary.issuer_common_name = NameEntryText(issuer, NID_commonName);
    summary.issuer_organization = NameEntryText(issuer, NID_organizationName);
    summary.not_before = TimeText(X509_get0_notBefore(cert));
    summary.not_after = TimeText(X509_get0_notAfter(cert));
    // A null key is allowed and leaves this text empty.
    summary.key_type = KeyTypeText(key);
    ERR_clear_error();
    return summary;
}

std::string SigningNeedsText(SigningNeeds needs) {
    switch (needs) {
        case SigningNeeds::kNothing: return "nothing";
        case SigningNeeds::kDatabasePassword: return "the database password";
        case SigningNeeds::kTokenPin: return "the token PIN";
        case SigningNeeds::kPinEachSignature: return "a PIN at every signature";
        case SigningNeeds::kPinPad: return "the PIN on the reader's keypad";
    }
    return "nothing";
}

// Scripts read these words, so changing one changes what they see. The last return covers a value
// outside the enumerators.
std::string SigningNeedsWord(SigningNeeds needs) {
    switch (needs) {
        case SigningNeeds::kNothing: return "none";
        case SigningNeeds::kDatabasePassword: return "database-password";
        case SigningNeeds::kTokenPin: return "token-pin";
        case SigningNeeds::kPinEachSignature: return "pin-each-signature";
        case SigningNeeds::kPinPad: return "pin-pad";
    }
    return "none";
}

}  // namespace certstore
