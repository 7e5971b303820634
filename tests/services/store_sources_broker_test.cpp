// The real broker signing with certificates of every source of the store: a
// SoftHSM2 token (through a p11-kit module file of the test's own, and through
// module-path), NSS databases, and all sources at once. PINs come from
// pin-source files or from a stand-in for zenity that records each dialog and
// answers it as the test says; no PIN may show in the trace or on standard
// error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "certstore/signature_form.h"
#include "ipc/message_ids.h"
#include "tests/services/service_fixture.h"
#include "tests/support/broker_launch.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/env_override.h"
#include "tests/support/fake_dialog_program.h"
#include "tests/support/ipc_test_client.h"
#include "tests/support/proc_status.h"
#include "tests/support/signing_environment.h"
#include "tests/support/token_fixtures.h"

namespace {

using ipc::Value;
using qs_test::BlobOf;
using qs_test::IpcReply;
using qs_test::ReadFile;
using qs_test::BlobBytes;
using storetool::KeyKind;
using testing::HasSubstr;
using testing::Not;

constexpr char kPin[] = "pin-3141-5926";
constexpr char kNssPassword[] = "nss-pass-2718";

class SourcesBrokerTest : public testing::Test {
protected:
    void TearDown() override {
        if (broker_) EndBroker();
        // No PIN or password, in any request, reached the trace or a message.
        std::vector<std::pair<std::string, std::string>> texts = {{trace_path_, ReadFile(trace_path_)},
                                                                   {stderr_path_, ReadFile(stderr_path_)}};
        if (zenity_) {
            for (const auto& call : zenity_->Calls()) {
                for (const std::string& argument : call) texts.emplace_back("a dialog's argument", argument);
            }
            for (const std::string& input : zenity_->Inputs()) texts.emplace_back("a dialog's input", input);
        }
        for (const auto& [where, text] : texts) {
            EXPECT_THAT(text, Not(HasSubstr(kPin))) << where;
            EXPECT_THAT(text, Not(HasSubstr(kNssPassword))) << where;
        }
    }

    // Starts the broker with every source off except what `env` turns on.
    void Start(const std::vector<std::string>& env) {
        std::vector<std::string> all = {
            "QUILLSTROKE_STORE=",
            "QUILLSTROKE_NSSDB=",
            "QUILLSTROKE_PKCS11=",
            std::string("QUILLSTROKE_COMPONENTS=") + QS_SAMPLE_COMPONENTS_DIR,
            "QUILLSTROKE_SAMPLE_CONFIG=" + Under("sample.conf"),
            "QUILLSTROKE_TRACE=" + trace_path_,
            "DISPLAY=",
            "WAYLAND_DISPLAY=",
        };
        all.insert(all.end(), dialog_env_.begin(), dialog_env_.end());
        all.insert(all.end(), env.begin(), env.end());
        parent_.emplace();  // each broker has a parent of its own, which EndBroker ends
        broker_ = qs_test::StartBroker(pipe_dir_, {"--ipc=sources", "--proc=" + std::to_string(parent_->Pid())}, all,
                                       stderr_path_);
        client_.emplace(qs_test::ConnectToBroker(pipe_dir_, "sources"));
        ASSERT_TRUE(client_->IsConnected());
    }

    IpcReply Request(int msg_id, Value arg) { return qs_test::RoundTrip(*client_, msg_id, std::move(arg)); }

    // The fourteen fields of the SignData reply; empty for the empty reply.
    std::vector<std::string> SignData() {
        const IpcReply reply = Request(ipc::kSignDataRequest, Value(ipc::ByteBuffer{0, nullptr}));
        if (reply.values.empty()) return {};
        std::vector<std::string> fields;
        std::istringstream split(qs_test::BlobText(reply));
        for (std::string field; std::getline(split, field, '~');) fields.push_back(field);
        EXPECT_EQ(fields.size(), 14u);
        return fields;
    }

    // The signature of a SignCert request; nothing for a NullBlob.
    std::optional<std::vector<std::uint8_t>> SignCert(const std::string& content) {
        const IpcReply reply = Request(ipc::kSignCertRequest, BlobOf(content));
        if (reply.values.size() == 1 && reply.values[0].GetType() == ipc::ValueType::NullBlob) return std::nullopt;
        return BlobBytes(reply);
    }

