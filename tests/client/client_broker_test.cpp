// The client against the real broker program, its sample component and a
// real certificate store; signatures are checked with openssl.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <quillstroke/broker_client.h>

#include "tests/support/broker_launch.h"
#include "tests/support/real_broker_options.h"
#include "tests/support/fake_dialog_program.h"
#include "tests/support/proc_status.h"
#include "tests/support/signing_environment.h"

namespace {

using namespace std::string_literals;
using quillstroke::BrokerClient;
using quillstroke::BrokerErrorKind;

// Signs through a BrokerClient that starts the real broker, inside a signing environment built for
// the test. Certificates, sample settings and environment variables are laid out first; SignData
// then settles which certificate is used and SignCert signs bytes with it, so the order of the two
// calls matters. Environment variables must be set before the broker starts, because a process
// gets its environment at that moment, while the store may still change between requests. Failures
// are judged by the error's kind and by the broker's words that it carries.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// What openssl printed is dropped, so a caller learns only whether the signature fits, not why it
// does not.
bool Verifies(const std::vector<std::uint8_t>& der, const std::string& content, const std::string& cert_file) {
    std::string output;
    return qs_test::VerifyWithOpenSsl(der, content, cert_file, output);
}

class ClientBrokerTest : public testing::Test {
protected:
    // Made anew for each test. It outlives the locals of the test body, so a client and its broker
    // are gone before their folders and settings are.
    qs_test::SigningEnvironment setup_;
};

TEST_F(ClientBrokerTest, SignsWithExactlyTheCertificateThatSignDataReported) {
    setup_.Store().AddCertificate("a.pem");
    const std::string chosen = setup_.Store().AddCertificate("b.pem");
    setup_.ChooseCertificate(chosen);
    // The values are awkward on purpose: "~" also separates the fields of the SignData reply, "ü"
    // takes more than one byte in UTF-8, and the logo is negative.
    setup_.WriteSampleConfig("signer_name=Jane ~ Doe\nlocation=Zürich\nlogo=-2\n");

    BrokerClient client = BrokerClient::Start(qs_test::RealBrokerOptions());
    const quillstroke::SignDataFields fields = client.SignData();
    EXPECT_EQ(fields.thumbprint, chosen);
    // A SHA-1 hash has 20 bytes, each written as two hex digits.
    EXPECT_EQ(fields.thumbprint_length, 40u);
    EXPECT_EQ(fields.signer_name, "Jane ~ Doe");
    EXPECT_EQ(fields.location, "Zürich");
    EXPECT_EQ(fields.logo, -2);
    EXPECT_FALSE(fields.cert_time_invalid);
    EXPECT_GT(fields.signature_size, 0);
    EXPECT_NE(fields.sign_data.find(chosen), std::string::npos) << fields.sign_data;
    // The length of a time such as "Wed Dec 16 10:00:00 2026", so no line break is left at its
    // end.
    EXPECT_EQ(fields.sign_time.size(), 24u) << fields.sign_time;

    // The s suffix keeps the length of the literal, 29 bytes. Without it the string would end at
    // the zero byte and hold only the first 12.
    const std::string content = "the document\0with a zero byte"s;
    const std::vector<std::uint8_t> der = client.SignCert(Bytes(content));
    EXPECT_EQ(qs_test::InspectSignature(der).signer_thumbprint, chosen);
    EXPECT_TRUE(Verifies(der, content, setup_.Store().EntryPath("b.pem")));
    // The other certificate and the changed content must both fail, or a check that accepts
    // everything would pass this test.
    EXPECT_FALSE(Verifies(der, content, setup_.Store().EntryPath("a.pem")));
    EXPECT_FALSE(Verifies(der, content + "!", setup_.Store().EntryPath("b.pem")));
}

TEST_F(ClientBrokerTest, SignCertBeforeSignDataMakesNoSignatureAndTheConnectionGoesOn) {
    setup_.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    BrokerClient client = BrokerClient::Start(qs_test::RealBrokerOptions());
    try {
        // No SignData has run on this connection, so the broker has no chosen certificate to sign
        // with.
        client.SignCert(Bytes("early"));
        FAIL() << "signed without a chosen certificate";
    } catch (const quillstroke::BrokerError& error) {
        EXPECT_EQ(error.kind(), BrokerErrorKind::kNoSignature) << error.what();
        EXPECT_NE(std::string(error.what()).find("no signature was made"), std::string::npos);
    }
    ASSERT_TRUE(client.IsConnected());
    // The same connection is used again: the store's one valid certificate is taken without a
    // list, and SignCert then has a choice to work with.
    client.SignData();
    EXPECT_TRUE(Verifies(client.SignCert(Bytes("late")), "late", setup_.Store().EntryPath("a.pem")));
}

// The error of a SignData that is expected to fail.
quillstroke::BrokerError SignDataFailure(BrokerClient& client) {
    // The error is returned as a copy, so a test can look at several of its parts after the failed
    // call is over.
    try {
        client.SignData();
    } catch (const quillstroke::BrokerError& error) {
        return error;
    }
    // FAIL would return without a value, which this function cannot do. ADD_FAILURE marks the test
    // as failed and lets it run on to the return below.
    ADD_FAILURE() << "SignData gave signing details";
    return quillstroke::BrokerError(BrokerErrorKind::kSigningFailed, "none");
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST_F(ClientBrokerTest, AnEmptyStoreFailsTheSigningOperationOnlyAndTheErrorSaysWhy) {
    // Nothing was added to the store, so SignData has no certificate to offer.
    BrokerClient client = BrokerClient::Start(qs_test::RealBrokerOptions());
    const quillstroke::BrokerError error = SignDataFailure(client);
    EXPECT_EQ(error.kind(), BrokerErrorKind::kSigningFailed) << error.what();
    EXPECT_TRUE(Has(error.what(), "failed or was cancelled")) << error.what();
    // The broker's trace line with the component's words; its notice said the
    // same on standard error, and is not repeated.
    ASSERT_EQ(error.broker_reasons().size(), 1u) << error.what();
    EXPECT_TRUE(Has(error.broker_reasons()[0], "signing component: StartSign failed (0x80092004): To add your "
                                               "certificate file") &&
                Has(error.broker_reasons()[0], "The certificate store (folder " + setup_.Store().Path()))
        << error.broker_reasons()[0];
    EXPECT_TRUE(error.broker_messages().empty()) << error.what();
    // The text of the error holds the reasons too, each on a line of its own and indented by two
    // spaces.
    EXPECT_TRUE(Has(error.what(), "\n  signing component: StartSign failed")) << error.what();
    EXPECT_TRUE(client.IsConnected());

    // Each request carries its own words only.
    const std::string chosen = setup_.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    // The certificate was added after the broker had started, and the same client finds it: a
    // failed SignData does not tie the broker to the empty store it saw.
    EXPECT_EQ(client.SignData().thumbprint, chosen);
    try {
        // The file goes between the two requests. SignCert looks for the chosen certificate again,
        // and reports it missing instead of signing with something kept from SignData.
        std::filesystem::remove(setup_.Store().EntryPath("a.pem"));
        client.SignCert(Bytes("gone"));
        FAIL() << "signed with a certificate that is gone";
    } catch (const quillstroke::BrokerError& gone) {
        EXPECT_EQ(gone.kind(), BrokerErrorKind::kNoSignature);
        // Comparing the whole list shows that the StartSign line of the first request is not
        // carried over into this error.
        EXPECT_EQ(gone.broker_reasons(),
                  std::vector<std::string>{"signing: the chosen certificate " + chosen + " is not in the store"});
    }
}

TEST_F(ClientBrokerTest, AMissingComponentIsNamedWithItsRegistration) {
    // With a valid certificate in the store, the unregistered component is the only thing left
    // that can fail.
    setup_.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    // A class that no folder registers (the build tree registers the default one).
    setup_.SetEnv("QUILLSTROKE_COMPONENT_CLSID", "{5D1C2B3A-0F4E-4A6B-8C7D-9E0F1A2B3CFF}");
    BrokerClient client = BrokerClient::Start(qs_test::RealBrokerOptions());
    const quillstroke::BrokerError error = SignDataFailure(client);
    // What the user was told (no desktop: on the broker's standard error), in the user's words.
    ASSERT_EQ(error.broker_messages().size(), 1u) << error.what();
    // The broker inherits QUILLSTROKE_COMPONENTS from this process, so the folders it names in its
    // message are the ones read here.
    EXPECT_TRUE(Has(error.broker_messages()[0], std::string("The signing component cannot be started: it is not "
                                                            "registered: none of the folders ") +
                                                    std::getenv("QUILLSTROKE_COMPONENTS")))
        << error.broker_messages()[0];
    ASSERT_EQ(error.broker_reasons().size(), 1u) << error.what();
    // 0x80040154 is the COM code for a class that is not registered.
    EXPECT_TRUE(Has(error.broker_reasons()[0], "(0x80040154)")) << error.broker_reasons()[0];
    EXPECT_TRUE(Has(error.what(), error.broker_messages()[0]));
}

TEST_F(ClientBrokerTest, ATraceSetByTheCallerIsLeftWhereItGoes) {
    const std::string trace = (setup_.Folder() / "trace.txt").string();
    // The broker's trace now goes to this file and not to where the client reads it, so the error
    // can hold no reasons. The line is still written, as the last check shows.
    setup_.SetEnv("QUILLSTROKE_TRACE", trace.c_str());
    BrokerClient client = BrokerClient::Start(qs_test::RealBrokerOptions());
    const quillstroke::BrokerError error = SignDataFailure(client);
    EXPECT_TRUE(error.broker_reasons().empty()) << error.what();
    EXPECT_TRUE(Has(qs_test::ReadFile(trace), "signing component: StartSign failed"));
}

TEST_F(ClientBrokerTest, TheLargestRequestIsSigned) {
    setup_.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    BrokerClient client = BrokerClient::Start(qs_test::RealBrokerOptions());
    client.SignData();
    // The limit is 33554400 bytes, 32 short of 32 MiB. One byte more is refused by the client
    // itself.
    std::string content(quillstroke::kMaxSignCertBytes, 'x');
    // A last byte unlike the others makes the end of the content count: a signature made over
    // another "x" in its place would not verify.
    content.back() = 'y';
    EXPECT_TRUE(Verifies(client.SignCert(Bytes(content)), content, setup_.Store().EntryPath("a.pem")));
}

// A viewer that signs three documents, one broker each, is left with no
// broker process, no zombie and no pipe file.
TEST_F(ClientBrokerTest, ThreeSigningsInOneProcessLeaveNoBrokerBehind) {
    setup_.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    std::vector<pid_t> brokers;
    for (int document = 0; document < 3; ++document) {
        const std::string content = "document " + std::to_string(document);
        // The client lives for one round of the loop, so its broker is ended before the next one
        // starts.
        BrokerClient client = BrokerClient::Start(qs_test::RealBrokerOptions());
        brokers.push_back(client.BrokerPid());
        client.SignData();
        EXPECT_TRUE(Verifies(client.SignCert(Bytes(content)), content, setup_.Store().EntryPath("a.pem")));
        // The destructor still runs for the first client after this, so destroying a client that
        // was already closed is covered as well.
        if (document == 0) client.Close();  // the others go with the client's destructor
    }
    for (const pid_t broker : brokers) {
        // A process that has ended stays a child until it is waited for, so this check catches a
        // zombie as well as a running broker.
        EXPECT_FALSE(qs_test::IsChildOfThisProcess(broker)) << "broker " << broker << " is left";
    }
    EXPECT_EQ(qs_test::DirectoryEntries(std::getenv("QUILLSTROKE_PIPE_DIR")), std::vector<std::string>{});
}

TEST_F(ClientBrokerTest, ABrokerKeptRunningOutlivesClose) {
    quillstroke::BrokerOptions options = qs_test::RealBrokerOptions();
    options.keep_broker_running = true;
    BrokerClient client = BrokerClient::Start(options);
    client.Close();
    // The process id can still be asked for after Close; the test needs it, since ending this
    // broker is now up to the test.
    const pid_t broker = client.BrokerPid();
    // It idles, waiting for this process to end, as a broker does.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(qs_test::IsRunning(broker));
    ::kill(broker, SIGTERM);
    int status = 0;
    // Close left the broker uncollected, so it must be waited for here or it would stay a zombie
    // of the test program.
    ASSERT_EQ(::waitpid(broker, &status, 0), broker);
    // Death by the signal sent above proves that the broker had not ended by itself before.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A viewer's user gives up while the certificate list is on screen: Cancel
// ends the waiting SignData with an error of its own, and Close takes the
// dialog away with the broker.
TEST_F(ClientBrokerTest, CancelEndsAWaitingSignDataAndCloseEndsTheBrokerWithItsDialog) {
    setup_.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    setup_.WriteSampleConfig("always_choose=yes\n");  // else the one valid certificate is taken without a list
    // With a display named, the broker goes the way of a desktop and starts the dialog program,
    // which here is a script that needs no display.
    setup_.SetEnv("DISPLAY", ":99");
    // The dialog program records its process id and waits, as a list that
    // nobody answers.
    qs_test::FakeDialogProgram dialogs(setup_.Folder());
    const std::filesystem::path pid_file = setup_.Folder() / "dialog.pid";
    const std::filesystem::path waiting = setup_.Folder() / "waiting-dialog";
    // The script writes its own process id, and exec then turns that same process into sleep, so
    // the id stays right for as long as the dialog waits. The stream is a temporary that closes at
    // the end of this statement, so the script is complete before anything runs it.
    std::ofstream(waiting) << "#!/bin/sh\necho $$ > '" << pid_file.string() << "'\nexec sleep 300\n";
    std::filesystem::permissions(waiting, std::filesystem::perms::owner_all);
    dialogs.ShowWith(waiting.string());

    BrokerClient client = BrokerClient::Start(qs_test::RealBrokerOptions());
    std::optional<BrokerErrorKind> outcome;
    // SignData blocks until the list is answered, so it runs on a thread of its own. The error is
    // caught there, because an exception that leaves a thread's function ends the whole program.
    std::thread request([&] {
        try {
            client.SignData();
        } catch (const quillstroke::BrokerError& error) {
            outcome = error.kind();
        }
    });
    // The result is only kept here and checked after the join. A failing ASSERT at this point
    // would return and destroy a thread that is still joinable, which ends the program.
    const bool shown = qs_test::WaitUntil([&] { return !qs_test::ReadFile(pid_file).empty(); });
    client.Cancel();
    request.join();
    ASSERT_TRUE(shown) << "the certificate list was never shown";
    EXPECT_EQ(outcome, BrokerErrorKind::kCancelled);
    EXPECT_FALSE(client.IsConnected());

    const pid_t dialog = std::stoi(qs_test::ReadFile(pid_file));
    const pid_t broker = client.BrokerPid();
    // Cancel ends the request and the connection but leaves the processes alone; the dialog goes
    // only with Close.
    EXPECT_TRUE(qs_test::IsRunning(dialog));
    client.Close();
    EXPECT_FALSE(qs_test::IsChildOfThisProcess(broker));
    // The dialog was not started by this process, so it cannot be waited for directly and its end
    // is polled for.
    EXPECT_TRUE(qs_test::WaitUntil([&] { return !qs_test::IsRunning(dialog); })) << "the dialog stayed";
}

TEST_F(ClientBrokerTest, ABrokerThatCannotStartIsReportedWithWhy) {
    // A pipe folder that others may enter: the broker refuses it and ends.
    const std::filesystem::path open_dir = setup_.Folder() / "open";
    ASSERT_EQ(::mkdir(open_dir.c_str(), 0755), 0);
    // The umask cuts the mode given to mkdir but not the one given to chmod. Under umask 077 the
    // folder would otherwise be 0700, and the broker would have nothing to refuse.
    ASSERT_EQ(::chmod(open_dir.c_str(), 0755), 0);
    qs_test::EnvOverride pipe_dir("QUILLSTROKE_PIPE_DIR", open_dir.c_str());
    try {
        BrokerClient::Start(qs_test::RealBrokerOptions());
        FAIL() << "connected through a folder open to others";
    } catch (const quillstroke::BrokerError& error) {
        // The client tells a broker that has ended from one that is merely late with its pipe,
        // which would be kConnectFailed.
        EXPECT_EQ(error.kind(), BrokerErrorKind::kBrokerExited) << error.what();
        const std::string text = error.what();
        EXPECT_NE(text.find("ended with exit code 1"), std::string::npos) << text;
        // This advice comes from the broker's own output, which the client adds to its error.
        EXPECT_NE(text.find("chmod 700"), std::string::npos) << text;
    }
}

}  // namespace
