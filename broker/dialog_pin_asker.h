#pragma once
// How the broker asks the person for a PIN or password: a desktop password
// dialog (zenity) when a graphical session exists at the time of asking,
// else not at all, saying so (the store then tells the person how to give a
// PIN file instead). Installed at start (InstallDialogPinAsker).

#include "certstore/pin_asker.h"

namespace broker {

class DialogPinAsker final : public certstore::PinAsker {
public:
    base::Result<certstore::SecretText, certstore::PinNotGiven> Ask(const certstore::PinQuestion& question) override;
};

// Makes a DialogPinAsker the store's PinAsker.
void InstallDialogPinAsker();

}  // namespace broker
