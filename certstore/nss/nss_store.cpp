/*
 * Lists the certificates of an NSS database that have their private key there, and signs with
 * those keys inside NSS. OpenNssStore checks the folder, loads NSS, takes the kept or a newly
 * opened database and turns what it finds into entries of a PreparedStore. LoadNss has to succeed
 * before anything else here reaches for the function table, because Nss() aborts the process
 * without it. The entries share ownership of the database with the cache, so it closes when the
 * last of them lets go. No password is asked for while listing; that waits until Sign finds the
 * key slot locked.
 */
#include "certstore/nss/nss_store.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <secerr.h>

#include <openssl/err.h>

#include "certstore/cert_summary.h"
#include "certstore/external_key_certificate.h"
#include "certstore/nss/kept_by_files.h"
#include "certstore/nss/nss_types.h"
#include "certstore/pin_entry.h"
#include "certstore/prepared_store.h"
#include "certstore/signature_forms.h"
#include "certstore/store_settings.h"
#include "os/trusted_file.h"

namespace certstore {
namespace {

// Read-only, no built-in roots, no modules from the database's module list.
constexpr PRUint32 kInitFlags = NSS_INIT_READONLY | NSS_INIT_NOROOTINIT | NSS_INIT_NOMODDB | NSS_INIT_OPTIMIZESPACE;

// NSS keeps the last error per thread, so call this right after the failure, before another NSS
// call can replace it. A code without a name gives null, and its number is shown instead.
std::string NssErrorText() {
    const char* name = Nss().PR_ErrorToName(Nss().PR_GetError());
    return name != nullptr ? name : "NSS error " + std::to_string(Nss().PR_GetError());
}

// Holds one certificate in two forms: the OpenSSL one goes to the base class, and the NSS one
// leads to the key slot and the private key.
class NssStoreCertificate final : public ExternalKeyCertificate {
public:
    // nickname_ is read from the member cert_, not from the parameter, which has been moved from
    // by then. This relies on cert_ being declared before nickname_. A null nickname becomes an
    // empty string.
    NssStoreCertificate(std::shared_ptr<NssDatabase> database, NssCertPtr cert, X509Ptr x509, std::string directory)
        : ExternalKeyCertificate(std::move(x509)),
          database_(std::move(database)),
          cert_(std::move(cert)),
          directory_(std::move(directory)),
          nickname_(cert_->nickname != nullptr ? cert_->nickname : "") {}

    CertificateSummary Describe() const override {
        CertificateSummary summary = SummarizeCertificate(Cert(), X509_get0_pubkey(Cert()));
        summary.entry = nickname_;
        summary.origin = "NSS database " + directory_ + ": " + nickname_;
        // Holds without a lookup, because OpenNssStore lists only certificates of the
        // PK11CertListUser kind.
        summary.has_key = true;
        // A database with a password asks for it before its first signature.
        NssSlotPtr slot(cert_->slot != nullptr ? Nss().PK11_ReferenceSlot(cert_->slot)
                                               : Nss().PK11_GetInternalKeySlot());
        // PK11_NeedLogin tells whether the slot has a password at all, not whether it is still
        // locked, so the need is reported even after a login.
        if (slot && Nss().PK11_NeedLogin(slot.get())) summary.needs = SigningNeeds::kDatabasePassword;
        return summary;
    }

private:
    using Reason = SignRefusal::Reason;

    // Works in a fixed order: key kind, slot, login, private key, then the signature. An
    // unsupported kind is refused first, so nobody is asked for a password that could not help.
    SignResult Sign(const BuildSignedData& build) const override {
        const SigningKeyKind kind = KeyKindOf(Cert());
        if (kind == SigningKeyKind::kUnsupported) {
            return Refuse(Reason::kFailed, "The key of “" + nickname_ + "” in the NSS database " + directory_ +
                                               " is of a kind that cannot sign here (RSA and EC keys can). "
                                               "Nothing was signed.");
        }
        // NssSlotPtr gives back one reference when it ends. The slot in the certificate is only
        // borrowed, so a reference is taken for it; PK11_GetInternalKeySlot already returns one of
        // its own.
        NssSlotPtr slot(cert_->slot != nullptr ? Nss().PK11_ReferenceSlot(cert_->slot)
                                               : Nss().PK11_GetInternalKeySlot());
        if (!slot) return Refuse(Reason::kFailed, "The NSS database " + directory_ + " has no key store. Nothing was signed.");
        // Logged in once; later signatures of the connection find it so.
        if (Nss().PK11_NeedLogin(slot.get()) && !Nss().PK11_IsLoggedIn(slot.get(), nullptr)) {
            if (base::Result<void, SignRefusal> logged_in = LogIn(slot.get()); !logged_in)
                return base::FailWith(std::move(logged_in.error()));
            // The database takes its own reference to the slot, so the login outlasts the local
            // handle and is ended by the destructor of NssDatabase.
            database_->KeepLogin(slot.get());
        }
        // Looked up after the login, since NSS does not show the private keys of a
        // password-protected database before it.
        const NssPrivateKeyPtr key(Nss().PK11_FindKeyByAnyCert(cert_.get(), nullptr));
        if (!key) {
            return Refuse(Reason::kFailed, "The NSS database " + directory_ + " holds no usable private key for “" +
                                               nickname_ + "”. Nothing was signed.");
        }
        // The signer borrows the key by reference, so it may be used only while this call runs.
        const DigestSigner signer = [&key, kind](std::span<const std::uint8_t> digest, DigestAlgorithm algorithm) {
            return SignDigest(key.get(), kind, algorithm, digest);
        };
        // build decides what is digested and calls the signer for the raw signature; a failure in
        // either comes back here as one result.
        base::Result<std::vector<std::uint8_t>> der = build(signer);
        if (!der) {
            return Refuse(Reason::kFailed, "The NSS database " + directory_ + " could not sign with “" + nickname_ +
                                               "” (" + NssErrorText() + "). Nothing was signed.");
        }
        return std::make_unique<DerSignature>(std::move(*der));
    }

