#pragma once
// A token in a slot of a loaded PKCS #11 module, and sessions on it. A token
// keeps its modules loaded; its entries keep the token. Sessions are opened
// for one walk or one signature and closed with it, except a logged-in one,
// which token_logins.h keeps for the connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "base/result.h"
#include "certstore/pkcs11/pkcs11_modules.h"
#include "certstore/secret_text.h"

namespace certstore {

class Pkcs11Token {
public:
    Pkcs11Token(std::shared_ptr<Pkcs11Modules> modules, CK_FUNCTION_LIST* module, CK_SLOT_ID slot, std::string label)
        : modules_(std::move(modules)), module_(module), slot_(slot), label_(std::move(label)) {}

    CK_FUNCTION_LIST* Module() const { return module_; }
    const Pkcs11Modules& Modules() const { return *modules_; }
    CK_SLOT_ID Slot() const { return slot_; }
    const std::string& Label() const { return label_; }

    // The token's information now; the module's code when it cannot be read.
    base::Result<CK_TOKEN_INFO, CK_RV> ReadInfo() const;

private:
    std::shared_ptr<Pkcs11Modules> modules_;
    CK_FUNCTION_LIST* module_;
    CK_SLOT_ID slot_;
    std::string label_;
};

class Pkcs11Session {
public:
    explicit Pkcs11Session(const Pkcs11Token& token) : module_(token.Module()), slot_(token.Slot()) {}
    ~Pkcs11Session();
    Pkcs11Session(const Pkcs11Session&) = delete;
    Pkcs11Session& operator=(const Pkcs11Session&) = delete;

    // Opens a read-only session; the module's code when it cannot.
    base::Result<void, CK_RV> Open();
    CK_SESSION_HANDLE Handle() const { return session_; }
    CK_FUNCTION_LIST* Module() const { return module_; }

    // The objects that have all the attributes of `match`.
    std::vector<CK_OBJECT_HANDLE> Find(std::vector<CK_ATTRIBUTE> match) const;
    // An attribute's bytes; nullopt when the object does not give it.
    std::optional<std::string> Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const;
    // A CK_BBOOL attribute; false when the object does not give it.
    bool Flag(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const;

    // Logs in as `user` with `pin`, or through the reader's own PIN pad when
    // `pin` is null; the module's code when it refuses. The user is logged
    // out again when the session closes (unless someone else had logged in
    // before).
    base::Result<void, CK_RV> Login(CK_USER_TYPE user, const SecretText* pin);

    // Signs `input` with `key` and `mechanism`: the signature, or the
    // module's code. For a key that wants the PIN again for each signature
    // (CKA_ALWAYS_AUTHENTICATE), `context_login` is true and `pin` is that
    // PIN (null: the PIN pad).
    base::Result<std::vector<std::uint8_t>, CK_RV> Sign(CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE mechanism,
                                                        std::span<const std::uint8_t> input, bool context_login,
                                                        const SecretText* pin);

private:
    CK_FUNCTION_LIST* module_;
    CK_SLOT_ID slot_;
    CK_SESSION_HANDLE session_ = 0;
    bool open_ = false;
    bool logged_in_ = false;
};

// The label of a token without the blanks that pad it.
std::string TokenLabel(const CK_TOKEN_INFO& info);

// A fixed-size text field of PKCS #11 (padded with blanks), without its
// padding.
std::string TokenField(const CK_UTF8CHAR* text, std::size_t size);

// The slots of `module` that hold a token now; none when it cannot say.
std::vector<CK_SLOT_ID> SlotsWithTokens(CK_FUNCTION_LIST* module);

// True for the results that say the token (or its session) is gone.
bool TokenGone(CK_RV rv);

}  // namespace certstore
