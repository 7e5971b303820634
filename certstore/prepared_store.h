#pragma once
// A walk over the entries that a source read when it was opened.

#include <memory>
#include <utility>
#include <vector>

#include "certstore/cert_store.h"

namespace certstore {

class PreparedStore final : public CertificateStore {
public:
    explicit PreparedStore(std::vector<std::unique_ptr<StoreCertificate>> entries) : entries_(std::move(entries)) {}

    std::unique_ptr<StoreCertificate> Next() override {
        if (next_ == entries_.size()) return nullptr;
        return std::move(entries_[next_++]);
    }

private:
    std::vector<std::unique_ptr<StoreCertificate>> entries_;
    std::size_t next_ = 0;
};

}  // namespace certstore
