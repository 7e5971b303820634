/*
 * Builds certificates for a temporary store and drives one signing operation through the
 * component, copying what it returns into a plain Result. Sign lets a ComponentError pass to the
 * caller, and SignFails turns that into a value which tests can inspect. The runtime must be
 * initialised before either is called, which SetUp does.
 */
#include "tests/components/sample/sample_component_fixture.h"

#include "component/com_runtime.h"
#include "component/settings.h"
#include "services/sign_component_ptr.h"

namespace qs_test {

using namespace component;

namespace {

// Seconds in a day; the 64-bit type keeps the offsets wide, so -30 days becomes -2592000 seconds.
constexpr std::int64_t kDay = 24 * 3600;

}  // namespace

void SampleComponentTest::SetUp() { ASSERT_TRUE(Succeeded(CoInitialize(nullptr))); }

void SampleComponentTest::TearDown() { CoUninitialize(); }

std::string SampleComponentTest::AddWithSubject(const std::string& file_name, const std::string& subject,
                                                long from_days, long to_days, Format format, unsigned mode) {
    storetool::NewCertOptions options;
    options.subject = subject;
    options.key = storetool::KeyKind::kEc;
    options.not_before_offset = from_days * kDay;
    options.not_after_offset = to_days * kDay;
    const CertMaterial material = MakeCertMaterial(options, "");
    switch (format) {
        case Format::kPem: store_.WriteFile(file_name, material.cert_pem + material.key_pem, mode); break;
        case Format::kPkcs12: store_.WriteFile(file_name, material.pkcs12, mode); break;
        case Format::kCertOnly: store_.WriteFile(file_name, material.cert_pem, mode); break;
    }
    return material.thumbprint;
}

SampleComponentTest::Result SampleComponentTest::Sign() {
    SignComponentPtr esign;
    const HRESULT created = esign.CreateInstance(settings::ComponentClassId());
    EXPECT_EQ(created, S_OK) << FormatHresult(created);
    // The expectation above records the failure but does not stop the function, so the throw keeps
    // the calls below from using a component that was not created.
    if (Failed(created)) throw ComponentError(created);
    ComText identifier = ComText::Copy(u"996F3DD05ECCA51CBD24C95047501452");
    esign.SetCallerIdentifier(identifier.Get());
    // The getters below raise E_UNEXPECTED until an operation has finished, so this call has to
    // come first.
    esign.StartSign();
    Result result;
    result.sign_data = esign.GetSignData().View();
    ComText signer, location, remarks;
    esign.GetSignInfo(signer, location, remarks, result.sign_time);
    result.signer = signer.View();
    result.location = location.View();
    result.remarks = remarks.View();
    std::int32_t v[6];
    // Fills the six values in the order date, loc, logo, name, reserved, labels.
    esign.GetSignAppearance(v[0], v[1], v[2], v[3], v[4], v[5]);
    result.appearance.assign(v, v + 6);
    result.thumbprint = esign.GetThumbprint().View();
    return result;
}

ComponentError SampleComponentTest::SignFails() {
    try {
        Sign();
    } catch (const ComponentError& error) {
        return error;
    }
    ADD_FAILURE() << "the operation did not fail";
    // Reached when signing succeeded: the test is already marked as failed, and S_OK will not
    // match the error code a caller expects.
    return ComponentError(S_OK);
}

}  // namespace qs_test
