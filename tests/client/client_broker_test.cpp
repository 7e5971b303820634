// The client against the real broker program, its sample component and a
// real certificate store; signatures are checked with openssl.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/broker_client.h"
#include "tests/support/broker_launch.h"
#include "tests/support/signing_environment.h"

namespace {

using namespace std::string_literals;
using ipc::BrokerClient;
using ipc::BrokerErrorKind;

ipc::BrokerOptions RealBroker() {
    ipc::BrokerOptions options;
    options.program = qs_test::BrokerBinaryPath();
    options.connect_wait = qs_test::kPromptly;
    return options;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

bool Verifies(const std::vector<std::uint8_t>& der, const std::string& content, const std::string& cert_file) {
    std::string output;
    return qs_test::VerifyWithOpenSsl(der, content, cert_file, output);
}

class ClientBrokerTest : public testing::Test {
protected:
    qs_test::SigningEnvironment setup_;
};

TEST_F(ClientBrokerTest, SignsWithExactlyTheCertificateThatSignDataReported) {
    setup_.Store().AddCertificate("a.pem");
    const std::string chosen = setup_.Store().AddCertificate("b.pem");
    setup_.ChooseCertificate(chosen);
    setup_.WriteSampleConfig("signer_name=Jane ~ Doe\nlocation=Zürich\nlogo=-2\n");

    BrokerClient client = BrokerClient::Start(RealBroker());
    const ipc::SignDataFields fields = client.SignData();
    EXPECT_EQ(fields.thumbprint, chosen);
    EXPECT_EQ(fields.thumbprint_length, 40u);
    EXPECT_EQ(fields.signer_name, "Jane ~ Doe");
    EXPECT_EQ(fields.location, "Zürich");
    EXPECT_EQ(fields.logo, -2);
    EXPECT_FALSE(fields.cert_time_invalid);
    EXPECT_GT(fields.signature_size, 0);
    EXPECT_NE(fields.sign_data.find(chosen), std::string::npos) << fields.sign_data;
    EXPECT_EQ(fields.sign_time.size(), 24u) << fields.sign_time;

    const std::string content = "the document\0with a zero byte"s;
    const std::vector<std::uint8_t> der = client.SignCert(Bytes(content));
    EXPECT_EQ(qs_test::InspectSignature(der).signer_thumbprint, chosen);
    EXPECT_TRUE(Verifies(der, content, setup_.Store().EntryPath("b.pem")));
    EXPECT_FALSE(Verifies(der, content, setup_.Store().EntryPath("a.pem")));
    EXPECT_FALSE(Verifies(der, content + "!", setup_.Store().EntryPath("b.pem")));
}

TEST_F(ClientBrokerTest, SignCertBeforeSignDataMakesNoSignatureAndTheConnectionGoesOn) {
    setup_.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    BrokerClient client = BrokerClient::Start(RealBroker());
    try {
        client.SignCert(Bytes("early"));
        FAIL() << "signed without a chosen certificate";
    } catch (const ipc::BrokerError& error) {
        EXPECT_EQ(error.kind(), BrokerErrorKind::kNoSignature) << error.what();
        EXPECT_NE(std::string(error.what()).find("no signature was made"), std::string::npos);
    }
    ASSERT_TRUE(client.IsConnected());
    client.SignData();
    EXPECT_TRUE(Verifies(client.SignCert(Bytes("late")), "late", setup_.Store().EntryPath("a.pem")));
}

TEST_F(ClientBrokerTest, AnEmptyStoreFailsTheSigningOperationOnly) {
    BrokerClient client = BrokerClient::Start(RealBroker());
    try {
        client.SignData();
        FAIL() << "an empty store gave signing details";
    } catch (const ipc::BrokerError& error) {
        EXPECT_EQ(error.kind(), BrokerErrorKind::kSigningFailed) << error.what();
        EXPECT_NE(std::string(error.what()).find("failed or was cancelled"), std::string::npos);
    }
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(ClientBrokerTest, TheLargestRequestIsSigned) {
    setup_.Store().AddCertificate("a.pem", qs_test::ValidCert(storetool::KeyKind::kEc));
    BrokerClient client = BrokerClient::Start(RealBroker());
    client.SignData();
    std::string content(ipc::kMaxSignCertBytes, 'x');
    content.back() = 'y';
    EXPECT_TRUE(Verifies(client.SignCert(Bytes(content)), content, setup_.Store().EntryPath("a.pem")));
}

TEST_F(ClientBrokerTest, ABrokerThatCannotStartIsReportedWithWhy) {
    // A pipe folder that others may enter: the broker refuses it and ends.
    const std::filesystem::path open_dir = setup_.Folder() / "open";
    ASSERT_EQ(::mkdir(open_dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open_dir.c_str(), 0755), 0);
    qs_test::EnvOverride pipe_dir("QUILLSTROKE_PIPE_DIR", open_dir.c_str());
    try {
        BrokerClient::Start(RealBroker());
        FAIL() << "connected through a folder open to others";
    } catch (const ipc::BrokerError& error) {
        EXPECT_EQ(error.kind(), BrokerErrorKind::kBrokerExited) << error.what();
        const std::string text = error.what();
        EXPECT_NE(text.find("ended with exit code 1"), std::string::npos) << text;
        EXPECT_NE(text.find("chmod 700"), std::string::npos) << text;
    }
}

}  // namespace
