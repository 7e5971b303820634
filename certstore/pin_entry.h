#pragma once
// Where the PIN (or password) for a signature comes from, asked only when a
// signature is made: the file that the settings name for scripts, else the
// PinAsker that the program installed, else nowhere, and the message says
// how to give a file.

#include <string>

#include "base/result.h"
#include "certstore/cert_store.h"
#include "certstore/pin_asker.h"
#include "certstore/secret_text.h"

namespace certstore {

// The file that scripts give the PIN in, and how to give one.
struct PinFile {
    std::string path;  // empty when none is given
    std::string hint;  // e.g. "add ?pin-source=file:/path to QUILLSTROKE_PKCS11"
};

// The PIN for `question`, from `file` when one is given, else asked for. An
// empty answer is never tried (it could only cost a try): it counts as
// cancelled. When there is none, the refusal that the signature ends with:
// kCancelled (nothing more is said) or kNoPin, whose message tells the
// person what went wrong and how to give a PIN.
base::Result<SecretText, SignRefusal> ObtainPin(const PinQuestion& question, const PinFile& file);

}  // namespace certstore
