#pragma once
// The sample component, loaded from its module through the registration in
// the build tree as the broker loads it, over a certificate store made in a
// temporary folder, with no graphical session unless a test sets one.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "services/component_error.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/env_override.h"

namespace qs_test {

// How an entry is written: certificate and key in PEM, a password-less
// PKCS #12 file, or the certificate alone.
enum class Format { kPem, kPkcs12, kCertOnly };

class SampleComponentTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a self-signed certificate to the store, valid from `from_days` to
    // `to_days` relative to now; returns its thumbprint.
    std::string AddCertificate(const std::string& file_name, const std::string& common_name, long from_days,
                               long to_days, Format format = Format::kPem, unsigned mode = 0600) {
        return AddWithSubject(file_name, "CN=" + common_name, from_days, to_days, format, mode);
    }

    // The same with a whole subject, e.g. "CN=Jane Doe,O=Example".
    std::string AddWithSubject(const std::string& file_name, const std::string& subject, long from_days,
                               long to_days, Format format = Format::kPem, unsigned mode = 0600);

    struct Result {
        std::u16string sign_data, signer, location, remarks, thumbprint;
        std::int64_t sign_time = 0;
        std::vector<std::int32_t> appearance;
    };

    // One signing operation through the real module, as the broker runs it.
    // Throws the ComponentError of a failing call.
    Result Sign();

    // The component error that a signing operation raises.
    ComponentError SignFails();

    TempStore store_;
    TempFolder scratch_;
    EnvOverride components_{"QUILLSTROKE_COMPONENTS", QS_SAMPLE_COMPONENTS_DIR};
    EnvOverride store_setting_{"QUILLSTROKE_STORE", store_.Path()};
    EnvOverride config_{"QUILLSTROKE_SAMPLE_CONFIG", (scratch_.Path() / "sample.conf").string()};
    EnvOverride signer_{"QUILLSTROKE_SIGNER_CERT", nullptr};
    EnvOverride display_{"DISPLAY", nullptr};
    EnvOverride wayland_{"WAYLAND_DISPLAY", nullptr};
};

}  // namespace qs_test