    // Tries one password once. A wrong one ends the signature with kWrongPin rather than asking
    // again, and success leaves the slot itself logged in, so nothing is returned.
    base::Result<void, SignRefusal> LogIn(PK11SlotInfo* slot) const {
        const PinQuestion question{"the NSS database " + directory_, "password", ""};
        const base::Result<SecretText, SignRefusal> password =
            ObtainPin(question, {NssPasswordFile(), "set QUILLSTROKE_NSSDB_PASSWORD_FILE to its path"});
        if (!password) return base::FailWith(password.error());
        if (Nss().PK11_CheckUserPassword(slot, password->CStr()) == SECSuccess) return {};
        // The error code separates a wrong password, which the user can correct, from other
        // failures to unlock, which are reported with NSS's own error name.
        if (Nss().PR_GetError() == SEC_ERROR_BAD_PASSWORD) {
            // A password read from a file is mended in that file.
            const std::string file = NssPasswordFile();
            return Refuse(Reason::kWrongPin,
                          file.empty() ? "The password for the NSS database " + directory_ + " is wrong. Nothing was signed."
                                       : "The password for the NSS database " + directory_ + " is wrong: it was read "
                                         "from " + file + "; correct its first line. Nothing was signed.");
        }
        return Refuse(Reason::kFailed, "The NSS database " + directory_ + " cannot be unlocked (" + NssErrorText() +
                                           "). Nothing was signed.");
    }

    // PK11_Sign takes what the key's raw mechanism signs (RawSigningInput).
    static base::Result<std::vector<std::uint8_t>> SignDigest(SECKEYPrivateKey* key, SigningKeyKind kind,
                                                              DigestAlgorithm algorithm,
                                                              std::span<const std::uint8_t> digest) {
        base::Result<std::vector<std::uint8_t>> input = RawSigningInput(kind, algorithm, digest);
        if (!input) return input;
        const int length = Nss().PK11_SignatureLen(key);
        // Checked before the cast below: a length of -1 would turn into an enormous size_t.
        if (length <= 0) return base::Fail("the key tells no signature length");
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(length));
        SECItem in{siBuffer, input->data(), static_cast<unsigned int>(input->size())};
        // On entry the length in out is the room available, and PK11_Sign replaces it with the
        // bytes written. A 2048-bit RSA key gives 256 for both; the resize afterwards drops any
        // unused tail.
        SECItem out{siBuffer, raw.data(), static_cast<unsigned int>(raw.size())};
        if (Nss().PK11_Sign(key, &out, &in) != SECSuccess) return base::Fail("NSS could not sign");
        raw.resize(out.len);
        // PK11_Sign gives an EC signature as r and s side by side, 64 bytes for P-256, and an RSA
        // one as a single block, so the kind has to go along with the bytes.
        return SignerInfoValue(kind, std::move(raw));
    }

