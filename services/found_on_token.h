#pragma once
// FoundOnToken: where SignDummyCert last found the chosen certificate, when a
// token (which can be taken away) holds it. SignCert reads it to tell a token
// that was removed since from a certificate that was never there. The
// registry owns the one instance; the SignData service writes it, the SignCert
// service reads it, both on the server thread.

#include <optional>
#include <string>
#include <string_view>

class FoundOnToken {
public:
    // The certificate `thumbprint` was found on `token` ("token “LABEL”:
    // OBJECT"); what was remembered before is forgotten.
    void Remember(std::string_view thumbprint, std::string token);
    // The last lookup found no certificate, or one that no token holds.
    void Forget();

    // The token that held the certificate `thumbprint` at the last lookup, or
    // null when that lookup was of another thumbprint or found it elsewhere.
    const std::string* TokenOf(std::string_view thumbprint) const;

private:
    std::string thumbprint_;
    std::optional<std::string> token_;  // none: nothing remembered
};
