#pragma once
// The functions of NSS that the NSS database source calls, loaded from
// libnss3 when the source is first opened rather than linked, so that the
// broker starts without loading NSS and NSPR and a user without an NSS
// database never loads them at all.

#include "base/result.h"

#include <cert.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>

namespace certstore {

#define QS_NSS_FUNCTIONS(X)      \
    X(CERT_DestroyCertList)      \
    X(CERT_DestroyCertificate)   \
    X(CERT_DupCertificate)       \
    X(NSS_InitContext)           \
    X(NSS_ShutdownContext)       \
    X(PK11_CheckUserPassword)    \
    X(PK11_FindKeyByAnyCert)     \
    X(PK11_FreeSlot)             \
    X(PK11_GetInternalKeySlot)   \
    X(PK11_IsLoggedIn)           \
    X(PK11_ListCerts)            \
    X(PK11_Logout)               \
    X(PK11_NeedLogin)            \
    X(PK11_ReferenceSlot)        \
    X(PK11_Sign)                 \
    X(PK11_SignatureLen)         \
    X(SECKEY_DestroyPrivateKey)  \
    X(PR_ErrorToName)            \
    X(PR_GetError)

struct NssFunctions {
#define QS_NSS_DECLARE(name) decltype(&::name) name;
    QS_NSS_FUNCTIONS(QS_NSS_DECLARE)
#undef QS_NSS_DECLARE
};

// Loads NSS on the first call; fails, saying why, when it is not installed or
// lacks a function.
base::Result<void> LoadNss();

// NSS's functions, once LoadNss has succeeded (everything that holds an NSS
// object was made after it did).
const NssFunctions& Nss();

}  // namespace certstore
