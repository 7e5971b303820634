#pragma once
// A certificate store of scripted entries: each has the given hash (nothing
// for an unreadable one), fails to sign in the given way and may be held by a
// token; the store can count how many entries a walk took.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "certstore/cert_store.h"

namespace qs_test {

enum class SigningFault {
    kNoSignature,   // SignDetached makes nothing: the size query fails
    kNotDelivered,  // a 64-byte signature that cannot be copied out
};

class ScriptedSignature : public certstore::DetachedSignature {
public:
    std::size_t Size() const override { return 64; }
    bool CopyTo(std::uint8_t*, std::size_t) const override { return false; }
};

class ScriptedCertificate : public certstore::StoreCertificate {
public:
    ScriptedCertificate(std::optional<certstore::Sha1Digest> hash, SigningFault fault, std::string token)
        : hash_(hash), fault_(fault), token_(std::move(token)) {}
    std::optional<certstore::Sha1Digest> Sha1Hash() const override { return hash_; }
    int VerifyTimeValidityNow() const override { return 0; }
    certstore::SignResult SignDetached(const std::uint8_t*, std::size_t, certstore::SignatureForm) const override {
        if (fault_ == SigningFault::kNoSignature) {
            return certstore::Refuse(certstore::SignRefusal::Reason::kUnexplained);
        }
        return std::make_unique<ScriptedSignature>();
    }
    certstore::CertificateSummary Describe() const override {
        certstore::CertificateSummary summary;
        summary.origin = token_;
        summary.removable = !token_.empty();
        return summary;
    }

private:
    std::optional<certstore::Sha1Digest> hash_;
    SigningFault fault_;
    std::string token_;
};

class ScriptedStore : public certstore::CertificateStore {
public:
    // `walked`, when given, counts the entries handed out.
    explicit ScriptedStore(std::vector<std::optional<certstore::Sha1Digest>> hashes,
                           SigningFault fault = SigningFault::kNotDelivered, int* walked = nullptr)
        : hashes_(std::move(hashes)), fault_(fault), walked_(walked) {}
    std::unique_ptr<certstore::StoreCertificate> Next() override {
        if (next_ == hashes_.size()) return nullptr;
        if (walked_ != nullptr) ++*walked_;
        return std::make_unique<ScriptedCertificate>(hashes_[next_++], fault_, token);
    }

    // The token that holds every entry ("token “LABEL”: OBJECT"); empty: none.
    std::string token;

private:
    std::vector<std::optional<certstore::Sha1Digest>> hashes_;
    SigningFault fault_;
    int* walked_;
    std::size_t next_ = 0;
};

}  // namespace qs_test
