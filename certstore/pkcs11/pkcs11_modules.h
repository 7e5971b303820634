#pragma once
// PKCS #11 modules loaded through p11-kit: every module registered with it
// (module files under /usr/share/p11-kit/modules/, ~/.config/pkcs11/modules/
// ...), or the one module that a URI names with module-path (by its full
// path, or by a path relative to p11-kit's module folder, as p11-kit reads
// it: either way only a file that no other user can have changed, loaded
// through the descriptor that was checked, see os/trusted_file.h). They are
// initialized when loaded and finalized when the last holder lets go, so a
// token's entries keep their module alive while they live.

#include <memory>
#include <string>
#include <vector>

#include <p11-kit/p11-kit.h>

#include "base/result.h"

namespace certstore {

class Pkcs11Modules {
public:
    // The module at `module_path`, or every registered module when it is
    // empty. The failure says why when none can be loaded.
    static base::Result<std::shared_ptr<Pkcs11Modules>> Load(const std::string& module_path);

    ~Pkcs11Modules();
    Pkcs11Modules(const Pkcs11Modules&) = delete;
    Pkcs11Modules& operator=(const Pkcs11Modules&) = delete;

    const std::vector<CK_FUNCTION_LIST*>& Modules() const { return modules_; }
    // The module_path these were loaded for (empty: every registered one).
    const std::string& LoadPath() const { return single_path_; }

    // p11-kit's name for a module (its module file's name) and the library
    // file (for module-path, the path it gave); empty when unknown.
    static std::string Name(CK_FUNCTION_LIST* module);
    std::string FileName(CK_FUNCTION_LIST* module) const;

private:
    Pkcs11Modules() = default;

    CK_FUNCTION_LIST** registered_ = nullptr;  // from p11_kit_modules_load_and_initialize
    CK_FUNCTION_LIST* single_ = nullptr;       // from p11_kit_module_load
    std::string single_path_;                  // its module-path
    std::vector<CK_FUNCTION_LIST*> modules_;
};

// p11-kit's text for a PKCS #11 result code, e.g. "The PIN is incorrect".
std::string Pkcs11ErrorText(CK_RV rv);

}  // namespace certstore
