#pragma once
// The commands of quillstroke-store. Each writes its report to `out`, its
// complaints to `err`, and returns the exit code: 0 done, 1 failed.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "certstore/store_settings.h"
#include "tools/store/cert_maker.h"
#include "tools/store/password.h"

namespace storetool {

struct ListOptions {
    bool json = false;        // one JSON document for scripts instead of the table
    std::string signer_cert;  // $QUILLSTROKE_SIGNER_CERT: the certificate a run without a display takes
};

// Every certificate of every source that is on (directory, NSS database,
// PKCS #11 tokens): its state, key type, what signing with it needs and
// where it comes from, with a mark on the one that a run without a display
// takes. Fails only when no source can be opened.
int ListCommand(const std::vector<certstore::StoreSourceSetting>& sources, const ListOptions& options,
                std::ostream& out, std::ostream& err);

struct ImportOptions {
    std::string file;
    std::string name;  // entry name; empty: "<THUMBPRINT>.pem"
    bool replace = false;
    PasswordSource password;
};
int ImportCommand(const std::string& store, const ImportOptions& options, std::ostream& out, std::ostream& err);

struct CreateOptions {
    NewCertOptions cert;
    std::string name;
    bool replace = false;
};
int CreateTestCertCommand(const std::string& store, const CreateOptions& options, std::ostream& out,
                          std::ostream& err);

}  // namespace storetool