    // Declared first, so that it is closed after the certificate is released.
    std::shared_ptr<NssDatabase> database_;
    NssCertPtr cert_;
    std::string directory_;
    std::string nickname_;
};

// Never deleted, so no static destructor closes the database at exit; ReleaseKeptNssDatabase is
// the way to let go of it.
KeptByFiles<NssDatabase>& KeptDatabase() {
    static KeptByFiles<NssDatabase>* kept = new KeptByFiles<NssDatabase>();  // used until the process ends
    return *kept;
}

// The database in `directory`, opened once and kept between walks while its
// files stay as they were; the failure says why it cannot be opened.
base::Result<std::shared_ptr<NssDatabase>> OpenDatabase(const std::string& directory) {
    const std::vector<std::string> files = {directory, directory + "/cert9.db", directory + "/key4.db",
                                            directory + "/pkcs11.txt"};
    return KeptDatabase().Get(directory, files, [&]() -> base::Result<std::shared_ptr<NssDatabase>> {
        // Zeroed, and with its length set, because NSS reads the length to learn which fields the
        // caller's structure has.
        NSSInitParameters parameters{};
        parameters.length = sizeof parameters;
        // The prefix selects the SQLite format, the one kept in cert9.db and key4.db.
        const std::string configuration = "sql:" + directory;
        // A context of its own, unlike NSS_Init, can be closed without shutting down NSS for other
        // users in the process. NssDatabase takes it over and closes it.
        NSSInitContext* context = Nss().NSS_InitContext(configuration.c_str(), "", "", "", &parameters, kInitFlags);
        if (context == nullptr) return base::Fail("NSS cannot open it (" + NssErrorText() + ")");
        return std::make_shared<NssDatabase>(context);
    });
}

// The keys in the database sign for the user, and NSS opens its files by
// their paths: the folder, and every folder on its way, must be one whose
// entries no other user can change, and the files NSS reads in it regular
// files (a FIFO would block the open) that no other user can change.
base::Result<void> CheckDatabaseFiles(const std::string& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return base::Fail("there is no folder " + directory);
    const auto folder = os::OpenTrustedFolder(directory);
    if (!folder) return base::Fail(folder.error().text, folder.error().error);
    for (const char* name : {"cert9.db", "key4.db", "pkcs11.txt"}) {
        const std::string path = directory + "/" + name;
        // Looked up by name inside the folder opened above, so the check applies to the folder
        // that has just been examined.
        if (auto checked = os::CheckTrustedFileIn(folder->Get(), name, path); !checked) {
            if (checked.error().kind == os::TrustedFileFailure::Kind::kMissing) continue;  // NSS says what it misses
            return base::Fail(checked.error().text, checked.error().error);
        }
    }
    return {};
}

}  // namespace

void ReleaseKeptNssDatabase() { KeptDatabase().Release(); }

base::Result<std::unique_ptr<CertificateStore>> OpenNssStore(const std::string& directory, const StoreWarning& warn) {
    if (directory.empty()) return base::Fail("no home folder is known");
    // Comes before LoadNss, so a missing or refused folder fails without loading the library.
    if (base::Result<void> checked = CheckDatabaseFiles(directory); !checked) return base::FailWith(checked.error());
    if (base::Result<void> loaded = LoadNss(); !loaded) return base::FailWith(std::move(loaded.error()));
    const base::Result<std::shared_ptr<NssDatabase>> database = OpenDatabase(directory);
    if (!database) return base::FailWith(database.error());

    struct Found {
        std::string nickname;
        NssCertPtr cert;
        X509Ptr x509;
    };
    // Declared after database, so on the way out these certificates are released while the
    // database is still open.
    std::vector<Found> found;
    {
        // Certificates whose private key is in the database ("user" certificates).
        const NssCertListPtr list(Nss().PK11_ListCerts(PK11CertListUser, nullptr));
        // A null list leaves node null, the loop is skipped and the store comes out empty.
        for (CERTCertListNode* node = list ? CERT_LIST_HEAD(list.get()) : nullptr;
             node != nullptr && !CERT_LIST_END(node, list.get()); node = CERT_LIST_NEXT(node)) {
            // The list destroys its certificates at the end of this block, so the entry needs a
            // reference of its own.
            NssCertPtr cert(Nss().CERT_DupCertificate(node->cert));
            const std::string nickname = cert->nickname != nullptr ? cert->nickname : "";
            // d2i_X509 moves the pointer it is given past the bytes it reads, so it gets this copy
            // and derCert stays as it was.
            const unsigned char* der = cert->derCert.data;
            X509Ptr x509(d2i_X509(nullptr, &der, static_cast<long>(cert->derCert.len)));
            // A failed decode leaves entries in OpenSSL's error queue, where a later check could
            // take them for its own.
            ERR_clear_error();
            if (!x509) {
                if (warn) warn("NSS database " + directory + ": " + nickname, "skipped: the certificate cannot be decoded");
                continue;
            }
            found.push_back({nickname, std::move(cert), std::move(x509)});
        }
    }
    // In the order of their nicknames, not in the database's.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.nickname < b.nickname; });
    std::vector<std::unique_ptr<StoreCertificate>> entries;
    // The certificates are moved out, while the database pointer is copied, which gives every
    // entry its share in keeping the database open.
    for (Found& each : found) {
        entries.push_back(
            std::make_unique<NssStoreCertificate>(*database, std::move(each.cert), std::move(each.x509), directory));
    }
    return std::make_unique<PreparedStore>(std::move(entries));
}

}  // namespace certstore
