#pragma once
// Where the PIN (or password) for a signature comes from, asked only when a
// signature is made: the file that the settings name for scripts, else a
// desktop password dialog when a graphical session exists, else nothing and a
// message that says how to give one.

#include <string>

#include "certstore/secret_text.h"

namespace certstore {

struct PinQuestion {
    std::string holder;       // what needs it, e.g. "the token “My Card”"
    std::string secret_word;  // "PIN" or "password"
    std::string file;         // the file given for scripts; empty when none is
    std::string file_hint;    // how to give such a file, e.g. "add ?pin-source=file:/path to QUILLSTROKE_PKCS11"
    std::string warning;      // shown in the dialog, e.g. "last try before the token locks"; may be empty
};

enum class PinOutcome {
    kGiven,        // `pin` holds it
    kCancelled,    // the user cancelled the dialog (or gave nothing): no signature, nothing more to say
    kUnavailable,  // no PIN could be had; `problem` is a whole message for the user
};

PinOutcome ObtainPin(const PinQuestion& question, SecretText& pin, std::string& problem);

}  // namespace certstore
