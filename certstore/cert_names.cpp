/*
 * Turns the names in a certificate into UTF-8 text, whole or one entry at a time, with an empty
 * string for a null name or an OpenSSL failure.
 */
#include "certstore/cert_names.h"

#include "certstore/openssl_types.h"

namespace certstore {

std::string NameText(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || name == nullptr) return {};
    // RFC 2253 escaping, in the order written, UTF-8 kept as it is.
    constexpr unsigned long kFlags = (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) | XN_FLAG_SEP_CPLUS_SPC |
                                     XN_FLAG_FN_SN | XN_FLAG_DUMP_UNKNOWN_FIELDS;
    if (X509_NAME_print_ex(bio.get(), name, 0, kFlags) < 0) return {};
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text must be copied out before `bio` is
    // released.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string NameEntryText(const X509_NAME* name, int nid) {
    if (name == nullptr) return {};
    // Starting from -1 makes the search include entry 0; a negative answer means the name has no
    // such entry.
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return {};
    unsigned char* raw_utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&raw_utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (length < 0) return {};
    // OpenSSL allocated this buffer, and the owner frees it even if building the string throws.
    const OpenSslMemory<unsigned char> utf8(raw_utf8);
    return std::string(reinterpret_cast<const char*>(utf8.get()), static_cast<std::size_t>(length));
}

}  // namespace certstore
