/*
 * Obtains the secret for one signature and turns each way of not getting it into a SignRefusal. A
 * configured file is decisive: if it cannot be read, ObtainPin refuses and does not fall back to
 * the installed asker.
 */
#include "certstore/pin_entry.h"

#include "certstore/pin_file.h"

namespace certstore {
namespace {

using Reason = SignRefusal::Reason;

// Starts with the full stop because it is appended to an unfinished sentence.
constexpr char kNothingSigned[] = ". Nothing was signed.";

// Why no PIN could be asked for, as the person reads it.
std::string CannotAsk(const PinQuestion& question, const PinFile& file, const std::string& reason) {
    return "Signing with " + question.holder + " needs its " + question.secret_word + ", and " + reason +
           ". For scripts, put it in a file of your own (mode 0600) and " + file.hint + kNothingSigned;
}

}  // namespace

base::Result<SecretText, SignRefusal> ObtainPin(const PinQuestion& question, const PinFile& file) {
    if (!file.path.empty()) {
        base::Result<SecretText> pin = ReadPinFile(file.path);
        if (pin) return std::move(*pin);
        return Refuse(Reason::kNoPin, "The " + question.secret_word + " for " + question.holder +
                                          " cannot be read: " + pin.error().text + kNothingSigned);
    }
    // The local shared pointer keeps the asker alive while Ask waits, even if another one is
    // installed meanwhile.
    const std::shared_ptr<PinAsker> asker = CurrentPinAsker();
    if (!asker) return Refuse(Reason::kNoPin, CannotAsk(question, file, "this program has no way to ask for it"));
    base::Result<SecretText, PinNotGiven> pin = asker->Ask(question);
    if (pin) {
        // No message goes with it, as for a cancelled question.
        if (pin->Empty()) return Refuse(Reason::kCancelled);
        return std::move(*pin);
    }
    switch (pin.error().kind) {
        case PinNotGiven::Kind::kCancelled:
            return Refuse(Reason::kCancelled);
        case PinNotGiven::Kind::kCannotAsk:
            return Refuse(Reason::kNoPin, CannotAsk(question, file, pin.error().reason));
        // Leaves the switch for the refusal below, which gives the asker's reason without the hint
        // about a file.
        case PinNotGiven::Kind::kFailed:
            break;
    }
    return Refuse(Reason::kNoPin, "The " + question.secret_word + " for " + question.holder +
                                      " could not be asked for: " + pin.error().reason + kNothingSigned);
}

}  // namespace certstore
