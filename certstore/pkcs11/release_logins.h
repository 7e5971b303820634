#pragma once
// The life of the token logins kept for a connection (token_logins.h), as the
// broker drives it: a new choice of certificate may end them, the end of the
// connection always does (they are logged out and their sessions closed).

namespace certstore {

// Before a new choice of certificate: when the modules that kept logins hold
// show other tokens than a fresh load of them would (a token made or
// removed that they cannot see), every login ends, and its modules with it,
// so that the walk of the choice finds the tokens present. Otherwise the
// logins stay. Nothing is compared until a lister is installed
// (fresh_tokens.h).
void ForgetLoginsThatHideTokens();

void ReleaseTokenLogins();

}  // namespace certstore