    // SignData for the certificate `thumbprint`, then SignCert of a content,
    // checked with openssl against `cert_path` as a signature in `form` (the
    // broker's setting); the signature is no longer than SignData announced.
    void ExpectSigns(const std::string& thumbprint, const std::string& cert_path,
                     certstore::SignatureForm form = certstore::SignatureForm::kPkcs7Sha1) {
        const std::vector<std::string> fields = SignData();
        ASSERT_EQ(fields.size(), 14u);
        EXPECT_EQ(fields[11], thumbprint);
        EXPECT_EQ(fields[12], "0");
        const std::string content = "document for " + thumbprint;
        const auto signature = SignCert(content);
        ASSERT_TRUE(signature) << "no signature; broker said: " << ReadFile(stderr_path_);
        EXPECT_EQ(qs_test::SignatureFormProblem(*signature, content, cert_path, form), "");
        EXPECT_LE(signature->size(), std::stoul(fields[13]));
    }

    // Ends the parent, which ends the broker; what the broker wrote to its
    // standard error.
    std::string EndBroker() {
        parent_->End();
        EXPECT_EQ(broker_->WaitExit(qs_test::kPromptly), 0);
        broker_.reset();
        return ReadFile(stderr_path_);
    }

    // A stand-in for zenity on the broker's PATH, in a graphical session,
    // that records each dialog; AnswerList and AnswerPassword say how it
    // answers lists and password dialogs ("cancel" cancels).
    void UseDialogs() {
        zenity_.emplace(root_.Path());
        dialog_env_ = {"DISPLAY=:99", zenity_->PathSetting()};
    }
    void AnswerList(const std::string& thumbprint) { zenity_->AnswerEach("--list", thumbprint + "\n"); }
    void AnswerPassword(const std::string& answer) {
        if (answer == "cancel") {
            zenity_->AnswerEach("--entry", "", 1);
        } else {
            zenity_->AnswerEach("--entry", answer + "\n");
        }
    }
    // The dialogs shown so far, each as its arguments, with what it read on
    // its standard input last; `kind` filters them ("--entry",
    // "--text-info", "--list").
    std::vector<std::vector<std::string>> Dialogs(const std::string& kind) const {
        std::vector<std::vector<std::string>> dialogs;
        if (!zenity_) return dialogs;
        const auto calls = zenity_->Calls();
        const auto inputs = zenity_->Inputs();
        for (std::size_t i = 0; i < calls.size() && i < inputs.size(); ++i) {
            if (calls[i].empty() || calls[i][0] != kind) continue;
            dialogs.push_back(calls[i]);
            dialogs.back().push_back(inputs[i]);
        }
        return dialogs;
    }

    std::string Under(const std::string& name) const { return (root_.Path() / name).string(); }

    qs_test::TempFolder root_;
    std::string pipe_dir_ = Under("pipes");
    std::string trace_path_ = Under("trace.log");
    std::string stderr_path_ = Under("stderr.log");
    std::optional<qs_test::FakeDialogProgram> zenity_;
    std::vector<std::string> dialog_env_;
    std::optional<qs_test::FakeParent> parent_;
    std::optional<qs_test::ChildProcess> broker_;
    std::optional<qs_test::IpcTestClient> client_;
};

// A SoftHSM2 token "Broker Card" with an RSA-2048 and an EC P-256 key.
class TokenBrokerTest : public SourcesBrokerTest {
protected:
    void SetUp() override {
        if (auto missing = qs_test::MissingTokenTools()) GTEST_SKIP() << "needs " << *missing;
        hsm_.emplace();
        hsm_->InitToken("Broker Card", kPin);
        rsa_ = hsm_->AddCertificate("Broker Card", kPin, "01", "rsa", qs_test::ValidCert(KeyKind::kRsa));
        ec_ = hsm_->AddCertificate("Broker Card", kPin, "02", "ec", qs_test::ValidCert(KeyKind::kEc));
        pin_file_ = hsm_->WriteFile("pin", std::string(kPin) + "\n");
    }

