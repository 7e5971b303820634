/*
 * Drives component creation through registration files and real shared modules. Each test writes a
 * "<class id>.component" file into a temporary folder that QUILLSTROKE_COMPONENTS points to, then
 * calls Create(), which goes through CoCreateInstance: the file is found, its module line read,
 * the module and its place checked, the module loaded and its factory asked. The tests break this
 * chain at one step after another and compare the HRESULT, often with the traced reason as well.
 * Modules are copied into the folder where a test has to change their mode, owner or place.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // The temporary stream is closed at the end of the statement, so the text is on disk when
        // the function returns. Writing again replaces the text but keeps the file's mode.
        std::ofstream(file) << content;
        return file;
    }

    HRESULT Create(const Guid& clsid, ComPtr<IUnknown>* object = nullptr) {
        // Starts as a non-null value to show that a failing call sets it to null. Adopt() below
        // relies on that, since it would otherwise own an address that is no object.
        void* raw = &raw;
        const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, &raw);
        EXPECT_TRUE(Succeeded(hr) || raw == nullptr);
        auto held = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(raw));
        // Without `object` the new reference is released when `held` goes out of scope.
        if (object != nullptr) *object = std::move(held);
        return hr;
    }

    // Reading the information also removes it from the thread, so a later check cannot match the
    // text of an earlier failure.
    static std::u16string TakeErrorDescription() {
        IErrorInfo* raw = nullptr;
        if (GetErrorInfo(0, &raw) != S_OK) return u"<none>";
        auto info = ComPtr<IErrorInfo>::Adopt(raw);
        ComText description;
        info->GetDescription(description.Out());
        return std::u16string(description.View());
    }

    // Must be declared before components_, whose initialiser reads its path. Destruction runs the
    // other way round, so the override ends before the folder goes.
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
        // The row that expects E_UNEXPECTED needs a class for which the probe module's factory
        // succeeds without giving an object. The other rows fail earlier, so any class id does for
        // them.
        const Guid clsid = c.expected == E_UNEXPECTED ? probe::kEmpty : kUnregistered;
        // Clears what the previous row wrote; a row with an empty registration must really find no
        // file. Removing a file that is not there is no error.
        fs::remove(folder_.Path() / (FormatGuid(clsid) + ".component"));
        if (!c.registration.empty()) Register(clsid, c.registration);
        // A new recorder for each row, so that the last line seen below belongs to this row.
        qs_test::ScopedTraceRecorder trace;
        EXPECT_EQ(Create(clsid), c.expected);
        if (!c.registration.empty()) {
            // The reason is traced with the file it concerns.
            ASSERT_FALSE(trace.Lines().empty());
            // rfind() with position 0 matches only at the start of the line. The slash in the
            // prefix requires an absolute path to follow.
            EXPECT_EQ(trace.Lines().back().rfind("component runtime: /", 0), 0u) << trace.Lines().back();
        }
    }
}

TEST_F(ComponentModuleTest, ErrorInformationFromTheModuleReachesTheCallersThread) {
    Register(probe::kRefusing, std::string("module=") + QS_PROBE_MODULE + "\n");
    EXPECT_EQ(Create(probe::kRefusing), E_ACCESSDENIED);
    // The text is set by code in the module and read here, so both sides must share one error slot
    // for the thread.
    EXPECT_EQ(TakeErrorDescription(), u"probe factory refused");

    Register(probe::kFailingRun, std::string("module=") + QS_PROBE_MODULE + "\n");
    ComPtr<IUnknown> object;
    ASSERT_EQ(Create(probe::kFailingRun, &object), S_OK);
    // Creation succeeds for this class and the failure comes only with the run step, so error
    // information must also cross on a call made after creation.
    EXPECT_EQ(OleRun(object.Get()), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), u"probe object cannot run");
}

TEST_F(ComponentModuleTest, RelativeModulePathsResolveAgainstTheRegistrationFolder) {
    fs::copy_file(QS_PROBE_MODULE, folder_.Path() / "libprobe.so");
    // The spaces around the key and the value must be dropped, or neither the key nor the file
    // name would match.
    Register(probe::kFailingRun, "  module = libprobe.so  \n");
    ComPtr<IUnknown> object;
    EXPECT_EQ(Create(probe::kFailingRun, &object), S_OK);
}

TEST_F(ComponentModuleTest, RefusesRegistrationsAndModulesOthersMayChange) {
    const fs::path file = Register(probe::kFailingRun, std::string("module=") + QS_PROBE_MODULE + "\n");
    // 0646 lets all other users write and 0664 lets the group write; either bit alone is enough
    // for a refusal.
    for (const unsigned mode : {0646u, 0664u}) {
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        EXPECT_EQ(Create(probe::kFailingRun), E_ACCESSDENIED) << std::oct << mode;
    }

    // Back to a mode that is accepted. Register() below keeps it, so the next refusal can only
    // come from the module, whose mode 0757 lets others write.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    const fs::path module = folder_.Path() / "libprobe-copy.so";
    fs::copy_file(QS_PROBE_MODULE, module);
    ASSERT_EQ(chmod(module.c_str(), 0757), 0);
    Register(probe::kFailingRun, "module=" + module.string() + "\n");
    EXPECT_EQ(Create(probe::kFailingRun), E_ACCESSDENIED);
}

// The place of a module must be as safe as the module: no symbolic link that
// another user could turn, no folder on the way that another user could change.
TEST_F(ComponentModuleTest, RefusesModulesWhosePlaceOthersMayChange) {
    const fs::path open_folder = folder_.Path() / "open";
    const fs::path sticky_folder = folder_.Path() / "sticky";
    const fs::path linked_folder = folder_.Path() / "linked";
    for (const fs::path& folder : {open_folder, sticky_folder, linked_folder}) {
        fs::create_directories(folder);
        fs::copy_file(QS_PROBE_MODULE, folder / "libprobe.so");
    }
    // The modes are set with chmod because the umask limits those of newly created folders.
    ASSERT_EQ(chmod(open_folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky_folder.c_str(), 01777), 0);
    fs::create_symlink(linked_folder, folder_.Path() / "link-to-folder");
    fs::create_symlink(QS_PROBE_MODULE, folder_.Path() / "link-to-module.so");
    // A link as the last part of the path is refused, while a linked folder on the way is accepted
    // when the place it leads to passes. The sticky row depends on who runs the test: for root the
    // folder is root's own and passes. `says` is looked at only in rows that fail.
    const struct {
        const char* what;
        fs::path module;
        HRESULT expected;
        const char* says;
    } cases[] = {
        {"in a folder anyone may change", open_folder / "libprobe.so", E_ACCESSDENIED, "can be changed by other users"},
        // Only root's sticky folders (such as /tmp) keep one user's files from another.
        {"in a sticky folder that is not root's", sticky_folder / "libprobe.so",
         ::geteuid() == 0 ? S_OK : E_ACCESSDENIED, "can be changed by other users"},
        {"a symbolic link", folder_.Path() / "link-to-module.so", E_ACCESSDENIED, "is a symbolic link"},
        {"through a linked folder", folder_.Path() / "link-to-folder" / "libprobe.so", S_OK, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Register(probe::kFailingRun, "module=" + c.module.string() + "\n");
        qs_test::ScopedTraceRecorder trace;
        const HRESULT hr = Create(probe::kFailingRun);
        EXPECT_EQ(hr, c.expected) << FormatHresult(hr);
        if (Failed(c.expected)) {
            ASSERT_FALSE(trace.Lines().empty());
            EXPECT_NE(trace.Lines().back().find(c.says), std::string::npos) << trace.Lines().back();
        }
    }
}

TEST_F(ComponentModuleTest, RefusesModulesInAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another user";
    const fs::path foreign = folder_.Path() / "foreign";
    fs::create_directories(foreign);
    fs::copy_file(QS_PROBE_MODULE, foreign / "libprobe.so");
    // Only the folder changes hands; the module in it still belongs to root, so the refusal must
    // be about the folder.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    Register(probe::kFailingRun, "module=" + (foreign / "libprobe.so").string() + "\n");
    qs_test::ScopedTraceRecorder trace;
    EXPECT_EQ(Create(probe::kFailingRun), E_ACCESSDENIED);
    ASSERT_FALSE(trace.Lines().empty());
    EXPECT_NE(trace.Lines().back().find("belongs to user 65534"), std::string::npos) << trace.Lines().back();
}

// A folder that its group may change is as safe as the user's own only when
// that group is the user's own group: its members are then the user's
// choice. The test runs with a group id of its own, apart from its user id,
// so that neither can pass for the other.
TEST_F(ComponentModuleTest, AFolderWritableByItsGroupIsTrustedOnlyWhenItIsTheUsersGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another group";
    constexpr gid_t kOwnGroup = 4242;
    constexpr gid_t kOtherGroup = 65534;
    const struct {
        const char* what;
        gid_t group;
        HRESULT expected;
    } cases[] = {
        {"writable by the user's own group", kOwnGroup, S_OK},
        {"writable by another group", kOtherGroup, E_ACCESSDENIED},
    };
    // Sets the effective group for the rest of the test and goes back to group 0 on every way out,
    // including an assertion that returns early. A constructor cannot return a result, so `ok`
    // carries it to the assertion below.
    struct EffectiveGroup {
        explicit EffectiveGroup(gid_t group) : ok(::setegid(group) == 0) {}
        ~EffectiveGroup() { ::setegid(0); }
        bool ok;
    } own_group(kOwnGroup);
    ASSERT_TRUE(own_group.ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One folder for each row, such as "group-4242": copy_file() throws if the target exists.
        const fs::path folder = folder_.Path() / ("group-" + std::to_string(c.group));
        fs::create_directories(folder);
        fs::copy_file(QS_PROBE_MODULE, folder / "libprobe.so");
        ASSERT_EQ(::chown(folder.c_str(), 0, c.group), 0);
        // Mode 0770 gives the group write access and others none, so the two rows differ only in
        // which group that is.
        ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
        Register(probe::kFailingRun, "module=" + (folder / "libprobe.so").string() + "\n");
        qs_test::ScopedTraceRecorder trace;
        EXPECT_EQ(Create(probe::kFailingRun), c.expected);
        if (Failed(c.expected)) {
            ASSERT_FALSE(trace.Lines().empty());
            // The message must name the folder at fault, not just the module below it.
            EXPECT_NE(trace.Lines().back().find(folder.string() + " on the way to"), std::string::npos)
                << trace.Lines().back();
            EXPECT_NE(trace.Lines().back().find("(mode 0770)"), std::string::npos) << trace.Lines().back();
        }
    }
}

// What is checked is what runs: a module put in the checked one's place
// between the check and the load is never loaded.
TEST_F(ComponentModuleTest, AModuleSwappedInAfterTheCheckIsNotTheOneLoaded) {
    const fs::path module = folder_.Path() / "libprobe.so";
    const fs::path impostor = folder_.Path() / "libimpostor.so";
    fs::copy_file(QS_PROBE_MODULE, module);
    // This module loads but has no factory, so loading it would give ERROR_PROC_NOT_FOUND instead
    // of S_OK.
    fs::copy_file(QS_NO_FACTORY_MODULE, impostor);
    Register(probe::kFailingRun, "module=" + module.string() + "\n");
    int swaps = 0;
    // The hook runs after the check and before the load. The rename puts the other file under the
    // checked path, so a load that opened that path afresh would get the wrong module.
    qs_test::ScopedOverride<ModuleLoadHook, SetModuleLoadHook> hook([&](const fs::path& checked) {
        EXPECT_EQ(checked, module);
        fs::rename(impostor, module);
        ++swaps;
    });
    ComPtr<IUnknown> object;
    EXPECT_EQ(Create(probe::kFailingRun, &object), S_OK) << "the impostor, which exports no factory, was loaded";
    // Shows that the swap did take place; without it the success above would prove nothing.
    EXPECT_EQ(swaps, 1);
}

TEST_F(ComponentModuleTest, RegistrationsAreSearchedInTheOverrideTheUsersTheSystemsThenThePrefixFolder) {
    const fs::path data_home = folder_.Path() / "home-data";
    qs_test::EnvOverride home_data("XDG_DATA_HOME", data_home.string());
    // The relative entry and the empty one between the two colons must be skipped, and the slash
    // at the end must make no difference.
    qs_test::EnvOverride data_dirs("XDG_DATA_DIRS", "/opt/a/share:relative/ignored::/opt/b/share/");
    // The prefix is the parent of the folder that holds the running program: /x for /x/bin/test.
    const fs::path prefix = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    const fs::path below = fs::path("quillstroke") / "components";
    EXPECT_EQ(ComponentRegistrationFolders(),
              (std::vector<fs::path>{folder_.Path(), data_home / below, "/opt/a/share" / below,
                                     "/opt/b/share" / below, prefix / "share" / below}));
    {
        // A null value unsets the variable. The override folder then drops out of the list and the
        // two default system folders take the place of the /opt ones. The block ends before the
        // lookups below, which need the override again.
        qs_test::EnvOverride no_override("QUILLSTROKE_COMPONENTS", nullptr);
        qs_test::EnvOverride default_dirs("XDG_DATA_DIRS", nullptr);
        EXPECT_EQ(ComponentRegistrationFolders(),
                  (std::vector<fs::path>{data_home / below, "/usr/local/share" / below, "/usr/share" / below,
                                         prefix / "share" / below}));
    }

    // The first folder that holds the registration has it, usable or not.
    const std::string name = ComponentRegistrationName(probe::kFailingRun);
    fs::create_directories(data_home / below);
    std::ofstream(data_home / below / name) << "module=" << QS_PROBE_MODULE << "\n";
    // The override folder comes first but holds no registration yet, so the search goes on to the
    // user's folder.
    EXPECT_EQ(FindComponentRegistration(probe::kFailingRun), data_home / below / name);
    ComPtr<IUnknown> object;
    EXPECT_EQ(Create(probe::kFailingRun, &object), S_OK);
    const fs::path first = Register(probe::kFailingRun, "no module here\n");
    EXPECT_EQ(FindComponentRegistration(probe::kFailingRun), first);
    // The usable registration in the user's folder is still there, yet creation fails: the search
    // does not go on past a file without a module line.
    EXPECT_EQ(Create(probe::kFailingRun), REGDB_E_INVALIDVALUE);
}

}  // namespace
