#include "components/sample/store_listing.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include "platform/trace.h"
#include "platform/xdg_dirs.h"

namespace sample {
namespace {

namespace fs = std::filesystem;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct Pkcs12Free {
    void operator()(PKCS12* p12) const { PKCS12_free(p12); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ChainFree {
    void operator()(STACK_OF(X509) * chain) const { sk_X509_pop_free(chain, X509_free); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

constexpr std::uintmax_t kMaxEntrySize = 1 << 20;

X509Ptr ReadCertificate(const std::string& bytes) {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) return nullptr;
    if (bytes.find("-----BEGIN") != std::string::npos) {
        return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }
    std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) return nullptr;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (PKCS12_parse(p12.get(), "", &key, &cert, &chain) != 1) return nullptr;
    std::unique_ptr<EVP_PKEY, KeyFree> key_owner(key);
    std::unique_ptr<STACK_OF(X509), ChainFree> chain_owner(chain);
    return X509Ptr(cert);
}

std::string Thumbprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha1(), digest, &length) != 1) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0F]);
    }
    return text;
}

std::string CommonName(X509* cert) {
    X509_NAME* name = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return {};
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (length < 0) return {};
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

std::string BioText(const std::function<int(BIO*)>& print) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || print(bio.get()) <= 0) return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

bool ValidNow(X509* cert) {
    return X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 && X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
}

std::optional<StoreCertificate> ReadEntry(const fs::directory_entry& entry) {
    const fs::path& path = entry.path();
    struct stat info{};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if ((info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        platform::Trace("sample component: " + path.string() +
                        " holds a private key that group or others can read; skipped (chmod 600)");
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxEntrySize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    X509Ptr cert = ReadCertificate(bytes);
    if (!cert) {
        platform::Trace("sample component: " + path.string() + " holds no readable certificate; skipped");
        return std::nullopt;
    }
    StoreCertificate found;
    found.file_name = path.filename().string();
    found.thumbprint = Thumbprint(cert.get());
    found.common_name = CommonName(cert.get());
    found.subject = BioText([&](BIO* bio) {
        return X509_NAME_print_ex(bio, X509_get_subject_name(cert.get()), 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    });
    found.not_after = BioText([&](BIO* bio) { return ASN1_TIME_print(bio, X509_get0_notAfter(cert.get())); });
    found.valid_now = ValidNow(cert.get());
    if (found.thumbprint.empty()) return std::nullopt;
    return found;
}

}  // namespace

fs::path StoreFolder() {
    if (const char* folder = std::getenv("QUILLSTROKE_STORE"); folder != nullptr && *folder != '\0') return folder;
    const fs::path data = platform::XdgDataHome();
    return data.empty() ? data : data / "quillstroke" / "my";
}

StoreListing ListStore() {
    StoreListing listing;
    listing.folder = StoreFolder();
    if (listing.folder.empty()) {
        listing.open_error = "no home folder is known";
        return listing;
    }
    std::error_code error;
    fs::directory_iterator it(listing.folder, error);
    if (error) {
        listing.open_error = error.message();
        return listing;
    }
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        if (it->path().filename().string().starts_with(".")) continue;
        entries.push_back(*it);
    }
    if (error) {
        listing.open_error = error.message();
        return listing;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    listing.opened = true;
    for (const auto& entry : entries) {
        if (auto cert = ReadEntry(entry)) listing.certificates.push_back(std::move(*cert));
    }
    return listing;
}

}  // namespace sample
