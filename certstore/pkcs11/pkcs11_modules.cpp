#include "certstore/pkcs11/pkcs11_modules.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/unique_fd.h"
#include "certstore/pkcs11/p11kit_library.h"
#include "os/loadable_file.h"
#include "os/trusted_file.h"

namespace certstore {
namespace {

std::string TakeText(char* text) {
    if (text == nullptr) return {};
    std::string copy(text);
    std::free(text);
    return copy;
}

// Where p11-kit finds a module named by a relative path (its build's
// p11_module_path); empty when it is not known.
constexpr char kP11KitModuleFolder[] = QS_P11KIT_MODULE_PATH;

std::string LastMessage() {
    const char* message = P11Kit().p11_kit_message();
    return message != nullptr ? message : "p11-kit gives no reason";
}

}  // namespace

base::Result<std::shared_ptr<Pkcs11Modules>> Pkcs11Modules::Load(const std::string& module_path) {
    std::shared_ptr<Pkcs11Modules> loaded(new Pkcs11Modules());
    if (!module_path.empty()) {
        // The module's code runs inside this process, as a component's does:
        // it is loaded only when no other user can have changed it, through
        // the descriptor that was checked. A path that is not a full one is
        // where p11-kit would look for it, its module folder joined with it,
        // and that file is checked the same way.
        std::string full_path = module_path;
        if (module_path.front() != '/') {
            if (std::string_view(kP11KitModuleFolder).empty()) {
                return base::Fail("the module " + module_path +
                                  " is not named by its full path; write module-path=/path/to/the/module.so");
            }
            full_path = std::string(kP11KitModuleFolder) + "/" + module_path;
        }
        auto checked = os::OpenTrustedFile(full_path, os::FinalLink::kFollow);
        if (!checked) return base::Fail("the module " + module_path + " cannot be loaded: " + checked.error().text);
        base::Result<std::string> kept = os::KeepForLoading(std::move(*checked));
        if (!kept) {
            const int error = kept.error().error_number;
            return base::Fail("the module " + module_path + " cannot be examined (" + std::strerror(error) + ")",
                              error);
        }
        const std::string load_path = std::move(*kept);
        loaded->single_path_ = module_path;
        loaded->single_ = P11Kit().p11_kit_module_load(load_path.c_str(), 0);
        if (loaded->single_ == nullptr)
            return base::Fail("the module " + module_path + " cannot be loaded (" + LastMessage() + ")");
        const CK_RV rv = P11Kit().p11_kit_module_initialize(loaded->single_);
        if (rv != CKR_OK) {
            P11Kit().p11_kit_module_release(std::exchange(loaded->single_, nullptr));
            return base::Fail("the module " + module_path + " cannot be initialized (" + Pkcs11ErrorText(rv) + ")");
        }
        loaded->modules_.push_back(loaded->single_);
        return loaded;
    }
    // Modules that fail to initialize are left out by p11-kit itself.
    loaded->registered_ = P11Kit().p11_kit_modules_load_and_initialize(0);
    if (loaded->registered_ == nullptr)
        return base::Fail("the modules registered with p11-kit cannot be loaded (" + LastMessage() + ")");
    for (CK_FUNCTION_LIST** module = loaded->registered_; *module != nullptr; ++module)
        loaded->modules_.push_back(*module);
    if (loaded->modules_.empty()) return base::Fail("no PKCS #11 module is registered with p11-kit");
    return loaded;
}

Pkcs11Modules::~Pkcs11Modules() {
    if (registered_ != nullptr) P11Kit().p11_kit_modules_finalize_and_release(registered_);
    if (single_ != nullptr) {
        P11Kit().p11_kit_module_finalize(single_);
        P11Kit().p11_kit_module_release(single_);
    }
}

std::string Pkcs11Modules::Name(CK_FUNCTION_LIST* module) { return TakeText(P11Kit().p11_kit_module_get_name(module)); }

std::string Pkcs11Modules::FileName(CK_FUNCTION_LIST* module) const {
    if (module == single_) return single_path_;  // p11-kit knows it by its descriptor's path
    return TakeText(P11Kit().p11_kit_module_get_filename(module));
}

std::string Pkcs11ErrorText(CK_RV rv) {
    const char* text = P11Kit().p11_kit_strerror(rv);
    char code[24];
    std::snprintf(code, sizeof code, "0x%lX", static_cast<unsigned long>(rv));
    return text != nullptr ? std::string(text) + ", " + code : std::string(code);
}

}  // namespace certstore
