#include "certstore/pkcs11/present_tokens.h"

#include <vector>

#include "certstore/pkcs11/fresh_tokens.h"
#include "certstore/pkcs11/p11kit_library.h"

namespace certstore {
namespace {

std::string Field(const CK_UTF8CHAR* text, std::size_t size) {
    std::string field(reinterpret_cast<const char*>(text), size);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) field.pop_back();
    return field;
}

}  // namespace

std::string TokenDescription(CK_FUNCTION_LIST* module, const CK_TOKEN_INFO& info) {
    // Each part ends with a byte that no part holds.
    std::string description = Pkcs11Modules::Name(module);
    description += '\x1f' + Field(info.label, sizeof info.label);
    description += '\x1f' + Field(info.manufacturerID, sizeof info.manufacturerID);
    description += '\x1f' + Field(info.model, sizeof info.model);
    description += '\x1f' + Field(info.serialNumber, sizeof info.serialNumber);
    return description;
}

std::set<std::string> PresentTokens(const Pkcs11Modules& modules) {
    std::set<std::string> tokens;
    for (CK_FUNCTION_LIST* module : modules.Modules()) {
        CK_ULONG count = 0;
        if (module->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) continue;
        std::vector<CK_SLOT_ID> slots(count);
        if (count > 0 && module->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) continue;
        slots.resize(count);
        for (const CK_SLOT_ID slot : slots) {
            CK_TOKEN_INFO info{};
            if (module->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
            if ((info.flags & CKF_TOKEN_INITIALIZED) == 0) continue;  // a blank token holds nothing
            tokens.insert(TokenDescription(module, info));
        }
    }
    return tokens;
}

base::Result<std::set<std::string>> LoadAndListTokens(const std::string& module_path) {
    if (base::Result<void> loaded = LoadP11Kit(); !loaded) return base::FailWith(std::move(loaded.error()));
    const base::Result<std::shared_ptr<Pkcs11Modules>> modules = Pkcs11Modules::Load(module_path);
    if (!modules) return base::FailWith(modules.error());
    return PresentTokens(**modules);
}

}  // namespace certstore
