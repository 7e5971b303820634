#pragma once
// The PKCS #11 URI (RFC 7512) that selects the tokens of the PKCS #11 source,
// parsed and matched by p11-kit: module, slot, token and object attributes,
// and the query attributes module-path, module-name and pin-source.

#include <memory>
#include <string>
#include <string_view>

#include <p11-kit/uri.h>

#include "base/result.h"

namespace certstore {

// `text` as it may be shown or traced: the value of every attribute whose
// name is about a PIN, however it is spelled (pin-value, PIN-VALUE,
// pin%2dvalue, pin_value; pin-source, which names a file, excepted), is
// replaced by "…", so that a PIN put there never reaches a message, a notice
// or a trace.
std::string UriForDisplay(std::string_view text);

class Pkcs11Uri {
public:
    // Parses `text`; the failure says why when it is no URI this system can
    // use. A URI with pin-value is refused: a PIN is never taken from a
    // setting.
    static base::Result<std::unique_ptr<Pkcs11Uri>> Parse(const std::string& text);

    ~Pkcs11Uri();
    Pkcs11Uri(const Pkcs11Uri&) = delete;
    Pkcs11Uri& operator=(const Pkcs11Uri&) = delete;

    // The module file named by module-path; empty when the URI names none.
    std::string ModulePath() const;
    // The pin-source value; empty when the URI has none.
    std::string PinSource() const;

    // Whether a module (p11-kit's name for it, its file and its CK_INFO), a
    // slot, a token and a certificate object fit the URI.
    bool MatchesModule(std::string_view name, std::string_view file, const CK_INFO& info) const;
    bool MatchesSlot(CK_SLOT_ID slot, const CK_SLOT_INFO& info) const;
    bool MatchesToken(const CK_TOKEN_INFO& info) const;
    bool MatchesObject(std::string_view id, std::string_view label) const;

private:
    explicit Pkcs11Uri(P11KitUri* uri) : uri_(uri) {}
    P11KitUri* uri_;
};

}  // namespace certstore
