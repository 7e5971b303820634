#pragma once
// The functions of p11-kit that the PKCS #11 source calls (module loading and
// URI matching), loaded from libp11-kit when the source is first opened
// rather than linked, so that the broker starts without loading p11-kit and
// a user who turned the source off never loads it at all.

#include "base/result.h"

#include <p11-kit/p11-kit.h>
#include <p11-kit/uri.h>

namespace certstore {

#define QS_P11KIT_FUNCTIONS(X)                   \
    X(p11_kit_message)                           \
    X(p11_kit_module_finalize)                   \
    X(p11_kit_module_get_filename)               \
    X(p11_kit_module_get_name)                   \
    X(p11_kit_module_initialize)                 \
    X(p11_kit_module_load)                       \
    X(p11_kit_module_release)                    \
    X(p11_kit_modules_finalize_and_release)      \
    X(p11_kit_modules_load_and_initialize)       \
    X(p11_kit_strerror)                          \
    X(p11_kit_uri_any_unrecognized)              \
    X(p11_kit_uri_free)                          \
    X(p11_kit_uri_get_module_name)               \
    X(p11_kit_uri_get_module_path)               \
    X(p11_kit_uri_get_pin_source)                \
    X(p11_kit_uri_get_pin_value)                 \
    X(p11_kit_uri_get_slot_id)                   \
    X(p11_kit_uri_match_attributes)              \
    X(p11_kit_uri_match_module_info)             \
    X(p11_kit_uri_match_slot_info)               \
    X(p11_kit_uri_match_token_info)              \
    X(p11_kit_uri_message)                       \
    X(p11_kit_uri_new)                           \
    X(p11_kit_uri_parse)

struct P11KitFunctions {
#define QS_P11KIT_DECLARE(name) decltype(&::name) name;
    QS_P11KIT_FUNCTIONS(QS_P11KIT_DECLARE)
#undef QS_P11KIT_DECLARE
};

// Loads p11-kit on the first call; fails, saying why, when it is not
// installed or lacks a function.
base::Result<void> LoadP11Kit();

// p11-kit's functions, once LoadP11Kit has succeeded (every URI and module
// list was made after it did).
const P11KitFunctions& P11Kit();

}  // namespace certstore
