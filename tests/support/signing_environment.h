#pragma once
// A private setting in which the real broker signs: a temporary certificate
// store, the sample component registered in the build tree, a private pipe
// folder, a settings file of the sample component, no graphical session (so
// no dialogs), and sanitizer reports that cannot pass for exit code 1.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/broker_launch.h"
#include "tests/support/cert_fixtures.h"
#include "tests/support/env_override.h"

namespace qs_test {


class SigningEnvironment {
public:
    SigningEnvironment();

    qs_test::TempStore& Store() { return store_; }
    // A folder for documents and signatures.
    const std::filesystem::path& Folder() const { return folder_.Path(); }

    // Makes the sample component choose the certificate `thumbprint`.
    void ChooseCertificate(const std::string& thumbprint);
    // Writes the sample component's settings file.
    void WriteSampleConfig(const std::string& text) const;
    // Writes a file into Folder() and returns its path.
    std::string WriteDocument(const std::string& name, const std::string& bytes) const;

    // Sets (or, for null, unsets) an environment variable for the setup's life.
    void SetEnv(const char* name, const char* value);

private:

    qs_test::TempFolder folder_;
    qs_test::TempStore store_;
    std::vector<std::unique_ptr<qs_test::EnvOverride>> env_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// The folder where the build tree registers the sample component.
std::filesystem::path SampleComponentsDir();

}  // namespace qs_test
