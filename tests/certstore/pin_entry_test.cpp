// Where the PIN for a signature comes from: a script's file before anything
// else, else the PinAsker that the program installed, whose answers become
// the signature's refusals in words that say how to give a PIN file.
#include "certstore/pin_entry.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/cert_fixtures.h"
#include "tests/support/env_override.h"
#include "tests/support/recording_pin_asker.h"

namespace {

using certstore::PinNotGiven;
using Reason = certstore::SignRefusal::Reason;
using qs_test::PinAnswer;
using testing::HasSubstr;

// Checks which source certstore::ObtainPin takes a PIN from and how each failure is worded. The
// first test gives it a PIN file while an asker stands ready, so both the value returned and the
// asker's record show which source was used. The second gives an empty path and runs one table
// over answers, refusals and a missing asker. Both pass the same question and hint, whose words
// reappear in the expected messages, so changing either constant means changing those texts too.
const certstore::PinQuestion kQuestion{"the token “Card”", "PIN", "last try"};
constexpr char kHint[] = "add ?pin-source=file:/path to QUILLSTROKE_PKCS11";

PinAnswer NotGiven(PinNotGiven::Kind kind, const char* reason) { return base::FailWith(PinNotGiven{kind, reason}); }

TEST(ObtainPin, AFileGivenIsReadAndNobodyIsAsked) {
    const qs_test::TempFolder folder;
    const std::string good = (folder.Path() / "pin").string();
    const std::string exposed = (folder.Path() / "exposed").string();
    qs_test::WriteTextFile(good, "2468\n");
    // Same content as the good file, so the refusal below comes from the mode: 0644 lets group and
    // others read it.
    qs_test::WriteTextFile(exposed, "2468\n", 0644);
    // The asker's answer differs from the file's 2468, so a PIN taken from the wrong source would
    // show.
    const qs_test::ScopedPinAsker asker({std::string("1357")});

    const auto pin = certstore::ObtainPin(kQuestion, {good, kHint});
    ASSERT_TRUE(pin) << pin.error().message;
    EXPECT_EQ(pin->View(), "2468");

    const auto refused = certstore::ObtainPin(kQuestion, {exposed, kHint});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, Reason::kNoPin);
    EXPECT_THAT(refused.error().message, testing::StartsWith("The PIN for the token “Card” cannot be read: the file " +
                                                             exposed + " has permissions 0644"));
    EXPECT_THAT(refused.error().message, testing::EndsWith(". Nothing was signed."));
    // Covers both calls above: a file that is refused does not fall back to asking either.
    EXPECT_TRUE(asker.Questions().empty());
}

TEST(ObtainPin, TheAnswerIsThePinOrTheRefusalThatSaysHowToGiveOne) {
    struct Case {
        const char* name;
        std::optional<PinAnswer> answer;  // nullopt: no asker is installed
        // Because empty marks a refusal, the table cannot expect an empty PIN to succeed; the
        // "nothing typed" case is expected to end like a cancel, with kCancelled and no message.
        std::string pin;                  // empty: a refusal
        Reason reason = Reason::kCancelled;
        std::string message;
    };
    const Case cases[] = {
        {"typed", std::string("1234"), "1234", Reason::kCancelled, ""},
        {"nothing typed", std::string(), "", Reason::kCancelled, ""},
        {"cancelled", qs_test::PinCancelled(), "", Reason::kCancelled, ""},
        {"no way to ask", NotGiven(PinNotGiven::Kind::kCannotAsk, "there is no graphical session to ask for it"), "",
         Reason::kNoPin,
         "Signing with the token “Card” needs its PIN, and there is no graphical session to ask for it. For scripts, "
         "put it in a file of your own (mode 0600) and add ?pin-source=file:/path to QUILLSTROKE_PKCS11. Nothing was "
         "signed."},
        {"asking failed", NotGiven(PinNotGiven::Kind::kFailed, "zenity ended with status 5"), "", Reason::kNoPin,
         "The PIN for the token “Card” could not be asked for: zenity ended with status 5. Nothing was signed."},
        {"no asker", std::nullopt, "", Reason::kNoPin,
         "Signing with the token “Card” needs its PIN, and this program has no way to ask for it. For scripts, put it "
         "in a file of your own (mode 0600) and add ?pin-source=file:/path to QUILLSTROKE_PKCS11. Nothing was "
         "signed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<qs_test::ScopedPinAsker> asker;
        // Both optionals live outside the branches so that whichever is filled stays in force
        // through ObtainPin and ends with the iteration. Exactly one is filled per case.
        std::optional<qs_test::ScopedOverride<std::shared_ptr<certstore::PinAsker>, certstore::SetPinAsker>> none;
        if (c.answer) {
            asker.emplace(std::vector<PinAnswer>{*c.answer});
        } else {
            // Installs a null asker explicitly, so the case does not depend on what was installed
            // before.
            none.emplace(nullptr);
        }
        const auto pin = certstore::ObtainPin(kQuestion, {"", kHint});
        if (!c.pin.empty()) {
            ASSERT_TRUE(pin) << pin.error().message;
            EXPECT_EQ(pin->View(), c.pin);
        } else {
            ASSERT_FALSE(pin);
            EXPECT_EQ(pin.error().reason, c.reason);
            // Compared whole, not by substring, so a cancel must leave the message empty and the
            // hint must sit in its exact place.
            EXPECT_EQ(pin.error().message, c.message);
        }
        if (!asker) continue;
        const std::vector<certstore::PinQuestion> asked = asker->Questions();
        // An ASSERT, since the lines below index the first element.
        ASSERT_EQ(asked.size(), 1u) << "asked once";
        EXPECT_EQ(asked[0].holder, kQuestion.holder);
        EXPECT_EQ(asked[0].secret_word, kQuestion.secret_word);
        EXPECT_EQ(asked[0].warning, kQuestion.warning);
    }
}

}  // namespace
