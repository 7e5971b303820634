/*
 * Turns the initialized tokens of loaded modules into a set of text descriptions, which
 * token_logins.cpp compares with a fresh listing to see whether the tokens have changed.
 */
#include "certstore/pkcs11/present_tokens.h"

#include "certstore/pkcs11/fresh_tokens.h"
#include "certstore/pkcs11/p11kit_library.h"
#include "certstore/pkcs11/pkcs11_token.h"

namespace certstore {

std::string TokenDescription(CK_FUNCTION_LIST* module, const CK_TOKEN_INFO& info) {
    // Each part ends with a byte that no part holds.
    std::string description = Pkcs11Modules::Name(module);
    // The separator keeps label "AB" with maker "C" apart from label "A" with maker "BC".
    description += '\x1f' + TokenField(info.label, sizeof info.label);
    description += '\x1f' + TokenField(info.manufacturerID, sizeof info.manufacturerID);
    description += '\x1f' + TokenField(info.model, sizeof info.model);
    description += '\x1f' + TokenField(info.serialNumber, sizeof info.serialNumber);
    return description;
}

std::set<std::string> PresentTokens(const Pkcs11Modules& modules) {
    // Being sorted, the set compares equal whatever the slot order; tokens with equal descriptions
    // count once.
    std::set<std::string> tokens;
    for (CK_FUNCTION_LIST* module : modules.Modules()) {
        for (const CK_SLOT_ID slot : SlotsWithTokens(module)) {
            CK_TOKEN_INFO info{};
            // A token removed since the slots were listed is left out without failing the whole
            // list.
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
    // The result is text only, so it stays valid once the modules reference held here is dropped.
    return PresentTokens(**modules);
}

}  // namespace certstore
