#pragma once
// The tokens that loaded modules show, each told apart from every other by
// its module's name and the label, maker, model and serial number that it
// reports (not by its slot, which another process may number differently).
// Two lists of the same modules are equal when they show the same tokens.

#include <set>
#include <string>

#include <p11-kit/pkcs11.h>

#include "certstore/pkcs11/pkcs11_modules.h"

namespace certstore {

// The token `info` of `module`, as PresentTokens names it.
std::string TokenDescription(CK_FUNCTION_LIST* module, const CK_TOKEN_INFO& info);

// The initialized tokens present in the slots of `modules` now, as these
// loaded modules see them.
std::set<std::string> PresentTokens(const Pkcs11Modules& modules);

}  // namespace certstore
