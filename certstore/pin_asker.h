#pragma once
// Asking a person for a PIN or password. The store never does it itself: the
// program installs an asker at start (the broker: a desktop password dialog;
// tests: a recorder), as p11-kit leaves its PIN callback to the application.
// Without one, no PIN is asked for and only a PIN file can give one
// (pin_entry.h).

#include <memory>
#include <string>

#include "base/result.h"
#include "certstore/secret_text.h"

namespace certstore {

// What the person is told about the PIN asked for.
struct PinQuestion {
    std::string holder;       // what needs it, e.g. "the token “My Card”"
    std::string secret_word;  // "PIN" or "password"
    std::string warning;      // e.g. "last try: a wrong PIN locks the token"; may be empty
};

// Why an asker gives no PIN.
struct PinNotGiven {
    enum class Kind {
        kCancelled,  // the person cancelled: nothing more is said
        kCannotAsk,  // there is no way to ask here, e.g. "there is no graphical session to ask for it"
        kFailed,     // asking failed, e.g. "the PIN typed is longer than 256 characters"
    };
    Kind kind = Kind::kCancelled;
    std::string reason;  // for kCannotAsk and kFailed: a clause that completes the sentence the store makes of it
};

class PinAsker {
public:
    virtual ~PinAsker() = default;
    // Asks for the PIN and waits for the answer: what the person typed,
    // without a line end.
    virtual base::Result<SecretText, PinNotGiven> Ask(const PinQuestion& question) = 0;
};

// Makes `asker` the one that the store asks through (null: none) and returns
// the one it replaces.
std::shared_ptr<PinAsker> SetPinAsker(std::shared_ptr<PinAsker> asker);

// The asker installed now; null when there is none.
std::shared_ptr<PinAsker> CurrentPinAsker();

}  // namespace certstore
