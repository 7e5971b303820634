// The broker's signature forms (QUILLSTROKE_SIGNATURE_FORM) through the real
// broker program: what SignCert gives is checked by openssl in each form, and
// the size that SignData announced for it holds it. A value that names no
// form makes no signature and says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "certstore/signature_form.h"
#include <quillstroke/broker_client.h>
#include "tests/support/broker_launch.h"
#include "tests/support/real_broker_options.h"
#include "tests/support/signing_environment.h"

namespace {

using certstore::SignatureForm;
using storetool::KeyKind;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(SignatureForms, EachFormSignsWithRsaAndEcKeysWithinTheAnnouncedSize) {
    // A small content is hashed when it is signed; a large one (from 256 KiB
    // on) while it arrives, so the form's digest must reach the background
    // hash as well.
    const std::string small = "%PDF-1.7 the byte ranges";
    const std::string large(256 * 1024 + 1, 'p');
    for (const KeyKind key : {KeyKind::kRsa, KeyKind::kEc}) {
        for (const SignatureForm form :
             {SignatureForm::kPkcs7Sha1, SignatureForm::kPkcs7Sha256, SignatureForm::kCadesSha256}) {
            const std::string name(certstore::SignatureFormName(form));
            SCOPED_TRACE(name + (key == KeyKind::kRsa ? " RSA" : " EC"));
            qs_test::SigningEnvironment setup;
            setup.Store().AddCertificate("signer.pem", qs_test::ValidCert(key));
            setup.SetEnv(certstore::kSignatureFormSetting, name.c_str());

            quillstroke::BrokerClient client = quillstroke::BrokerClient::Start(qs_test::RealBrokerOptions());
            for (const std::string* content : {&small, &large}) {
                const quillstroke::SignDataFields fields = client.SignData();
                const std::vector<std::uint8_t> der = client.SignCert(Bytes(*content));
                EXPECT_EQ(qs_test::SignatureFormProblem(der, *content, setup.Store().EntryPath("signer.pem"), form),
                          "");
                ASSERT_GT(fields.signature_size, 0);
                // RSA signatures all have the modulus' length; an ECDSA one
                // may be a byte or two shorter than the longest.
                if (key == KeyKind::kRsa)
                    EXPECT_EQ(static_cast<std::size_t>(fields.signature_size), der.size());
                else
                    EXPECT_GE(static_cast<std::size_t>(fields.signature_size), der.size());
            }
        }
    }
}

TEST(SignatureForms, TheDefaultIsPkcs7WithSha1AndASigningTime) {
    for (const char* unset_or_empty : {static_cast<const char*>(nullptr), ""}) {
        qs_test::SigningEnvironment setup;
        setup.Store().AddCertificate("signer.pem", qs_test::ValidCert(KeyKind::kEc));
        setup.SetEnv(certstore::kSignatureFormSetting, unset_or_empty);
        quillstroke::BrokerClient client = quillstroke::BrokerClient::Start(qs_test::RealBrokerOptions());
        client.SignData();
        EXPECT_EQ(qs_test::SignatureFormProblem(client.SignCert(Bytes("x")), "x",
                                                setup.Store().EntryPath("signer.pem"), SignatureForm::kPkcs7Sha1),
                  "");
    }
}

TEST(SignatureForms, AValueThatNamesNoFormMakesNoSignatureAndSaysSo) {
    for (const char* wrong : {"sha256", "CADES-SHA256", "pkcs7-sha1 "}) {
        SCOPED_TRACE(wrong);
        qs_test::SigningEnvironment setup;
        setup.Store().AddCertificate("signer.pem", qs_test::ValidCert(KeyKind::kRsa));
        setup.SetEnv(certstore::kSignatureFormSetting, wrong);
        quillstroke::BrokerClient client = quillstroke::BrokerClient::Start(qs_test::RealBrokerOptions());
        std::string told;
        try {
            const quillstroke::SignDataFields fields = client.SignData();
            EXPECT_EQ(fields.signature_size, 0) << "no signature is sized";
            client.SignCert(Bytes("content"));
            ADD_FAILURE() << "signed although the setting names no form";
        } catch (const quillstroke::BrokerError& error) {
            told = error.what();
        }
        // The setting and its value are named, with the forms there are.
        EXPECT_TRUE(Has(told, std::string("QUILLSTROKE_SIGNATURE_FORM=“") + wrong + "” names no signature form"))
            << told;
        EXPECT_TRUE(Has(told, "pkcs7-sha1, pkcs7-sha256, cades-sha256")) << told;
    }
}

}  // namespace
