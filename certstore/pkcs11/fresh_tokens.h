#pragma once
// Listing the tokens that PKCS #11 modules show when they are loaded afresh.
// A module loaded in this process is initialized once, and some modules read
// their tokens only then; a process of its own sees the tokens as they are
// now. The broker installs a lister that runs such a process.

#include <functional>
#include <set>
#include <string>

#include "base/result.h"

namespace certstore {

// The tokens that the modules `module_path` names show when loaded afresh
// (certstore's PresentTokens of a load in another process). The program
// installs it; without one, kept logins are never compared.
using FreshTokenLister = std::function<base::Result<std::set<std::string>>(const std::string& module_path)>;
void InstallFreshTokenLister(FreshTokenLister lister);

// The tokens that the modules which `module_path` names (see
// Pkcs11Modules::Load) show once loaded here, named as PresentTokens names
// them: what the lister's process answers.
base::Result<std::set<std::string>> LoadAndListTokens(const std::string& module_path);

}  // namespace certstore
