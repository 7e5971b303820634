#include "services/signing_failures.h"

#include <filesystem>

#include "base/notifier.h"
#include "base/text.h"
#include "base/trace.h"
#include "component/component_registry.h"
#include "component/settings.h"
#include "services/cert_signing.h"
#include "services/component_error.h"

namespace signing_failure {
namespace {

using namespace component;

constexpr char kNothingSigned[] = "Nothing was signed.";
// A desktop user cannot set a variable for the broker; a terminal command can show its steps.
constexpr char kTraceAdvice[] =
    "If it happens again, sign the file with `quillstroke-sign --trace FILE` in a terminal to see each step.";

void Tell(const std::string& text) { base::Notify(text, kSigningNoticeCaption, base::kNoticeIconError); }

// The registration file that was found, else its name.
std::string RegistrationFile() {
    const Guid clsid = settings::ComponentClassId();
    const std::filesystem::path file = FindComponentRegistration(clsid);
    return file.empty() ? ComponentRegistrationName(clsid) : file.string();
}

// Where registrations are looked for: "A, B, C".
std::string RegistrationFolders() {
    std::string folders;
    for (const std::filesystem::path& folder : ComponentRegistrationFolders()) {
        folders += (folders.empty() ? "" : ", ") + folder.string();
    }
    return folders;
}

// What to do about a component that cannot be created. A desktop user
// cannot set a variable for the broker: the advice names a file or a step.
std::string CreationAdvice(HRESULT hr) {
    if (hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)) {
        return "Install Quillstroke again, or correct the module= line of " + RegistrationFile() + ".";
    }
    if (hr == REGDB_E_CLASSNOTREG || hr == HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT) ||
        hr == HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)) {
        return "Install Quillstroke again.";
    }
    if (hr == REGDB_E_READREGDB || hr == REGDB_E_INVALIDVALUE) {
        return "Correct the registration file: it needs a line module=PATH naming the component's module.";
    }
    if (hr == E_ACCESSDENIED) {
        return "Make the registration file and the module yours (or root's) and writable by nobody else "
               "(chmod go-w).";
    }
    return kTraceAdvice;
}

bool Cancelled(HRESULT hr) { return hr == HRESULT_FROM_WIN32(ERROR_CANCELLED); }

}  // namespace

std::string CreationFailureReason(HRESULT hr) {
    if (hr == REGDB_E_CLASSNOTREG) {
        return "it is not registered: none of the folders " + RegistrationFolders() + " holds " +
               ComponentRegistrationName(settings::ComponentClassId());
    }
    if (hr == REGDB_E_READREGDB || hr == E_ACCESSDENIED || hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)) {
        // Checked again, to name the file or folder at fault (a folder's mode,
        // not the files', is often the cause).
        const std::string problem = RegisteredModuleProblem(settings::ComponentClassId());
        if (!problem.empty()) return problem;
    }
    if (hr == REGDB_E_READREGDB) return "its registration file " + RegistrationFile() + " cannot be read";
    if (hr == REGDB_E_INVALIDVALUE) return "its registration file " + RegistrationFile() + " names no module";
    if (hr == E_ACCESSDENIED) {
        return "its registration file or module may be changed by other users, so it is not loaded";
    }
    if (hr == HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)) {
        return "the module that " + RegistrationFile() + " names does not exist";
    }
    if (hr == HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)) return "its module cannot be loaded";
    if (hr == HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)) return "its module is not a signing component (no factory)";
    if (hr == E_NOINTERFACE) return "the object made is not a signing component (no ISignComponent2)";
    if (hr == E_OUTOFMEMORY) return "there is not enough memory";
    return "it failed to start (" + FormatHresult(hr) + ")";
}

void ComponentNotCreated(HRESULT hr) {
    const std::string reason = CreationFailureReason(hr);
    base::Trace("signing component: " + FormatGuid(settings::ComponentClassId()) + " cannot be created (" +
                FormatHresult(hr) + "): " + reason);
    // A reason that ends in its own remedy ("...; run chmod go-w /x") needs no
    // other advice, and the remedy comes first.
    const std::size_t remedy = reason.rfind("; run ");
    if (hr == E_ACCESSDENIED && remedy != std::string::npos) {
        Tell("Run " + reason.substr(remedy + 6) + ", then sign again.\nThe signing component was not started: " +
             reason.substr(0, remedy) + ". " + kNothingSigned);
        return;
    }
    Tell("The signing component cannot be started: " + reason + ". " + kNothingSigned + "\n" + CreationAdvice(hr));
}

void ComponentCallFailed(std::string_view method, const ComponentError& error) {
    const std::string description = base::Utf16ToUtf8(error.Description());
    const HRESULT hr = error.Error();
    base::Trace("signing component: " + std::string(method) + " failed (" + FormatHresult(hr) + ")" +
                (Cancelled(hr) ? " (cancelled)" : "") + (description.empty() ? "" : ": " + description));
    if (Cancelled(hr)) return;
    // The component's own words say what went wrong and what to do.
    if (!description.empty()) {
        Tell(description);
        return;
    }
    Tell("The signing component failed in " + std::string(method) + " (" + FormatHresult(hr) +
         ") without saying why. " + kNothingSigned + "\n" + kTraceAdvice);
}

void ComponentCallFailed(std::string_view method, const std::exception* error) {
    base::Trace("signing component: " + std::string(method) + " failed: " +
                (error != nullptr ? error->what() : "an unknown exception"));
    Tell("The signing component failed in " + std::string(method) + ". " + kNothingSigned + "\n" + kTraceAdvice);
}

void NoSignData() {
    base::Trace("signing component: GetSignData gave no sign data");
    Tell(std::string("The signing component gave nothing to sign. ") + kNothingSigned + "\n" + kTraceAdvice);
}

}  // namespace signing_failure
