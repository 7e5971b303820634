/*
 * Points the signing variables of this process at temporary folders and the build tree's sample
 * component, and clears those that would choose a display, certificate or component. Each change
 * is an override object kept in env_, which is declared last and so destroyed before the folders
 * are removed.
 */
#include "tests/support/signing_environment.h"

#include <fstream>
#include <iterator>

namespace qs_test {

SigningEnvironment::SigningEnvironment() {
    SetEnv("QUILLSTROKE_STORE", store_.Path().c_str());
    SetEnv("QUILLSTROKE_COMPONENTS", QS_SAMPLE_COMPONENTS_DIR);
    SetEnv("QUILLSTROKE_PIPE_DIR", (folder_.Path() / "pipes").c_str());
    SetEnv("QUILLSTROKE_SAMPLE_CONFIG", (folder_.Path() / "sample.conf").c_str());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QUILLSTROKE_SIGNER_CERT", "QUILLSTROKE_COMPONENT_CLSID",
                             "QUILLSTROKE_IID_SIGNCOMPONENT", "QUILLSTROKE_IID_SIGNCOMPONENT2"}) {
        SetEnv(name, nullptr);
    }
    for (const std::string& entry : qs_test::SanitizerExitEnvironment()) {
        // Splits at the first equals sign, so the value may hold more of them: "A=b=c" sets A to
        // "b=c".
        const std::size_t equals = entry.find('=');
        SetEnv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str());
    }
}

void SigningEnvironment::SetEnv(const char* name, const char* value) {
    env_.push_back(std::make_unique<qs_test::EnvOverride>(name, value));
}

void SigningEnvironment::ChooseCertificate(const std::string& thumbprint) {
    SetEnv("QUILLSTROKE_SIGNER_CERT", thumbprint.c_str());
}

void SigningEnvironment::WriteSampleConfig(const std::string& text) const {
    // Replaces earlier content. The temporary stream closes at the end of the statement, so the
    // text is written out before the method returns.
    std::ofstream(folder_.Path() / "sample.conf") << text;
}

std::string SigningEnvironment::WriteDocument(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = folder_.Path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path SampleComponentsDir() { return QS_SAMPLE_COMPONENTS_DIR; }

}  // namespace qs_test
