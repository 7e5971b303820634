#include "certstore/pkcs11/token_logins.h"

#include <map>
#include <mutex>

#include "certstore/pkcs11/pkcs11_modules.h"

namespace certstore {
namespace {

// The main thread releases the logins at exit while the server thread may
// still look one up.
std::mutex g_logins_lock;

std::map<std::string, std::shared_ptr<KeptLogin>>& Logins() {
    // Emptied by ReleaseTokenLogins; the map itself lasts until the process
    // ends, so that no exit path depends on the order of static destructors.
    static auto* logins = new std::map<std::string, std::shared_ptr<KeptLogin>>();
    return *logins;
}

std::string Field(const CK_UTF8CHAR* text, std::size_t size) {
    std::string field(reinterpret_cast<const char*>(text), size);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) field.pop_back();
    return field;
}

}  // namespace

bool KeptLogin::StillLoggedIn() const {
    CK_SESSION_INFO info{};
    if (session_->Module()->C_GetSessionInfo(session_->Handle(), &info) != CKR_OK) return false;
    return info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS;
}

std::string TokenIdentity(const Pkcs11Token& token, const CK_TOKEN_INFO& info) {
    // Each part ends with a byte that no part holds.
    std::string identity = Pkcs11Modules::Name(token.Module());
    identity += '\x1f' + std::to_string(token.Slot());
    identity += '\x1f' + Field(info.label, sizeof info.label);
    identity += '\x1f' + Field(info.manufacturerID, sizeof info.manufacturerID);
    identity += '\x1f' + Field(info.model, sizeof info.model);
    identity += '\x1f' + Field(info.serialNumber, sizeof info.serialNumber);
    return identity;
}

std::shared_ptr<KeptLogin> FindKeptLogin(const std::string& identity) {
    std::shared_ptr<KeptLogin> dropped;  // closed after the lock is let go
    const std::lock_guard<std::mutex> hold(g_logins_lock);
    auto& logins = Logins();
    const auto found = logins.find(identity);
    if (found == logins.end()) return nullptr;
    if (found->second->StillLoggedIn()) return found->second;
    dropped = std::move(found->second);  // removed, or logged out by someone else
    logins.erase(found);
    return nullptr;
}

void KeepLogin(const std::string& identity, std::shared_ptr<KeptLogin> login) {
    const std::lock_guard<std::mutex> hold(g_logins_lock);
    Logins()[identity] = std::move(login);
}

void ForgetLogin(const std::string& identity) {
    const std::lock_guard<std::mutex> hold(g_logins_lock);
    Logins().erase(identity);
}

void ReleaseTokenLogins() {
    const std::lock_guard<std::mutex> hold(g_logins_lock);
    Logins().clear();
}

}  // namespace certstore