    // The token through module-path; `query` adds to it.
    std::string ModuleUri(const std::string& query = "") const {
        return "QUILLSTROKE_PKCS11=pkcs11:token=Broker%20Card?module-path=" + qs_test::SoftHsm::ModulePath() +
               query;
    }

    std::optional<qs_test::SoftHsm> hsm_;
    qs_test::PlacedCertificate rsa_, ec_;
    std::string pin_file_;
};

TEST_F(TokenBrokerTest, RsaAndEcKeysSignThroughARegisteredModuleAndThroughModulePath) {
    struct Route {
        const char* name;
        std::vector<std::string> env;
    };
    const Route routes[] = {
        {"p11-kit module file", {"XDG_CONFIG_HOME=" + hsm_->ConfigHome(),
                                 "QUILLSTROKE_PKCS11=pkcs11:token=Broker%20Card?pin-source=file:" + pin_file_}},
        {"module-path", {ModuleUri("&pin-source=file:" + pin_file_)}},
    };
    for (const Route& route : routes) {
        for (const auto& placed : {rsa_, ec_}) {
            SCOPED_TRACE(std::string(route.name) + " " + placed.thumbprint);
            std::vector<std::string> env = route.env;
            env.push_back("QUILLSTROKE_SIGNER_CERT=" + placed.thumbprint);
            Start(env);
            ExpectSigns(placed.thumbprint, placed.cert_path);
            EXPECT_EQ(EndBroker(), "");
        }
    }
    // The PAdES form, the token signing SHA-256 digests.
    for (const auto& placed : {rsa_, ec_}) {
        SCOPED_TRACE("cades-sha256 " + placed.thumbprint);
        Start({ModuleUri("&pin-source=file:" + pin_file_), "QUILLSTROKE_SIGNER_CERT=" + placed.thumbprint,
               "QUILLSTROKE_SIGNATURE_FORM=cades-sha256"});
        ExpectSigns(placed.thumbprint, placed.cert_path, certstore::SignatureForm::kCadesSha256);
        EXPECT_EQ(EndBroker(), "");
    }
}

TEST_F(TokenBrokerTest, AWrongPinIsReportedNotRetriedAndTheTokenCountsIt) {
    const std::string wrong = hsm_->WriteFile("wrong-pin", "0000-wrong\n");
    Start({ModuleUri("&pin-source=file:" + wrong), "QUILLSTROKE_SIGNER_CERT=" + ec_.thumbprint});
    const std::vector<std::string> fields = SignData();
    ASSERT_EQ(fields.size(), 14u);
    EXPECT_GT(std::stoi(fields[13]), 0) << "sizing asks for no PIN";
    EXPECT_FALSE(SignCert("document"));
    EXPECT_FALSE(SignData().empty()) << "the loop goes on";
    const std::string said = EndBroker();
    EXPECT_THAT(said, HasSubstr("The PIN for the token “Broker Card” is wrong"));
    EXPECT_EQ(said.find("is wrong"), said.rfind("is wrong")) << "one try, one message";
    EXPECT_THAT(hsm_->DescribeSlots(), HasSubstr("user PIN count low"));
}

TEST_F(TokenBrokerTest, ThePinDialogAsksAtSigningTimeWarnsAfterAWrongPinAndCancelEndsQuietly) {
    UseDialogs();
    AnswerList(rsa_.thumbprint);
    Start({ModuleUri()});

    AnswerPassword("1111-wrong");
    ASSERT_EQ(SignData().size(), 14u);
    EXPECT_TRUE(Dialogs("--entry").empty()) << "SignData asks for no PIN";
    EXPECT_FALSE(SignCert("first"));
    ASSERT_EQ(Dialogs("--text-info").size(), 1u);
    EXPECT_THAT(Dialogs("--text-info")[0], testing::Contains(HasSubstr("is wrong")));

    AnswerPassword(kPin);
    ExpectSigns(rsa_.thumbprint, rsa_.cert_path);
    auto asked = Dialogs("--entry");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_THAT(asked[0], testing::Contains("--title=Quillstroke: PIN for the token “Broker Card”"));
    EXPECT_THAT(asked[0], testing::Contains("--text=Type the PIN of the token “Broker Card” to sign."));
    // The body says it too: a desktop without title bars shows no title.
    EXPECT_THAT(asked[1], testing::Contains("--text=Type the PIN of the token “Broker Card” to sign.\nA wrong PIN "
                                            "was entered before; few tries are left."))
        << "the token reported the wrong PIN";

    // The login holds for the rest of the connection: no PIN is asked again.
    AnswerPassword("cancel");
    ExpectSigns(rsa_.thumbprint, rsa_.cert_path);
    EXPECT_EQ(Dialogs("--entry").size(), 2u);
    EXPECT_EQ(EndBroker(), "");

    // A new connection asks again, and a cancel ends the signature quietly.
    Start({ModuleUri()});
    ASSERT_EQ(SignData().size(), 14u);
    EXPECT_FALSE(SignCert("cancelled"));
    EXPECT_EQ(Dialogs("--entry").size(), 3u) << "one dialog, not asked again";
    EXPECT_EQ(Dialogs("--text-info").size(), 1u) << "a cancel says nothing more";
    EXPECT_EQ(EndBroker(), "");
}

// A module that reads its tokens only when it is loaded (SoftHSM2 is one)
// stays loaded while a login lasts; a token made since is still offered at
// the next choice, through module-path and through the registered modules
// alike. While the tokens stay as they are, the login holds across choices.
TEST_F(TokenBrokerTest, ATokenMadeWhileALoginIsKeptIsOfferedAtTheNextChoice) {
    UseDialogs();
    AnswerPassword(kPin);
    const std::string any_softhsm_token = "pkcs11:model=SoftHSM%20v2";
    const std::vector<std::vector<std::string>> routes = {
        {"QUILLSTROKE_PKCS11=" + any_softhsm_token + "?module-path=" + qs_test::SoftHsm::ModulePath()},
        {"XDG_CONFIG_HOME=" + hsm_->ConfigHome(), "QUILLSTROKE_PKCS11=" + any_softhsm_token},
    };
    for (const std::vector<std::string>& route : routes) {
        SCOPED_TRACE(route.back());
        const std::size_t asked = Dialogs("--entry").size();
        Start(route);
        AnswerList(rsa_.thumbprint);
        ExpectSigns(rsa_.thumbprint, rsa_.cert_path);
        ExpectSigns(rsa_.thumbprint, rsa_.cert_path);
        EXPECT_EQ(Dialogs("--entry").size(), asked + 1) << "the login holds while the tokens stay";

        hsm_->InitToken("Later Card", kPin);
        const auto later = hsm_->AddCertificate("Later Card", kPin, "09", "later", qs_test::ValidCert());
        AnswerList(later.thumbprint);
        ExpectSigns(later.thumbprint, later.cert_path);
        EXPECT_EQ(Dialogs("--entry").size(), asked + 2);
        EXPECT_EQ(EndBroker(), "");
        hsm_->DeleteToken("Later Card");
    }
}

// Once the token has signed, no copy of the PIN is left in the broker's
// memory (the dialog's output read through a pipe, the secret handed on, the
// login), wherever it came from.
TEST_F(TokenBrokerTest, NoCopyOfThePinStaysInTheBrokersMemoryAfterTheSignature) {
    if (::geteuid() != 0) GTEST_SKIP() << "reading the memory of the broker, which is not dumpable, takes root";
    UseDialogs();
    AnswerList(rsa_.thumbprint);
    AnswerPassword(kPin);
    for (const std::string& query : {std::string(), "&pin-source=file:" + pin_file_}) {
        SCOPED_TRACE(query.empty() ? "typed into the dialog" : "read from its file");
        Start({ModuleUri(query)});
        ExpectSigns(rsa_.thumbprint, rsa_.cert_path);
        const auto copies = qs_test::CopiesInWritableMemory(broker_->Pid(), kPin);
        ASSERT_TRUE(copies) << "the broker's memory cannot be read";
        EXPECT_THAT(*copies, testing::IsEmpty());
        // What the search finds: the setting, in the broker's environment.
        EXPECT_THAT(qs_test::CopiesInWritableMemory(broker_->Pid(), ModuleUri(query)).value_or(std::vector<std::string>{}),
                    testing::Not(testing::IsEmpty()));
        EndBroker();
    }
    EXPECT_EQ(Dialogs("--entry").size(), 1u);
}

TEST_F(TokenBrokerTest, ATokenRemovedBetweenSignDataAndSignCertIsNamedAndTheNextRequestSeesItGone) {
    Start({ModuleUri("&pin-source=file:" + pin_file_), "QUILLSTROKE_SIGNER_CERT=" + ec_.thumbprint});
    ASSERT_EQ(SignData().size(), 14u);
    hsm_->DeleteToken("Broker Card");
    EXPECT_FALSE(SignCert("document"));
    EXPECT_TRUE(SignData().empty()) << "the certificate is no longer offered";
    EXPECT_FALSE(SignCert("again")) << "the loop goes on";
    const std::string said = EndBroker();
    EXPECT_THAT(said, HasSubstr("Quillstroke: Insert the token “Broker Card”, then sign again. The certificate "
                                "chosen for signing (token “Broker Card”: ec) is no longer there: the token was "
                                "removed."));
    // The store that then opens no source says the same step, and only it.
    EXPECT_THAT(said, HasSubstr("the token “Broker Card” is not there (no token is inserted); insert the token "
                                "“Broker Card”.\n"));
}

// A PIN put in the setting under any spelling of pin-value is refused, and
// the notice, the trace and the reply show the setting without it (the
// fixture checks the trace, standard error and every dialog when it ends).
TEST_F(SourcesBrokerTest, APinValueSpelledAnyWayIsRefusedAndNeverShown) {
    UseDialogs();
    for (const std::string attribute : {"pin-value=", "PIN-VALUE=", "pin%2dvalue=", "Pin%2DValue="}) {
        SCOPED_TRACE(attribute);
        Start({"QUILLSTROKE_PKCS11=pkcs11:token=A?" + attribute + kPin});
        const IpcReply listed = Request(ipc::kSignDataRequest, Value(ipc::ByteBuffer{0, nullptr}));
        const IpcReply signed_reply = Request(ipc::kSignCertRequest, BlobOf("document"));
        for (const IpcReply* reply : {&listed, &signed_reply}) {
            for (const Value& value : reply->values) {
                if (value.GetType() == ipc::ValueType::Blob) {
                    EXPECT_THAT(std::string(std::string_view(value.Str())), Not(HasSubstr(kPin)));
                }
            }
        }
        EndBroker();
    }
    const auto notices = Dialogs("--text-info");
    ASSERT_FALSE(notices.empty());
    EXPECT_THAT(notices.back().back(), HasSubstr("?Pin%2DValue=…"));
    EXPECT_THAT(ReadFile(trace_path_), HasSubstr("pkcs11:token=A?Pin%2DValue=…"));
}

// NSS databases made with certutil and pk12util, without and with a password.
class NssBrokerTest : public SourcesBrokerTest, public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        if (auto missing = qs_test::MissingNssTools()) GTEST_SKIP() << "needs " << *missing;
    }
};

