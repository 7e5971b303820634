#pragma once
// A graphical session for the programs a test starts, with a stand-in for
// zenity that records every dialog: DISPLAY is set and a folder holding the
// stand-in comes first on PATH for as long as the recorder lives. The
// stand-in answers a certificate list with Cancel and every other dialog
// with OK. With a real zenity to hand on to, each dialog is recorded and
// then shown for real (on the display the test gives).

#include <memory>
#include <string>
#include <vector>

#include "tests/support/env_override.h"

namespace qs_test {

class DialogRecorder {
public:
    // `display`: the value of DISPLAY; `real_zenity`: the program to run
    // after recording, empty for none.
    explicit DialogRecorder(const std::string& display = ":99", const std::string& real_zenity = "");

    // The dialogs shown so far, each as its arguments (argv[1] on); `kind`
    // ("--error", "--list", ...) keeps those of one kind.
    std::vector<std::vector<std::string>> Dialogs(const std::string& kind = "") const;

    // The text of each message box shown so far (--error, --warning,
    // --info): the value of its --text= argument.
    std::vector<std::string> MessageTexts() const;

private:
    TempFolder folder_;
    std::vector<std::unique_ptr<EnvOverride>> env_;
};

}  // namespace qs_test
