#pragma once
// The tokens that PKCS #11 modules show when loaded afresh, listed by this
// program run again in a process of its own ("--list-tokens=MODULE_PATH"):
// the broker keeps a module loaded while a token login lasts, and some
// modules read their tokens only when loaded.

#include <string>

namespace broker {

// The argument that makes this program list tokens and exit.
constexpr char kListTokensSwitch[] = "--list-tokens=";

// Installs the lister that certstore compares kept logins with.
void InstallFreshTokenLister();

// The --list-tokens run: the tokens, one a line, each as hexadecimal digits
// (a token's label may hold any byte), on standard output. Its exit code.
int ListTokens(const std::string& module_path);

}  // namespace broker
