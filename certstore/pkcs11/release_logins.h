#pragma once
// The end of a connection for the PKCS #11 source: the token logins kept for
// it (token_logins.h) are logged out and their sessions closed.

namespace certstore {

void ReleaseTokenLogins();

}  // namespace certstore
