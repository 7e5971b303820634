#include "certstore/pkcs11/token_logins.h"

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "base/trace.h"
#include "certstore/pkcs11/pkcs11_modules.h"
#include "certstore/pkcs11/fresh_tokens.h"
#include "certstore/pkcs11/present_tokens.h"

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

FreshTokenLister& FreshLister() {
    static auto* lister = new FreshTokenLister();
    return *lister;
}

}  // namespace

bool KeptLogin::StillLoggedIn() const {
    CK_SESSION_INFO info{};
    if (session_->Module()->C_GetSessionInfo(session_->Handle(), &info) != CKR_OK) return false;
    return info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS;
}

std::string TokenIdentity(const Pkcs11Token& token, const CK_TOKEN_INFO& info) {
    return TokenDescription(token.Module(), info) + '\x1f' + std::to_string(token.Slot());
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

void InstallFreshTokenLister(FreshTokenLister lister) {
    const std::lock_guard<std::mutex> hold(g_logins_lock);
    FreshLister() = std::move(lister);
}

void ForgetLoginsThatHideTokens() {
    std::vector<std::shared_ptr<KeptLogin>> kept;
    FreshTokenLister lister;
    {
        const std::lock_guard<std::mutex> hold(g_logins_lock);
        for (const auto& [identity, login] : Logins()) kept.push_back(login);
        lister = FreshLister();
    }
    if (kept.empty() || !lister) return;
    std::set<const Pkcs11Modules*> compared;
    bool changed = false;
    for (const std::shared_ptr<KeptLogin>& login : kept) {
        const Pkcs11Modules& modules = login->Token().Modules();
        if (!compared.insert(&modules).second) continue;
        const base::Result<std::set<std::string>> fresh = lister(modules.LoadPath());
        if (!fresh) {
            // Nothing is known to have changed: the logins stay.
            base::Trace("token logins: the tokens present cannot be listed anew: " + fresh.error().text);
            continue;
        }
        if (*fresh != PresentTokens(modules)) {
            changed = true;
            break;
        }
    }
    kept.clear();
    if (!changed) return;
    // A module reads its tokens when it is initialized, and stays so while a
    // login holds it: it is let go, with the logins, so the walk that follows
    // loads it again and sees the tokens as they are.
    base::Trace("token logins: the tokens present have changed; the logins end so that the modules are read anew");
    ReleaseTokenLogins();
}

void ReleaseTokenLogins() {
    const std::lock_guard<std::mutex> hold(g_logins_lock);
    Logins().clear();
}

}  // namespace certstore
