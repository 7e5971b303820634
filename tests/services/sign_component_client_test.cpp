/*
 * Drives SignComponentPtr against a test component steered by a shared script, and checks both
 * what the caller gets back and what the script recorded. The fixture initialises the thread,
 * registers the component under a test class id and, once a test body has ended, checks that no
 * component object is still alive. A test sets the script, creates the pointer and calls through
 * it; failures come back as a result code from creation and as a ComponentError from most methods.
 * The tests at the end need no component: they cover text conversion in both directions and
 * settings overridden through environment variables.
 */
#include <gtest/gtest.h>

#include "base/trace.h"
#include "component/error_info.h"
#include "component/settings.h"
#include "services/component_error.h"
#include "services/narrow_text.h"
#include "services/sign_component_ptr.h"
#include "tests/support/env_override.h"
#include "tests/support/recorders.h"
#include "tests/support/test_component.h"

namespace {

using namespace component;
using qs_test::ErrorInfoSupport;
using qs_test::MethodOutcome;
using qs_test::SignMethod;

// The settings test spells this same id in lower case and without braces, so a change here must be
// made there too.
constexpr Guid kTestClass = GuidLiteral("{5D1C2B3A-0F4E-4A6B-8C7D-9E0F1A2B3C4D}");

class SignComponentClientTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, because creating a component needs an
    // initialised thread.
    void SetUp() override { ASSERT_TRUE(Succeeded(CoInitialize(nullptr))); }
    // Runs after the locals of the test body are destroyed, so a SignComponentPtr declared there
    // has already let go of its object. A count above zero therefore means a reference outlived
    // its owner.
    void TearDown() override {
        CoUninitialize();
        EXPECT_EQ(qs_test::LiveTestComponents(), 0) << "a reference was not released";
    }

    // Creates `esign` from the test component; fails the test when it cannot.
    void Create(SignComponentPtr& esign) { ASSERT_EQ(esign.CreateInstance(kTestClass), S_OK); }

    // Shared with the registered component. Tests reset it by assigning through the pointer,
    // because replacing the pointer itself would leave the component with the old script.
    std::shared_ptr<qs_test::TestComponentScript> script_ =
        std::make_shared<qs_test::TestComponentScript>();
    // Declared after script_ because its initialiser uses it.
    ComponentRegistration registration_ = qs_test::RegisterTestComponent(kTestClass, script_);
};

// Runs `call` and gives the component error it raised.
template <class Call>
std::optional<ComponentError> RaisedBy(Call call) {
    // Other exception types pass through and fail the test, so a result of nullopt means that the
    // call returned normally.
    try {
        call();
    } catch (const ComponentError& error) {
        return error;
    }
    return std::nullopt;
}

// Walks through a whole signing session in which the component succeeds at every step.
TEST_F(SignComponentClientTest, CallsReachTheComponentAndTextsAreHandedOverUncopied) {
    script_->sign_time = 1234567890;
    SignComponentPtr esign;
    Create(esign);
    ASSERT_TRUE(esign);

    ComText identifier = FromNarrowText("996F3DD05ECCA51CBD24C95047501452");
    esign.SetCallerIdentifier(identifier.Get());
    EXPECT_EQ(script_->caller_identifier, u"996F3DD05ECCA51CBD24C95047501452");
    EXPECT_EQ(esign.StartSign(), S_OK);

    ComText signData = esign.GetSignData();
    EXPECT_EQ(signData.View(), u"Test sign data");
    // Compares the pointers, not the characters: a copy would pass the check on the text above but
    // fail here.
    EXPECT_EQ(signData.Get(), script_->last_sign_data);

    ComText signer, location, remarks;
    std::int64_t tmSign = 0;
    EXPECT_EQ(esign.GetSignInfo(signer, location, remarks, tmSign), S_OK);
    EXPECT_EQ(signer.View(), u"Test Signer");
    EXPECT_EQ(location.View(), u"Test Location");
    EXPECT_EQ(remarks.View(), u"Test Remarks");
    EXPECT_EQ(tmSign, 1234567890);

    // The six outputs come back as 1 to 6, all different, so two swapped arguments would show.
    std::int32_t values[6] = {};
    EXPECT_EQ(esign.GetSignAppearance(values[0], values[1], values[2], values[3], values[4], values[5]), S_OK);
    EXPECT_EQ(std::vector<std::int32_t>(values, values + 6), std::vector<std::int32_t>({1, 2, 3, 4, 5, 6}));

    ComText thumbprint = esign.GetThumbprint();
    EXPECT_EQ(thumbprint.Get(), script_->last_thumbprint);
    EXPECT_EQ(thumbprint.View(), u"0123456789ABCDEF0123456789ABCDEF01234567");

    // The exact list proves that each wrapper reached its own method once, in the order called.
    EXPECT_EQ(script_->calls, (std::vector<std::string>{"SetCallerIdentifier", "StartSign", "GetSignData",
                                                         "GetSignInfo", "GetSignAppearance", "GetThumbprint"}));
    // An explicit release must destroy the object at once, while esign is still in scope.
    esign.Release();
    EXPECT_FALSE(esign);
    EXPECT_EQ(qs_test::LiveTestComponents(), 0);
}

