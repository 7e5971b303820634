#pragma once
// Logins to tokens kept for the rest of the connection, so that the PIN is
// asked once however many signatures follow. What is kept is the logged-in
// session (and, through its token, the module that holds it), never the PIN.
// A login is forgotten, logged out and closed when its token is removed (the
// session then reports that it is no longer logged in), when it fails, and
// when the connection ends (ReleaseTokenLogins). Nothing else is kept: the
// tokens of each walk are found anew, so a token inserted later is seen,
// unless a login holds a module that reads its tokens only when it is
// initialized; ForgetLoginsThatHideTokens (release_logins.h) finds that out before a new
// choice of certificate.

#include <memory>
#include <string>

#include <p11-kit/pkcs11.h>

#include "certstore/pkcs11/pkcs11_token.h"
#include "certstore/pkcs11/release_logins.h"

namespace certstore {

class KeptLogin {
public:
    KeptLogin(std::shared_ptr<Pkcs11Token> token, std::unique_ptr<Pkcs11Session> session)
        : token_(std::move(token)), session_(std::move(session)) {}
    // The session logs the user out and closes as it goes.
    ~KeptLogin() = default;

    Pkcs11Session& Session() { return *session_; }
    const Pkcs11Token& Token() const { return *token_; }
    // True while the session is there and the user is logged in on it.
    bool StillLoggedIn() const;

private:
    // Declared first, so that the session closes before the module can go.
    std::shared_ptr<Pkcs11Token> token_;
    std::unique_ptr<Pkcs11Session> session_;
};

// What tells a token apart from every other: its module, its slot and the
// label, maker, model and serial number that it reports.
std::string TokenIdentity(const Pkcs11Token& token, const CK_TOKEN_INFO& info);

// The login kept for the token `identity`, if it still holds; one that no
// longer does is forgotten (and closed) here.
std::shared_ptr<KeptLogin> FindKeptLogin(const std::string& identity);
void KeepLogin(const std::string& identity, std::shared_ptr<KeptLogin> login);
void ForgetLogin(const std::string& identity);


}  // namespace certstore
