// The SignData service through the receive loop and the real registry, with
// the in-process test component registered under the broker's class id and a
// store of real certificates.
#include "services/signdata_svc.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/trace.h"
#include "component/com_runtime.h"
#include "component/settings.h"
#include "tests/services/service_fixture.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/env_override.h"
#include "tests/support/recorders.h"
#include "tests/support/test_component.h"

namespace {

using ipc::Value;
using qs_test::IpcReply;
using qs_test::BlobText;
using qs_test::SelectedThumbprintBytes;
using qs_test::SetSelectedThumbprint;
using qs_test::MethodOutcome;
using qs_test::SignMethod;
using qs_test::TestComponentScript;
using Lines = std::vector<std::string>;
using Fields = std::vector<std::string>;

// A valid RSA certificate (whose signature size never varies) and an expired
// one, made once for the suite.
struct SuiteCerts {
    // Members are initialised in the order they are declared, so the store has to come first: the
    // next two lines already add certificates to it. The strings it returns are the thumbprints
    // the tests hand to the component and expect back.
    qs_test::TempStore store;
    std::string valid = store.AddCertificate("a-valid.pem", qs_test::ValidCert());
    std::string expired = store.AddCertificate("b-expired.pem", qs_test::ExpiredCert(storetool::KeyKind::kEc));
    // Stays 0 until SetUpTestSuite has measured it with a real signature.
    std::uint32_t valid_size = 0;  // of a signature made with `valid`
};

// Local time is UTC while the object lives.
class UtcZone {
public:
    // The override is a member with its own initialiser, so TZ is already set when this body runs
    // and tzset reads it.
    UtcZone() { ::tzset(); }
    ~UtcZone() {
        // Members are destroyed after the destructor's body. Without this reset, the tzset below
        // would still read the overridden TZ, and the process would stay in UTC.
        tz_.reset();
        ::tzset();
    }
    UtcZone(const UtcZone&) = delete;
    UtcZone& operator=(const UtcZone&) = delete;

private:
    // An optional so that the destructor can end the override early; `std::in_place` builds it
    // where it lies, with nothing to copy or move.
    std::optional<qs_test::EnvOverride> tz_{std::in_place, "TZ", "UTC"};
};

// The reply text cut at each "~"; the text must end with one.
Fields SplitFields(const std::string& text) {
    // "a~b~" gives {"a", "b"}: the cuts are at 1 and 3, and the last start, 4, equals the size.
    // Two tildes in a row give an empty field, and an empty text gives no fields at all.
    Fields fields;
    std::string::size_type start = 0;
    for (auto end = text.find('~'); end != std::string::npos; end = text.find('~', start)) {
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // A missing last "~" becomes a marked extra field, not a silent loss: "a~b" gives {"a",
    // "<unterminated: b>"}, which fails a comparison and shows why.
    if (start != text.size()) fields.push_back("<unterminated: " + text.substr(start) + ">");
    return fields;
}

// The common start of the longer trace lists. kAllSteps below is built from it during static
// initialisation, which follows the order of definition within a file, so this must stay above.
const Lines kThroughStartSign = {"in OnMsg", "Before CreateInstance", "Before StartSign", "After StartSign"};

// Takes `head` by value, so the shared constants passed as the start of a list are not changed.
Lines Join(Lines head, const Lines& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Every trace line of a request that got its full reply, but for the reply
// text, which comes last.
const Lines kAllSteps = Join(kThroughStartSign, {"Before GetSignData", "Before GetSignInfo",
                                                 "Before GetSignAppearance", "Before GetThumbprint",
                                                 "Before SignDummyCert", "After SignDummyCert",
                                                 "Signature Data before return from Server"});

// Keeps the certificates for a whole suite and builds the rest anew for each test. GoogleTest
// counts the two parameterized fixtures derived from it as suites of their own, so SetUpTestSuite
// and TearDownTestSuite run again for them and refill the same `certs_`.
class SignDataTest : public qs_test::ServiceChannelTest {
protected:
    static void SetUpTestSuite() {
        certs_ = std::make_unique<SuiteCerts>();
        // Must be alive while SignDummyCert runs, since that looks the thumbprint up in the store
        // in use. It ends with this function; the tests then make their own override in
        // `use_store_`.
        auto use = certs_->store.UseAsMyStore();
        std::uint8_t invalid = 0;
        FoundOnToken found;
        // Called for the size alone, which it writes through its last argument; `found` and
        // `invalid` are dropped.
        cert_signing::SignDummyCert(certs_->valid.c_str(), found, invalid, certs_->valid_size);
    }
    static void TearDownTestSuite() { certs_.reset(); }

    void SetUp() override {
        ServiceChannelTest::SetUp();
        // If the measuring had failed, the expected size would be "0", the same text a reply
        // carries when no certificate matched, and the tests could not tell the two apart. A fatal
        // failure here keeps the test body from running.
        ASSERT_GT(certs_->valid_size, 0u);
        // Request checks that the thread is uninitialised afterwards; that says something about
        // the request only if it was so before.
        ASSERT_FALSE(component::IsComInitialized());
    }

    // Serves one SignData request and checks what every path must leave
    // behind: no component alive, the thread's initialisation undone.
    IpcReply Request(Value arg = Value(ipc::ByteBuffer{0, nullptr})) {
        // The checks below are EXPECTs, so the reply is returned even when one fails. They hold
        // for failing requests too: those are also answered with a kSignDataReply message, but one
        // without values.
        std::vector<Value> args;
        args.push_back(std::move(arg));
        IpcReply reply = Serve(ipc::kSignDataRequest, std::move(args));
        EXPECT_EQ(qs_test::LiveTestComponents(), 0) << "the component was not released";
        EXPECT_FALSE(component::IsComInitialized()) << "the thread's initialisation was not undone";
        EXPECT_EQ(reply.status, IpcReply::Status::kMessage);
        EXPECT_EQ(reply.msg_id, ipc::kSignDataReply);
        return reply;
    }

    // The fields of a full reply; checks the form of the whole text.
    Fields RequestFields() {
        const IpcReply reply = Request();
        EXPECT_EQ(reply.values.size(), 1u);
        const std::string text = BlobText(reply);
        EXPECT_EQ(text.back(), '~');
        // The text is a blob with its own length, so a terminating zero sent by mistake would show
        // up here as one more byte.
        EXPECT_EQ(text.find('\0'), std::string::npos) << "no zero byte is sent";
        return SplitFields(text);
    }

    // This and SignBlobSize read what the service keeps between requests, sent as fields 13 and 14
    // of a full reply. A failed request sends no fields, so the tests have to ask the service
    // itself.
    std::uint8_t CertTimeInvalid() { return SignDataSvc().CertTimeInvalid(); }
    std::uint32_t SignBlobSize() { return SignDataSvc().SignBlobSize(); }

    // Static, because it outlives the single tests; `use_store_` below dereferences it while the
    // fixture is being constructed, which is after SetUpTestSuite.
    static std::unique_ptr<SuiteCerts> certs_;

    UtcZone utc_;
    std::unique_ptr<qs_test::ScopedStoreOverride> use_store_ = certs_->store.UseAsMyStore();
    // Shared with the registered component, so a test can change the script after the registration
    // and between two requests. It must be declared before `registration_`, whose initialiser
    // reads it.
    std::shared_ptr<TestComponentScript> script_ = std::make_shared<TestComponentScript>();
    component::ComponentRegistration registration_ =
        qs_test::RegisterTestComponent(settings::ComponentClassId(), script_);
    qs_test::ScopedTraceRecorder trace_;
};

std::unique_ptr<SuiteCerts> SignDataTest::certs_;

// Time 0 in the form of ctime, whose closing newline is part of the field. The text holds only in
// UTC, hence `utc_` in the fixture: west of Greenwich the same instant still falls in 1969.
constexpr const char* kEpochText = "Thu Jan 01 00:00:00 1970\n";

TEST_F(SignDataTest, FullReplyCarriesTheFourteenFieldsAndTracesEveryStep) {
    script_->thumbprint = base::Utf8ToUtf16(certs_->valid);
    script_->remarks = u"REMARKS-NOT-SENT";
    // Six values go in and five come out: fields 5 to 8 are the first four, and field 9 is the
    // sixth, 16. The fifth is a conspicuous number so that the search below can show it appears
    // nowhere in the text.
    script_->appearance = {11, 12, 13, 14, 987654, 16};
    const IpcReply reply = Request();
    const std::string text = BlobText(reply);
    // Field 1 is the length of field 2 ("Test sign data" has 14 characters), and field 11 that of
    // the thumbprint in field 12. Field 13 is "0" for a certificate that is still valid, and field
    // 14 is the size of a signature made with it.
    EXPECT_EQ(SplitFields(text),
              (Fields{"14", "Test sign data", "Test Signer", "Test Location", "11", "12", "13", "14", "16", kEpochText,
                      "40", certs_->valid, "0", std::to_string(certs_->valid_size)}));
    EXPECT_EQ(text.find("REMARKS"), std::string::npos);
    EXPECT_EQ(text.find("987654"), std::string::npos);
    EXPECT_EQ(trace_.Lines(), Join(kAllSteps, {text}));
    EXPECT_EQ(script_->caller_identifier, base::Utf8ToUtf16(settings::CallerIdentifier()));
    // The order is part of what is checked: the identifier is set before StartSign, and the
    // getters follow it.
    EXPECT_EQ(script_->calls, (Lines{"SetCallerIdentifier", "StartSign", "GetSignData", "GetSignInfo",
                                     "GetSignAppearance", "GetThumbprint"}));
    // The buffer has 50 bytes: the 40 of the thumbprint and 10 zeros.
    EXPECT_EQ(SelectedThumbprintBytes(), certs_->valid + std::string(10, '\0'));
}

TEST_F(SignDataTest, NullAndLargeBlobArgumentsAreServedAlike) {
    // The script stays the same for both requests, so equal replies show that neither the size nor
    // the bytes of the argument reach the text.
    const std::string large(1024, 'x');
    const std::string from_null = BlobText(Request(Value(ipc::ByteBuffer{0, nullptr})));
    const std::string from_blob = BlobText(
        Request(Value(ipc::ByteBuffer{1024, reinterpret_cast<const std::uint8_t*>(large.data())})));
    EXPECT_EQ(from_null, from_blob);
}

// E_FAIL appears in the traces as 0x80004005. Without a description the notice says that the
// component failed "without saying why"; with one, it carries that text.
MethodOutcome Fails(std::optional<std::u16string> description = std::nullopt) {
    MethodOutcome outcome;
    outcome.result = component::E_FAIL;
    outcome.error_description = std::move(description);
    return outcome;
}

// One full reply, from the first request of a fresh service.
struct ReplyCase {
    // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
    // digits and underscores. The script and the fields are functions, not values, because the
    // cases are built before SetUpTestSuite has made the certificates whose thumbprints they need.
    const char* name;
    std::function<void(TestComponentScript&, const SuiteCerts&)> script;
    std::function<Fields(const SuiteCerts&)> fields;
};

// Fields are numbered from 1, as in the reply: {13, "1"} changes `base.at(12)`. A number outside
// the list, 0 included, makes `at` throw instead of writing elsewhere. `base` is a copy, so
// kDefaultFields stays as it is.
Fields WithFields(Fields base, std::initializer_list<std::pair<std::size_t, std::string>> changes) {
    for (const auto& [number, text] : changes) base.at(number - 1) = text;
    return base;
}

// The reply to the test component's defaults (a thumbprint that names no
// certificate of the store).
const Fields kDefaultFields = {"14", "Test sign data", "Test Signer", "Test Location", "1", "2", "3", "4", "6",
                               kEpochText, "40", "0123456789ABCDEF0123456789ABCDEF01234567", "0", "0"};

class SignDataReplyTest : public SignDataTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SignDataReplyTest, FieldsAreAsExpected) {
    // Has to run before the request, since the component takes its answers from this script while
    // it is being served.
    GetParam().script(*script_, *certs_);
    EXPECT_EQ(RequestFields(), GetParam().fields(*certs_));
}

// Each case changes the component's defaults in one respect and names the fields that differ for
// it. In SignTimeInUtc, 951782400 is 11016 whole days after the epoch, midnight on 29 February
// 2000; the added 3 h, 4 min and 5 s make the time of day easy to recognise.
INSTANTIATE_TEST_SUITE_P(
    Replies, SignDataReplyTest,
    ::testing::Values(
        ReplyCase{"MatchingCertificate",
                  [](TestComponentScript& s, const SuiteCerts& c) { s.thumbprint = base::Utf8ToUtf16(c.valid); },
                  [](const SuiteCerts& c) {
                      // The size can be compared exactly because it was measured with this same
                      // RSA certificate, whose signatures do not vary in length.
                      return WithFields(kDefaultFields, {{12, c.valid}, {14, std::to_string(c.valid_size)}});
                  }},
        ReplyCase{"NoMatchInANonEmptyStore", [](TestComponentScript&, const SuiteCerts&) {},
                  [](const SuiteCerts&) { return kDefaultFields; }},
        ReplyCase{"ExpiredCertificate",
                  [](TestComponentScript& s, const SuiteCerts& c) { s.thumbprint = base::Utf8ToUtf16(c.expired); },
                  [](const SuiteCerts& c) { return WithFields(kDefaultFields, {{12, c.expired}, {13, "1"}}); }},
        ReplyCase{"TildeInsideTheSignerNameIsSentUnchanged",
                  [](TestComponentScript& s, const SuiteCerts&) { s.signer_name = u"Doe~Jane"; },
                  [](const SuiteCerts&) {
                      // Nothing escapes the tilde, so the split yields 15 parts: "Doe" and "Jane"
                      // are the third and fourth, and the location moves to fifth place.
                      Fields fields = WithFields(kDefaultFields, {{3, "Doe"}});
                      fields.insert(fields.begin() + 3, "Jane");
                      return fields;
                  }},
        ReplyCase{"SignTimeInUtc",
                  [](TestComponentScript& s, const SuiteCerts&) { s.sign_time = 951782400 + 3 * 3600 + 4 * 60 + 5; },
                  [](const SuiteCerts&) { return WithFields(kDefaultFields, {{10, "Tue Feb 29 03:04:05 2000\n"}}); }},
        ReplyCase{"NegativeSignTimeGivesNoText", [](TestComponentScript& s, const SuiteCerts&) { s.sign_time = -1; },
                  [](const SuiteCerts&) { return WithFields(kDefaultFields, {{10, ""}}); }},
        ReplyCase{"TextsBeyondAsciiAreWhole",
                  [](TestComponentScript& s, const SuiteCerts&) {
                      s.sign_data = u"Grüße – 署名 \U0001F58A";
                      s.signer_name = u"Jérôme Ødegård";
                      s.location = u"Zürich";
                  },
                  [](const SuiteCerts&) {
                      // Field 1 counts UTF-16 units, not bytes or characters: 5 letters, a space,
                      // the dash, a space, 2 ideographs and a space make 11, and the pen's
                      // surrogate pair brings it to 13.
                      return WithFields(kDefaultFields, {{1, "13"},  // the pen is two units
                                                         {2, "Grüße – 署名 \U0001F58A"},
                                                         {3, "Jérôme Ødegård"},
                                                         {4, "Zürich"}});
                  }},
        // The thumbprint is cut to as many bytes as it has units, here inside
        // its last character, which the reply then carries as U+FFFD.
        ReplyCase{"ThumbprintCutInsideACharacter",
                  [](TestComponentScript& s, const SuiteCerts&) { s.thumbprint = u"AB\u00E9"; },
                  [](const SuiteCerts&) { return WithFields(kDefaultFields, {{11, "3"}, {12, "AB\uFFFD"}}); }},
        ReplyCase{"SignDataUpToItsFirstZeroUnit",
                  [](TestComponentScript& s, const SuiteCerts&) { s.sign_data = std::u16string(u"ab\0cd", 5); },
                  [](const SuiteCerts&) { return WithFields(kDefaultFields, {{1, "5"}, {2, "ab"}}); }},
        ReplyCase{"AbsentSignerNameAndLocation",
                  [](TestComponentScript& s, const SuiteCerts&) {
                      // An absent text is sent as an empty field, not left out, so the fields
                      // after it keep their numbers.
                      s.signer_name.reset();
                      s.location.reset();
                  },
                  [](const SuiteCerts&) { return WithFields(kDefaultFields, {{3, ""}, {4, ""}}); }},
        ReplyCase{"SignedAppearanceValues",
                  [](TestComponentScript& s, const SuiteCerts&) {
                      // The smallest int is written as a difference because 2147483648 does not
                      // fit an int, so negating that literal would not give an int either.
                      s.appearance = {-1, 0, 2147483647, -2147483647 - 1, -7, -99};
                  },
                  [](const SuiteCerts&) {
                      // The -7 in fifth place is missing here, as that value is not sent.
                      return WithFields(kDefaultFields,
                                        {{5, "-1"}, {6, "0"}, {7, "2147483647"}, {8, "-2147483648"}, {9, "-99"}});
                  }},
        ReplyCase{"SetCallerIdentifierFailureIsIgnored",
                  [](TestComponentScript& s, const SuiteCerts&) {
                      // A failing result from this method does not stop the request, whereas an
                      // exception from it does: see SetCallerIdentifierThrows among the failure
                      // cases.
                      s.outcomes[SignMethod::SetCallerIdentifier] = Fails();
                  },
                  [](const SuiteCerts&) { return kDefaultFields; }}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// A request that fails after an earlier one succeeded: what it traces and
// replies, what it tells the user, and that it leaves the thumbprint and both
// fields alone.
struct FailureCase {
    const char* name;
    std::function<void(TestComponentScript&)> script;
    // Ends with the last step the request reached, so it also shows that no later step was begun.
    Lines traces;     // the fixed step lines, in order
    bool full_reply;  // the reply is the full one (and its text the last line)
    // Both texts are matched as parts of a line. The defaults let the full-reply cases end after
    // `full_reply`; StartSignCancelled gives a reason but no notice, since a user who cancelled is
    // not told so.
    std::string reason = {};  // held by the one line that names the cause; none when empty
    std::string notice = {};  // held by the one notice shown; none when empty
};

// Lines that name a cause read "AREA: text", the area in lower case.
bool IsReasonLine(const std::string& line) {
    // The area runs up to the first ": ". In "signing component: StartSign failed" that is at 17,
    // and no character before it is outside the allowed set, so the line counts. Step lines such
    // as "Before StartSign" have no ": ", and a reply text begins with the digits of a length, so
    // neither is taken for a reason.
    const std::size_t colon = line.find(": ");
    return colon != std::string::npos && colon > 0 && line[0] >= 'a' && line[0] <= 'z' &&
           line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789 -#") >= colon;
}

// Sets no result code, so the cases that use it look for none in the reason.
MethodOutcome Throws() {
    MethodOutcome outcome;
    outcome.throws = true;
    return outcome;
}

MethodOutcome Cancelled() {
    MethodOutcome outcome;
    // ERROR_CANCELLED is 1223, or 0x4C7, which as an HRESULT reads 0x800704C7, the code the trace
    // is expected to show.
    outcome.result = component::HRESULT_FROM_WIN32(component::ERROR_CANCELLED);
    outcome.error_description = u"The choice of a certificate was cancelled; nothing was signed.";
    return outcome;
}

// For the cases in which no usable component is obtained: the trace stops before "Before
// StartSign".
const Lines kNoComponent = {"in OnMsg", "Before CreateInstance"};
// The catch line, with its trailing space, is expected for failures in StartSign and for an
// exception from SetCallerIdentifier. Failures in the later getters add no such line; their trace
// ends with the "Before" line of the getter.
const Lines kStartSignCaught = {"in OnMsg", "Before CreateInstance", "Before StartSign", "StartSign Catch !!!!!!! "};

class SignDataFailureTest : public SignDataTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SignDataFailureTest, TracesRepliesAndLeavesTheStateAlone) {
    const FailureCase& c = GetParam();
    script_->thumbprint = base::Utf8ToUtf16(certs_->valid);
    // The first request must succeed and leave a non-zero size behind. Otherwise "left alone" and
    // "reset to 0" would look the same at the end.
    ASSERT_EQ(Request().values.size(), 1u);
    ASSERT_EQ(SignBlobSize(), certs_->valid_size);

    // Had the request got as far as the thumbprint, it would have selected
    // the expired certificate.
    script_->thumbprint = base::Utf8ToUtf16(certs_->expired);
    // Runs after the expired thumbprint is set, so that the cases about null and very short
    // thumbprints can replace it.
    c.script(*script_);
    // Drops the lines of the first request. The notice recorder is likewise made only now, so both
    // hold what the second request caused.
    trace_.Clear();
    qs_test::ScopedNoticeRecorder notices;
    const IpcReply reply = Request();

    Lines fixed, reasons;
    // Sorts the lines into two lists but keeps their order within each, so `fixed` can be compared
    // as a whole while a reason is only searched for its text.
    for (const std::string& line : trace_.Lines()) (IsReasonLine(line) ? reasons : fixed).push_back(line);
    if (c.reason.empty()) {
        EXPECT_EQ(reasons, Lines{});
    } else {
        // Fatal, because the next line reads the first element.
        ASSERT_EQ(reasons.size(), 1u) << testing::PrintToString(trace_.Lines());
        EXPECT_NE(reasons[0].find(c.reason), std::string::npos) << reasons[0];
    }
    if (c.notice.empty()) {
        EXPECT_TRUE(notices.Notices().empty());
    } else {
        ASSERT_EQ(notices.Notices().size(), 1u) << "one failure, one notice";
        EXPECT_NE(notices.Notices()[0].text.find(c.notice), std::string::npos) << notices.Notices()[0].text;
        EXPECT_EQ(notices.Notices()[0].caption, "Quillstroke");
    }
    if (c.full_reply) {
        ASSERT_EQ(reply.values.size(), 1u);
        EXPECT_EQ(fixed, Join(c.traces, {BlobText(reply)}));
        const Fields fields = SplitFields(BlobText(reply));
        ASSERT_EQ(fields.size(), 14u);
        // A null thumbprint counts as length 0.
        const std::size_t length = script_->thumbprint ? script_->thumbprint->size() : 0;
        // Fields 11 to 14. For the thumbprint "A" these are "1", "", "0" and the old size: the
        // length is reported as given, but the text is left empty and no certificate is looked up.
        EXPECT_EQ(Fields(fields.begin() + 10, fields.end()),
                  (Fields{std::to_string(length), "", "0", std::to_string(certs_->valid_size)}))
            << "fields 13 and 14 keep what the earlier request left";
    } else {
        EXPECT_TRUE(reply.values.empty()) << "the empty reply is message 1 without values";
        EXPECT_EQ(fixed, c.traces);
        // The cause comes right after the last fixed line.
        if (!c.reason.empty()) {
            EXPECT_EQ(trace_.Lines().back(), reasons[0]);
        }
    }
    // Holds for the full replies too: a thumbprint too short to use does not replace the one
    // selected before.
    EXPECT_EQ(SelectedThumbprintBytes(), certs_->valid + std::string(10, '\0'));
    EXPECT_EQ(CertTimeInvalid(), 0);
    EXPECT_EQ(SignBlobSize(), certs_->valid_size);
}

// The cases follow the order of the component's calls, and the expected trace grows by one
// "Before" line with each getter that is reached. The script of a case affects the second request
// only.
INSTANTIATE_TEST_SUITE_P(
    Failures, SignDataFailureTest,
    ::testing::Values(
        FailureCase{"CreationFails", [](TestComponentScript& s) { s.create_result = component::E_FAIL; }, kNoComponent,
                    false, "cannot be created (0x80004005)", "The signing component cannot be started"},
        FailureCase{"RunningFails", [](TestComponentScript& s) { s.run_result = component::E_ACCESSDENIED; },
                    kNoComponent, false, "cannot be created (0x80070005): its registration file or module may be",
                    "chmod go-w"},
        FailureCase{"NoSecondInterface", [](TestComponentScript& s) { s.offers_sign_component2 = false; },
                    kNoComponent, false, "(0x80004002): the object made is not a signing component",
                    "not a signing component"},
        FailureCase{"SetCallerIdentifierThrows",
                    [](TestComponentScript& s) { s.outcomes[SignMethod::SetCallerIdentifier] = Throws(); },
                    {"in OnMsg", "Before CreateInstance", "StartSign Catch !!!!!!! "}, false,
                    "signing component: SetCallerIdentifier failed", "failed in SetCallerIdentifier"},
        FailureCase{"StartSignFails", [](TestComponentScript& s) { s.outcomes[SignMethod::StartSign] = Fails(); },
                    kStartSignCaught, false, "signing component: StartSign failed (0x80004005)",
                    "failed in StartSign (0x80004005) without saying why"},
        FailureCase{"StartSignFailsWithErrorInformation",
                    [](TestComponentScript& s) {
                        // The component's own words should reach both the trace line and the
                        // notice, in place of the phrase used when there is no description.
                        s.outcomes[SignMethod::StartSign] = Fails(u"The store is empty. Add a certificate.");
                    },
                    kStartSignCaught, false, "StartSign failed (0x80004005): The store is empty. Add a certificate.",
                    "The store is empty. Add a certificate."},
        FailureCase{"StartSignCancelled",
                    [](TestComponentScript& s) { s.outcomes[SignMethod::StartSign] = Cancelled(); },
                    kStartSignCaught, false, "StartSign failed (0x800704C7) (cancelled): The choice"},
        FailureCase{"StartSignThrows", [](TestComponentScript& s) { s.outcomes[SignMethod::StartSign] = Throws(); },
                    kStartSignCaught, false, "signing component: StartSign failed", "failed in StartSign"},
        FailureCase{"GetSignDataFails", [](TestComponentScript& s) { s.outcomes[SignMethod::GetSignData] = Fails(); },
                    Join(kThroughStartSign, {"Before GetSignData"}), false, "GetSignData failed (0x80004005)",
                    "failed in GetSignData"},
        FailureCase{"EmptySignData", [](TestComponentScript& s) { s.sign_data = u""; },
                    Join(kThroughStartSign, {"Before GetSignData"}), false, "GetSignData gave no sign data",
                    "gave nothing to sign"},
        FailureCase{"NullSignData", [](TestComponentScript& s) { s.sign_data.reset(); },
                    Join(kThroughStartSign, {"Before GetSignData"}), false, "GetSignData gave no sign data",
                    "gave nothing to sign"},
        FailureCase{"GetSignInfoFails", [](TestComponentScript& s) { s.outcomes[SignMethod::GetSignInfo] = Fails(); },
                    Join(kThroughStartSign, {"Before GetSignData", "Before GetSignInfo"}), false,
                    "GetSignInfo failed (0x80004005)", "failed in GetSignInfo"},
        FailureCase{"GetSignInfoThrows",
                    [](TestComponentScript& s) { s.outcomes[SignMethod::GetSignInfo] = Throws(); },
                    Join(kThroughStartSign, {"Before GetSignData", "Before GetSignInfo"}), false,
                    "signing component: GetSignInfo failed", "failed in GetSignInfo"},
        FailureCase{"GetSignAppearanceFails",
                    [](TestComponentScript& s) { s.outcomes[SignMethod::GetSignAppearance] = Fails(); },
                    Join(kThroughStartSign, {"Before GetSignData", "Before GetSignInfo", "Before GetSignAppearance"}),
                    false, "GetSignAppearance failed (0x80004005)", "failed in GetSignAppearance"},
        FailureCase{"GetThumbprintFails",
                    [](TestComponentScript& s) { s.outcomes[SignMethod::GetThumbprint] = Fails(); },
                    Join(kThroughStartSign, {"Before GetSignData", "Before GetSignInfo", "Before GetSignAppearance",
                                             "Before GetThumbprint"}),
                    false, "GetThumbprint failed (0x80004005)", "failed in GetThumbprint"},
        // Too short to be a thumbprint: a full reply, and nothing looked up.
        FailureCase{"NullThumbprint", [](TestComponentScript& s) { s.thumbprint.reset(); }, kAllSteps, true},
        FailureCase{"EmptyThumbprint", [](TestComponentScript& s) { s.thumbprint = u""; }, kAllSteps, true},
        FailureCase{"OneCharacterThumbprint", [](TestComponentScript& s) { s.thumbprint = u"A"; }, kAllSteps, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(SignDataTest, ThumbprintBufferHoldsTheLatestThumbprintFollowedByZeros) {
    script_->thumbprint = base::Utf8ToUtf16(certs_->valid);
    Request();
    EXPECT_EQ(SelectedThumbprintBytes(), certs_->valid + std::string(10, '\0'));

    // Much shorter than the one before: 2 characters and 48 zeros fill the 50 bytes, so none of
    // the old thumbprint may remain behind the new one.
    script_->thumbprint = u"AB";
    const Fields fields = RequestFields();
    EXPECT_EQ(SelectedThumbprintBytes(), "AB" + std::string(48, '\0'));
    // Two characters are enough for a lookup. Field 14 therefore falls back to "0", whereas a
    // single character would have left the earlier size in place.
    EXPECT_EQ(Fields(fields.begin() + 10, fields.end()), (Fields{"2", "AB", "0", "0"}))
        << "certificates were examined, none matched";
}

TEST_F(SignDataTest, OverlongThumbprintIsCutToFortyNineCharacters) {
    // Fills the buffer beforehand, so the check below shows that it was really overwritten.
    SetSelectedThumbprint(certs_->valid);
    // 40 characters and 20 more make 60. The buffer keeps 49 of them, the thumbprint and nine "F",
    // and a zero as its 50th byte, while fields 11 and 12 report all 60. As the text begins with a
    // real thumbprint, a lookup that compared only the beginning would find the valid certificate,
    // and field 14 would not be "0".
    const std::string sixty = certs_->valid + std::string(20, 'F');
    script_->thumbprint = base::Utf8ToUtf16(sixty);
    const Fields fields = RequestFields();
    EXPECT_EQ(SelectedThumbprintBytes(), sixty.substr(0, 49) + '\0');
    ASSERT_EQ(fields.size(), 14u);
    EXPECT_EQ(fields[10], "60");
    EXPECT_EQ(fields[11], sixty);
    EXPECT_EQ(fields[12], "0");
    EXPECT_EQ(fields[13], "0") << "the cut thumbprint names no certificate";
}

TEST_F(SignDataTest, StoreThatCannotBeOpenedIsNoticedAndLeavesBothFields) {
    script_->thumbprint = base::Utf8ToUtf16(certs_->valid);
    // Leaves the size of the valid certificate in the service, so that the second reply can show
    // it was kept.
    Request();
    // Takes the place of the fixture's store until the end of this test; a null pointer stands for
    // a store that cannot be opened.
    qs_test::ScopedStoreOverride unopenable([] { return std::unique_ptr<certstore::CertificateStore>(); });
    qs_test::ScopedNoticeRecorder notices;
    // Had this certificate been examined, field 13 would have become "1".
    script_->thumbprint = base::Utf8ToUtf16(certs_->expired);
    const Fields fields = RequestFields();
    ASSERT_EQ(fields.size(), 14u);
    EXPECT_EQ(fields[11], certs_->expired);
    EXPECT_EQ(Fields(fields.begin() + 12, fields.end()), (Fields{"0", std::to_string(certs_->valid_size)}));
    // The new thumbprint is selected although the store could not be opened, unlike in the failure
    // cases above, where the earlier one stays.
    EXPECT_EQ(SelectedThumbprintBytes(), certs_->expired + std::string(10, '\0'));
    ASSERT_EQ(notices.Notices().size(), 1u);
    const qs_test::Notice notice = notices.Notices()[0];
    // The first line is fixed; what to do about it follows after the line break and is checked by
    // a part of its text.
    EXPECT_TRUE(notice.text.starts_with("The Certificate MY store could not be opened.\n")) << notice.text;
    EXPECT_NE(notice.text.find("run `quillstroke-store import FILE`"), std::string::npos) << notice.text;
    EXPECT_EQ(notice.caption, "Quillstroke");
    EXPECT_EQ(notice.style, 0x40u);
}

}  // namespace