TEST_F(SignComponentClientTest, CreationFailuresLeaveThePointerEmptyAndReleaseTheObject) {
    qs_test::TempFolder empty_registrations;
    // Points the variable at an empty folder, so that the unregistered id finds no entry there.
    qs_test::EnvOverride components("QUILLSTROKE_COMPONENTS", empty_registrations.Path().string());
    const struct {
        const char* what;
        void (*script)(qs_test::TestComponentScript&);
        Guid clsid;
        HRESULT expected;
    } cases[] = {
        {"factory fails", [](auto& s) { s.create_result = E_OUTOFMEMORY; }, kTestClass, E_OUTOFMEMORY},
        {"run fails", [](auto& s) { s.run_result = E_ACCESSDENIED; }, kTestClass, E_ACCESSDENIED},
        {"no ISignComponent2", [](auto& s) { s.offers_sign_component2 = false; }, kTestClass, E_NOINTERFACE},
        {"class not registered", [](auto&) {}, GuidLiteral("{5D1C2B3A-0F4E-4A6B-8C7D-9E0F1A2B3CFF}"),
         REGDB_E_CLASSNOTREG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *script_ = {};
        SignComponentPtr esign;
        // The script must still be in its default state here, since this first creation has to
        // succeed. The fault is set afterwards and hits the second creation.
        Create(esign);  // something held before, released by the failing creation
        c.script(*script_);
        // In the last case the script is unchanged; the id alone causes the failure, as it ends in
        // FF where the registered one ends in 4D.
        EXPECT_EQ(esign.CreateInstance(c.clsid), c.expected);
        EXPECT_FALSE(esign);
        // Covers two objects: the one held before, and one that was created but then failed to run
        // or lacked the second interface.
        EXPECT_EQ(qs_test::LiveTestComponents(), 0);
    }
}

TEST_F(SignComponentClientTest, CreationOnAThreadWithoutInitialisationFails) {
    CoUninitialize();
    SignComponentPtr esign;
    EXPECT_EQ(esign.CreateInstance(kTestClass), CO_E_NOTINITIALIZED);
    EXPECT_FALSE(esign);
    // Restores the initialisation that SetUp made, so that CoUninitialize in TearDown has its
    // counterpart.
    ASSERT_TRUE(Succeeded(CoInitialize(nullptr)));
}

TEST_F(SignComponentClientTest, EveryCallThroughAnEmptyPointerRaisesEPointerAndReachesNothing) {
    // Leaves the pointer empty by way of a failed creation instead of a pointer that was never
    // used.
    script_->offers_sign_component2 = false;
    SignComponentPtr esign;
    ASSERT_EQ(esign.CreateInstance(kTestClass), E_NOINTERFACE);
    ComText text, a, b, c;
    std::int64_t time = 0;
    std::int32_t v = 0;
    const std::vector<std::function<void()>> calls = {
        [&] { esign.SetCallerIdentifier(nullptr); },
        [&] { esign.StartSign(); },
        [&] { esign.GetSignData(); },
        [&] { esign.GetSignInfo(a, b, c, time); },
        [&] { esign.GetSignAppearance(v, v, v, v, v, v); },
        [&] { esign.GetThumbprint(); },
    };
    for (const auto& call : calls) {
        const auto error = RaisedBy(call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Error(), E_POINTER);
        // With no component to ask, the error carries the bare code.
        EXPECT_EQ(error->ErrorInfo(), nullptr);
    }
    EXPECT_TRUE(script_->calls.empty());
}

// This setter is the exception among the wrappers: a failing result is dropped, although the call
// does reach the component.
TEST_F(SignComponentClientTest, SetCallerIdentifierFailureRaisesNothing) {
    script_->outcomes[SignMethod::SetCallerIdentifier] = {E_FAIL, u"not accepted", false};
    SignComponentPtr esign;
    Create(esign);
    ComText identifier = FromNarrowText("00000000000000000000000000000000");
    EXPECT_NO_THROW(esign.SetCallerIdentifier(identifier.Get()));
    EXPECT_EQ(script_->calls, std::vector<std::string>{"SetCallerIdentifier"});
}

// GetThumbprint belongs to the second interface and the other four methods to the first. The error
// support query must name the interface that declares the failing method.
TEST_F(SignComponentClientTest, FailingMethodsRaiseTheirResultWithTheDeclaringInterfacesErrorInfo) {
    ComText a, b, c;
    std::int64_t time = 0;
    std::int32_t v = 0;
    const struct {
        SignMethod method;
        std::function<void(SignComponentPtr&)> call;
        Guid declaring;
    } cases[] = {
        {SignMethod::StartSign, [](auto& e) { e.StartSign(); }, settings::IidSignComponent()},
        {SignMethod::GetSignData, [](auto& e) { e.GetSignData(); }, settings::IidSignComponent()},
        {SignMethod::GetSignInfo, [&](auto& e) { e.GetSignInfo(a, b, c, time); }, settings::IidSignComponent()},
        {SignMethod::GetSignAppearance, [&](auto& e) { e.GetSignAppearance(v, v, v, v, v, v); },
         settings::IidSignComponent()},
        {SignMethod::GetThumbprint, [](auto& e) { e.GetThumbprint(); }, settings::IidSignComponent2()},
    };
    // ERROR_CANCELLED is 1223, or 0x4C7, and the macro puts it under 0x80070000. That gives the
    // 0x800704C7 expected in the message below.
    const HRESULT cancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.method));
        *script_ = {};
        script_->outcomes[c.method] = {cancelled, u"The user cancelled.", false};
        SignComponentPtr esign;
        Create(esign);
        const auto error = RaisedBy([&] { c.call(esign); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Error(), cancelled);
        ASSERT_NE(error->ErrorInfo(), nullptr);
        EXPECT_EQ(error->Description(), u"The user cancelled.");
        EXPECT_EQ(std::string(error->what()), "component error 0x800704C7: The user cancelled.");
        // One query, and for the declaring interface: a second query or the wrong id would change
        // this list.
        EXPECT_EQ(script_->error_info_queries, std::vector<Guid>{c.declaring});
    }
}

