#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/trace.h"
#include "component/com_runtime.h"
#include "component/component_registry.h"
#include "tests/component/modules/probe_ids.h"
#include "tests/support/env_override.h"
#include "tests/support/recorders.h"

namespace {

using namespace component;
namespace fs = std::filesystem;

constexpr Guid kUnregistered = GuidLiteral("{6B0E4C43-1B55-4B7E-9A0E-2F6C0A9F1D7F}");

class ComponentModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Succeeded(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // Writes the registration file of `clsid` with `content`.
    fs::path Register(const Guid& clsid, const std::string& content) {
        const fs::path file = folder_.Path() / (FormatGuid(clsid) + ".component");
        std::ofstream(file) << content;
        return file;
    }

    HRESULT Create(const Guid& clsid, ComPtr<IUnknown>* object = nullptr) {
        void* raw = &raw;
        const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, &raw);
        EXPECT_TRUE(Succeeded(hr) || raw == nullptr);
        auto held = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(raw));
        if (object != nullptr) *object = std::move(held);
        return hr;
    }

    static std::u16string TakeErrorDescription() {
        IErrorInfo* raw = nullptr;
        if (GetErrorInfo(0, &raw) != S_OK) return u"<none>";
        auto info = ComPtr<IErrorInfo>::Adopt(raw);
        ComText description;
        info->GetDescription(description.Out());
        return std::u16string(description.View());
    }

    qs_test::TempFolder folder_;
    qs_test::EnvOverride components_{"QUILLSTROKE_COMPONENTS", folder_.Path().string()};
};

TEST_F(ComponentModuleTest, UnusableRegistrationsAndModulesGiveResultsNotCrashes) {
    const fs::path text_file = folder_.Path() / "libnot-a-module.so";
    std::ofstream(text_file) << "this is not a shared object\n";
    const struct {
        const char* what;
        std::string registration;  // empty: no registration file
        HRESULT expected;
    } cases[] = {
        {"no registration", "", REGDB_E_CLASSNOTREG},
        {"no module line", "# nothing here\nname=thing\n", REGDB_E_INVALIDVALUE},
        {"empty module", "module=\n", REGDB_E_INVALIDVALUE},
        {"missing module file", "module=" + (folder_.Path() / "libmissing.so").string() + "\n",
         HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"not a shared object", "module=" + text_file.string() + "\n", HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)},
        {"no factory", std::string("module=") + QS_NO_FACTORY_MODULE + "\n", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
        {"factory gives no object", std::string("module=") + QS_PROBE_MODULE + "\n", E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Guid clsid = c.expected == E_UNEXPECTED ? probe::kEmpty : kUnregistered;
        fs::remove(folder_.Path() / (FormatGuid(clsid) + ".component"));
        if (!c.registration.empty()) Register(clsid, c.registration);
        qs_test::ScopedTraceRecorder trace;
        EXPECT_EQ(Create(clsid), c.expected);
        if (!c.registration.empty()) {
            // The reason is traced with the file it concerns.
            ASSERT_FALSE(trace.Lines().empty());
            EXPECT_EQ(trace.Lines().back().rfind("component runtime: /", 0), 0u) << trace.Lines().back();
        }
    }
}

TEST_F(ComponentModuleTest, ErrorInformationFromTheModuleReachesTheCallersThread) {
    Register(probe::kRefusing, std::string("module=") + QS_PROBE_MODULE + "\n");
    EXPECT_EQ(Create(probe::kRefusing), E_ACCESSDENIED);
    EXPECT_EQ(TakeErrorDescription(), u"probe factory refused");

    Register(probe::kFailingRun, std::string("module=") + QS_PROBE_MODULE + "\n");
    ComPtr<IUnknown> object;
    ASSERT_EQ(Create(probe::kFailingRun, &object), S_OK);
    EXPECT_EQ(OleRun(object.Get()), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), u"probe object cannot run");
}

TEST_F(ComponentModuleTest, RelativeModulePathsResolveAgainstTheRegistrationFolder) {
    fs::create_symlink(QS_PROBE_MODULE, folder_.Path() / "libprobe.so");
    Register(probe::kFailingRun, "  module = libprobe.so  \n");
    ComPtr<IUnknown> object;
    EXPECT_EQ(Create(probe::kFailingRun, &object), S_OK);
}

TEST_F(ComponentModuleTest, RefusesRegistrationsAndModulesOthersMayChange) {
    const fs::path file = Register(probe::kFailingRun, std::string("module=") + QS_PROBE_MODULE + "\n");
    ASSERT_EQ(chmod(file.c_str(), 0646), 0);
    EXPECT_EQ(Create(probe::kFailingRun), E_ACCESSDENIED);

    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    const fs::path module = folder_.Path() / "libprobe-copy.so";
    fs::copy_file(QS_PROBE_MODULE, module);
    ASSERT_EQ(chmod(module.c_str(), 0757), 0);
    Register(probe::kFailingRun, "module=" + module.string() + "\n");
    EXPECT_EQ(Create(probe::kFailingRun), E_ACCESSDENIED);
}

TEST_F(ComponentModuleTest, WithoutTheOverrideTheUsersDataFolderIsSearched) {
    qs_test::EnvOverride no_override("QUILLSTROKE_COMPONENTS", nullptr);
    qs_test::EnvOverride data_home("XDG_DATA_HOME", folder_.Path().string());
    EXPECT_EQ(ComponentRegistrationDirectory(), folder_.Path() / "quillstroke" / "components");
    fs::create_directories(ComponentRegistrationDirectory());
    std::ofstream(ComponentRegistrationDirectory() / (FormatGuid(probe::kFailingRun) + ".component"))
        << "module=" << QS_PROBE_MODULE << "\n";
    ComPtr<IUnknown> object;
    EXPECT_EQ(Create(probe::kFailingRun, &object), S_OK);

    qs_test::EnvOverride relative_home("XDG_DATA_HOME", "relative/ignored");
    qs_test::EnvOverride home("HOME", folder_.Path().string());
    EXPECT_EQ(ComponentRegistrationDirectory(), folder_.Path() / ".local" / "share" / "quillstroke" / "components");
}

}  // namespace