TEST_P(NssBrokerTest, RsaAndEcKeysOfTheDatabaseSign) {
    const qs_test::NssDb db(GetParam());
    const auto rsa = db.Import("rsa", qs_test::ValidCert(KeyKind::kRsa, "CN=NSS RSA Signer"));
    const auto ec = db.Import("ec", qs_test::ValidCert(KeyKind::kEc, "CN=NSS EC Signer"));
    for (const auto& placed : {rsa, ec}) {
        for (const certstore::SignatureForm form :
             {certstore::SignatureForm::kPkcs7Sha1, certstore::SignatureForm::kCadesSha256}) {
            const std::string name(certstore::SignatureFormName(form));
            SCOPED_TRACE(name + " " + placed.thumbprint);
            Start({"QUILLSTROKE_NSSDB=" + db.Path(), "QUILLSTROKE_NSSDB_PASSWORD_FILE=" + db.PasswordFile(),
                   "QUILLSTROKE_SIGNER_CERT=" + placed.thumbprint, "QUILLSTROKE_SIGNATURE_FORM=" + name});
            ExpectSigns(placed.thumbprint, placed.cert_path, form);
            EXPECT_EQ(EndBroker(), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Passwords, NssBrokerTest, testing::Values("", kNssPassword),
                         [](const auto& info) { return info.param.empty() ? "Empty" : "Password"; });

TEST_F(SourcesBrokerTest, TheNssPasswordWrongInItsFileAskedInADialogOrCancelled) {
    if (auto missing = qs_test::MissingNssTools()) GTEST_SKIP() << "needs " << *missing;
    const qs_test::NssDb db(kNssPassword);
    const auto placed = db.Import("signer", qs_test::ValidCert(KeyKind::kEc));
    // A database is kept open (and so logged in) between requests only once
    // its files have stood unchanged for two seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const std::string wrong = Under("wrong-password");
    qs_test::WriteTextFile(wrong, "not-the-password\n");

    Start({"QUILLSTROKE_NSSDB=" + db.Path(), "QUILLSTROKE_NSSDB_PASSWORD_FILE=" + wrong,
           "QUILLSTROKE_SIGNER_CERT=" + placed.thumbprint});
    ASSERT_EQ(SignData().size(), 14u);
    EXPECT_FALSE(SignCert("document"));
    EXPECT_THAT(EndBroker(), HasSubstr("The password for the NSS database " + db.Path() + " is wrong"));

    UseDialogs();
    AnswerList(placed.thumbprint);
    Start({"QUILLSTROKE_NSSDB=" + db.Path()});
    AnswerPassword(kNssPassword);
    ExpectSigns(placed.thumbprint, placed.cert_path);
    ASSERT_EQ(Dialogs("--entry").size(), 1u);
    EXPECT_THAT(Dialogs("--entry")[0],
                testing::Contains("--title=Quillstroke: password for the NSS database " + db.Path()));
    EXPECT_THAT(Dialogs("--entry")[0],
                testing::Contains("--text=Type the password of the NSS database " + db.Path() + " to sign."));
    // The database stays unlocked for the rest of the connection.
    AnswerPassword("cancel");
    ExpectSigns(placed.thumbprint, placed.cert_path);
    EXPECT_EQ(Dialogs("--entry").size(), 1u);
    EXPECT_EQ(EndBroker(), "");

    // A new connection asks again, and a cancel ends the signature quietly.
    Start({"QUILLSTROKE_NSSDB=" + db.Path()});
    ASSERT_EQ(SignData().size(), 14u);
    EXPECT_FALSE(SignCert("cancelled"));
    EXPECT_EQ(Dialogs("--entry").size(), 2u);
    EXPECT_TRUE(Dialogs("--text-info").empty());
    EXPECT_EQ(EndBroker(), "");
}

// The folder holds the certificate "shared" (and its key), which the NSS
// database holds as well; the database also "nss", the token "card".
class ThreeSourcesBrokerTest : public TokenBrokerTest {
protected:
    void SetUp() override {
        TokenBrokerTest::SetUp();
        if (IsSkipped()) return;
        if (auto missing = qs_test::MissingNssTools()) GTEST_SKIP() << "needs " << *missing;
        shared_ = qs_test::MakeCertMaterial(qs_test::ValidCert(KeyKind::kEc), "");
        folder_.WriteFile("shared.pem", shared_.cert_pem + shared_.key_pem);
        folder_.WriteFile("shared-cert.pem", shared_.cert_pem, 0644);
        nss_.emplace(kNssPassword);
        nss_->Import("shared", shared_);
        storetool::NewCertOptions options = qs_test::ValidCert(KeyKind::kRsa);
        options.subject = "CN=Only In NSS";
        nss_only_ = nss_->Import("nss", options);
    }

    std::vector<std::string> Sources(const std::string& nssdb) const {
        return {"QUILLSTROKE_STORE=" + folder_.Path(), "QUILLSTROKE_NSSDB=" + nssdb,
                "QUILLSTROKE_NSSDB_PASSWORD_FILE=" + nss_->PasswordFile(),
                ModuleUri("&pin-source=file:" + pin_file_)};
    }

    // The thumbprints (and where from) that the last certificate list
    // offered: its rows are ten lines each, the thumbprint the second and
    // the source the last.
    std::vector<std::string> Offered() const {
        const auto lists = Dialogs("--list");
        EXPECT_FALSE(lists.empty());
        if (lists.empty()) return {};
        std::vector<std::string> lines;
        std::istringstream rows(lists.back().back());
        for (std::string line; std::getline(rows, line);) lines.push_back(line);
        // Ten cells a row: the thumbprint is the second, the source the eighth.
        EXPECT_EQ(lines.size() % 10, 0u);
        std::vector<std::string> offered;
        for (std::size_t row = 0; row + 10 <= lines.size(); row += 10) {
            offered.push_back(lines[row + 1] + " " + lines[row + 7]);
        }
        return offered;
    }

    qs_test::TempStore folder_;
    qs_test::CertMaterial shared_;
    std::optional<qs_test::NssDb> nss_;
    qs_test::PlacedCertificate nss_only_;
};

TEST_F(ThreeSourcesBrokerTest, EachCertificateIsOfferedOnceFromTheFirstSourceAndEverySourceSigns) {
    UseDialogs();
    Start(Sources(nss_->Path()));
    const std::vector<std::pair<std::string, std::string>> signers = {
        {shared_.thumbprint, folder_.EntryPath("shared-cert.pem")},
        {nss_only_.thumbprint, nss_only_.cert_path},
        {rsa_.thumbprint, rsa_.cert_path},
    };
    for (const auto& [thumbprint, cert_path] : signers) {
        AnswerList(thumbprint);
        ExpectSigns(thumbprint, cert_path);
    }
    EXPECT_THAT(Offered(), testing::ElementsAre(shared_.thumbprint + " shared.pem",
                                                nss_only_.thumbprint + " NSS database " + nss_->Path() + ": nss",
                                                ec_.thumbprint + " token “Broker Card”: ec",
                                                rsa_.thumbprint + " token “Broker Card”: rsa"));
}

TEST_F(ThreeSourcesBrokerTest, ASourceTurnedOffOrThatCannotBeOpenedIsLeftOutAndTheOthersSign) {
    UseDialogs();
    for (const std::string& nssdb : {std::string(), Under("no-such-database")}) {
        SCOPED_TRACE("QUILLSTROKE_NSSDB=" + nssdb);
        Start(Sources(nssdb));
        AnswerList(ec_.thumbprint);
        ExpectSigns(ec_.thumbprint, ec_.cert_path);
        const std::vector<std::string> offered = Offered();
        EXPECT_EQ(offered.size(), 3u);
        EXPECT_THAT(offered, Not(testing::Contains(HasSubstr(nss_only_.thumbprint))));
        EXPECT_EQ(EndBroker(), "");
        const std::string trace = ReadFile(trace_path_);
        if (nssdb.empty()) {
            EXPECT_THAT(trace, Not(HasSubstr("NSS database")));
        } else {
            EXPECT_THAT(trace, HasSubstr("quillstroke store: NSS database " + nssdb + " skipped"));
        }
    }
}

// The SignData reply announces the longest signature the key can make, so a
// plug-in that reserves that many bytes never overflows, whatever the ECDSA
// signature's length.
TEST_F(SourcesBrokerTest, Field14IsNeverSmallerThanTheSignCertReply) {
    for (KeyKind key : {KeyKind::kRsa, KeyKind::kEc}) {
        qs_test::TempStore folder;
        const std::string thumbprint = folder.AddCertificate("signer.pem", qs_test::ValidCert(key));
        Start({"QUILLSTROKE_STORE=" + folder.Path(), "QUILLSTROKE_SIGNER_CERT=" + thumbprint});
        std::size_t shorter = 0;
        for (int pair = 0; pair < 100; ++pair) {
            const std::vector<std::string> fields = SignData();
            ASSERT_EQ(fields.size(), 14u);
            const auto signature = SignCert("pair " + std::to_string(pair));
            ASSERT_TRUE(signature);
            ASSERT_LE(signature->size(), std::stoul(fields[13])) << "pair " << pair;
            if (signature->size() < std::stoul(fields[13])) ++shorter;
        }
        if (key == KeyKind::kRsa) {
            EXPECT_EQ(shorter, 0u) << "an RSA signature has exactly the announced length";
        }
        EndBroker();
    }
}

}  // namespace
