#include "certstore/cert_summary.h"

#include <ctime>
#include <string>

#include <openssl/err.h>

#include "base/time_text.h"
#include "certstore/openssl_types.h"

namespace certstore {
namespace {

std::string TimeText(const ASN1_TIME* time) {
    std::tm tm{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return {};
    return base::UtcText(tm);
}

std::string SubjectText(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return {};
    // RFC 2253 escaping, in the order written ("CN=Jane Doe, O=Example"), UTF-8 kept as it is.
    constexpr unsigned long kFlags = (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) | XN_FLAG_SEP_CPLUS_SPC |
                                     XN_FLAG_FN_SN | XN_FLAG_DUMP_UNKNOWN_FIELDS;
    if (X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0, kFlags) < 0)
        return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string CommonNameText(X509* cert) {
    X509_NAME* name = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return {};
    unsigned char* raw_utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&raw_utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (length < 0) return {};
    const OpenSslMemory<unsigned char> utf8(raw_utf8);
    return std::string(reinterpret_cast<const char*>(utf8.get()), static_cast<std::size_t>(length));
}

std::string KeyTypeText(EVP_PKEY* key) {
    if (key == nullptr) return {};
    if (EVP_PKEY_is_a(key, "RSA")) return "RSA " + std::to_string(EVP_PKEY_get_bits(key));
    if (EVP_PKEY_is_a(key, "EC")) {
        char group[80] = {};
        std::size_t length = 0;
        if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1) return std::string("EC ") + group;
        return "EC";
    }
    const char* name = EVP_PKEY_get0_type_name(key);
    return name != nullptr ? name : "unknown";
}

}  // namespace

int ValidityNow(X509* cert) {
    const std::time_t now = std::time(nullptr);
    const int from = ASN1_TIME_cmp_time_t(X509_get0_notBefore(cert), now);
    const int until = ASN1_TIME_cmp_time_t(X509_get0_notAfter(cert), now);
    if (from == -2 || until == -2) return 1;  // an unreadable period is never valid
    if (from > 0) return -1;
    if (until < 0) return 1;
    return 0;
}

CertificateSummary SummarizeCertificate(X509* cert, EVP_PKEY* key) {
    CertificateSummary summary;
    summary.subject = SubjectText(cert);
    summary.common_name = CommonNameText(cert);
    summary.not_before = TimeText(X509_get0_notBefore(cert));
    summary.not_after = TimeText(X509_get0_notAfter(cert));
    summary.key_type = KeyTypeText(key);
    ERR_clear_error();
    return summary;
}

}  // namespace certstore
