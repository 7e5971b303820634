// The floor of a signing process's start: the least that any program which
// signs with OpenSSL 3 in its own process does before its first signature,
// without any IPC, store walk or component. It loads the library and its
// configuration, reads the certificate and the private key from one PEM
// file (the broker's own store entry), makes a detached PKCS #7 signature
// of 16 bytes with SHA-1 as the broker does, writes its DER to standard
// output and exits with 0. broker_bench times it beside the broker's start.
//
//   qs_sign_floor ENTRY.pem > signature.p7s
#include <cstdio>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: qs_sign_floor ENTRY.pem\n", stderr);
        return 2;
    }
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    BIO* file = BIO_new_file(argv[1], "r");
    X509* cert = file != nullptr ? PEM_read_bio_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr) BIO_reset(file);
    EVP_PKEY* key = file != nullptr ? PEM_read_bio_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(file);
    static const char kContent[] = "sixteen bytes...";
    BIO* content = BIO_new_mem_buf(kContent, 16);
    constexpr int kFlags = PKCS7_DETACHED | PKCS7_BINARY | PKCS7_PARTIAL | PKCS7_NOSMIMECAP;
    PKCS7* p7 = cert != nullptr && key != nullptr ? PKCS7_sign(nullptr, nullptr, nullptr, nullptr, kFlags) : nullptr;
    const bool signed_ok = p7 != nullptr && PKCS7_sign_add_signer(p7, cert, key, EVP_sha1(), kFlags) != nullptr &&
                           content != nullptr && PKCS7_final(p7, content, kFlags) == 1;
    unsigned char* der = nullptr;
    const int length = signed_ok ? i2d_PKCS7(p7, &der) : -1;
    const bool written = length > 0 && std::fwrite(der, 1, static_cast<std::size_t>(length), stdout) ==
                                           static_cast<std::size_t>(length);
    OPENSSL_free(der);
    PKCS7_free(p7);
    BIO_free(content);
    EVP_PKEY_free(key);
    X509_free(cert);
    if (!written) std::fprintf(stderr, "qs_sign_floor: cannot sign with %s\n", argv[1]);
    return written ? 0 : 1;
}
