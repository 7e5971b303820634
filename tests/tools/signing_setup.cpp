/*
 * Sets up the environment and scratch files that the signing tools are run with, and runs the
 * signing tool for a test. The constructor points the store, pipe and configuration variables at
 * per-setup folders, and later calls add further overrides to the same list, which the setup
 * object owns.
 */
#include "tests/tools/signing_setup.h"

#include <fstream>
#include <iterator>

namespace toolstest {

SigningSetup::SigningSetup() {
    SetEnv("QUILLSTROKE_STORE", store_.Path().c_str());
    SetEnv("QUILLSTROKE_COMPONENTS", QS_COMPONENTS_DIR);
    SetEnv("QUILLSTROKE_PIPE_DIR", (folder_.Path() / "pipes").c_str());
    SetEnv("QUILLSTROKE_SAMPLE_CONFIG", (folder_.Path() / "sample.conf").c_str());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QUILLSTROKE_SIGNER_CERT", "QUILLSTROKE_COMPONENT_CLSID",
                             "QUILLSTROKE_IID_SIGNCOMPONENT", "QUILLSTROKE_IID_SIGNCOMPONENT2"}) {
        SetEnv(name, nullptr);
    }
    for (const std::string& entry : qs_test::SanitizerExitEnvironment()) {
        // Splits at the first equals sign only, since a value may hold more of them: "A=b=c" gives
        // the name "A" and the value "b=c".
        const std::size_t equals = entry.find('=');
        SetEnv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str());
    }
}

void SigningSetup::SetEnv(const char* name, const char* value) {
    // Held by pointer, so the override objects stay where they are when the list grows.
    env_.push_back(std::make_unique<testing_support::EnvOverride>(name, value));
}

void SigningSetup::ChooseCertificate(const std::string& thumbprint) {
    SetEnv("QUILLSTROKE_SIGNER_CERT", thumbprint.c_str());
}

void SigningSetup::WriteSampleConfig(const std::string& text) const {
    std::ofstream(folder_.Path() / "sample.conf") << text;
}

std::string SigningSetup::WriteDocument(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = folder_.Path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

ToolRun SignTool(std::vector<std::string> args) {
    args.insert(args.begin(), QS_SIGN_TOOL_PATH);
    ToolRun run;
    run.status = certfixtures::RunProgram(args, run.output);
    return run;
}

bool Contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace toolstest