// Error text may be left on the thread by a component that does not vouch for it. The client must
// then ignore the text and raise the result code alone.
TEST_F(SignComponentClientTest, WithoutConfirmedErrorSupportTheErrorHasNoInfo) {
    for (ErrorInfoSupport support : {ErrorInfoSupport::kNotOffered, ErrorInfoSupport::kDenies}) {
        *script_ = {};
        script_->error_info = support;
        script_->outcomes[SignMethod::GetSignData] = {E_FAIL, u"left on the thread", false};
        SignComponentPtr esign;
        Create(esign);
        const auto error = RaisedBy([&] { esign.GetSignData(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->Error(), E_FAIL);
        EXPECT_EQ(error->ErrorInfo(), nullptr);
        EXPECT_EQ(std::string(error->what()), "component error 0x80004005");
        // Clears whatever text this round left on the thread, so that the next round starts
        // without it.
        SetErrorInfo(0, nullptr);
    }
}

// S_FALSE is a success code, so it is returned and not raised. The outcome with its third field
// set makes the component throw, and that exception must arrive unchanged.
TEST_F(SignComponentClientTest, SuccessResultsOtherThanOkPassThroughAndExceptionsPropagate) {
    script_->outcomes[SignMethod::StartSign] = {S_FALSE, std::nullopt, false};
    script_->outcomes[SignMethod::GetThumbprint] = {S_OK, std::nullopt, true};
    SignComponentPtr esign;
    Create(esign);
    EXPECT_EQ(esign.StartSign(), S_FALSE);
    EXPECT_THROW(esign.GetThumbprint(), std::runtime_error);
}

TEST(NarrowTextTest, ToNarrowTextStopsAtTheFirstZeroUnitAndNeverFailsOnContent) {
    EXPECT_EQ(ToNarrowText(nullptr), std::nullopt);
    const char16_t with_zero[] = {u'a', u'b', 0, u'c', 0};
    // The explicit length of 4 keeps the zero inside the string: a, b, zero, c. Conversion stops
    // at index 2 and gives "ab".
    ComText text = ComText::Attach(SysAllocStringLen(with_zero, 4));
    EXPECT_EQ(ToNarrowText(text.Get()), "ab");
    EXPECT_EQ(ToNarrowText(u""), "");
    EXPECT_EQ(ToNarrowText(u"Zoë ✓"), "Zo\xC3\xAB \xE2\x9C\x93");
    const char16_t lone_surrogate[] = {u'x', 0xD800, 0};
    // An unpaired surrogate has no UTF-8 form, so it becomes U+FFFD, which is the three bytes EF
    // BF BD.
    EXPECT_EQ(ToNarrowText(lone_surrogate), "x\xEF\xBF\xBD");
}

// A null pointer gives a null text, while "" gives an allocated text of length 0.
TEST(NarrowTextTest, FromNarrowTextKeepsNullAndEmptyApart) {
    EXPECT_TRUE(FromNarrowText(nullptr).IsNull());
    ComText empty = FromNarrowText("");
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_EQ(FromNarrowText("Zo\xC3\xAB").View(), u"Zoë");
    // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, so the conversion still
    // succeeds.
    EXPECT_EQ(FromNarrowText("bad \xFF").View(), u"bad \xFFFD");
}

TEST(SettingsTest, OverridesAreUsedWhenWellFormedElseTheDefaultWithATrace) {
    // Expects the default, so it holds as long as the surrounding environment does not name
    // another class id.
    EXPECT_EQ(settings::ComponentClassId(), *ParseGuid(settings::kDefaultComponentClsid));
    {
        qs_test::EnvOverride clsid("QUILLSTROKE_COMPONENT_CLSID", "5d1c2b3a-0f4e-4a6b-8c7d-9e0f1a2b3c4d");
        EXPECT_EQ(settings::ComponentClassId(), kTestClass);
    }
    {
        qs_test::EnvOverride iid("QUILLSTROKE_IID_SIGNCOMPONENT2", "{not-a-guid}");
        qs_test::ScopedTraceRecorder trace;
        // A malformed id falls back to the default and leaves one trace line naming the variable.
        EXPECT_EQ(settings::IidSignComponent2(), *ParseGuid(settings::kDefaultIidSignComponent2));
        ASSERT_EQ(trace.Lines().size(), 1u);
        EXPECT_NE(trace.Lines()[0].find("QUILLSTROKE_IID_SIGNCOMPONENT2"), std::string::npos);
    }
    // Each value breaks one rule: lower-case letters, 31 digits instead of 32, a trailing space,
    // and a G that is not a hex digit.
    for (const char* bad : {"996f3dd05ecca51cbd24c95047501452", "996F3DD05ECCA51CBD24C9504750145",
                            "996F3DD05ECCA51CBD24C95047501452 ", "G96F3DD05ECCA51CBD24C95047501452"}) {
        qs_test::EnvOverride caller("QUILLSTROKE_CALLER_ID", bad);
        EXPECT_EQ(settings::CallerIdentifier(), settings::kDefaultCallerIdentifier) << bad;
    }
    qs_test::EnvOverride caller("QUILLSTROKE_CALLER_ID", "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(settings::CallerIdentifier(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_TRUE(settings::IsCallerIdentifier(settings::kDefaultCallerIdentifier));
}

}  // namespace
