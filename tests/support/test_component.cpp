/*
 * Provides a signing object whose answers come from a script shared with the test. The registered
 * factory and the objects it makes hold the same script, which is read anew at each call, so a
 * test can change answers between calls and read the observations afterwards. Each sign method
 * first asks Scripted(), which logs the call and may replace the method's normal work; otherwise
 * the script's values are copied to the out-parameters. The count of living objects is one for the
 * whole process, not one per script.
 */
#include "tests/support/test_component.h"

#include <atomic>
#include <stdexcept>

#include "component/error_info.h"
#include "component/settings.h"

namespace qs_test {
namespace {

using namespace component;

// Atomic, so objects may be made and released on different threads.
std::atomic<int> g_live{0};

// Indexed by the value of SignMethod, so the order must stay that of the enum.
constexpr const char* kMethodNames[] = {"SetCallerIdentifier", "StartSign",         "GetSignData",
                                        "GetSignInfo",         "GetSignAppearance", "GetThumbprint"};

// Gives the caller a new string to own. An absent text yields a null BSTR and S_OK, while an empty
// text still goes through SysAllocStringLen. The pointer stored in `handed` is an observation
// only: it does not keep the string alive, and early error returns leave it as it was.
HRESULT CopyOut(const std::optional<std::u16string>& text, BSTR* out, const char16_t** handed = nullptr) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (text) {
        *out = SysAllocStringLen(text->data(), static_cast<std::uint32_t>(text->size()));
        if (*out == nullptr) return E_OUTOFMEMORY;
    }
    if (handed != nullptr) *handed = *out;
    return S_OK;
}

class TestSignComponent final
    : public ComObject<TestSignComponent, ISignComponent2, ISupportErrorInfo, IRunnableObject> {
public:
    explicit TestSignComponent(std::shared_ptr<TestComponentScript> script) : script_(std::move(script)) {
        ++g_live;
    }
    ~TestSignComponent() { --g_live; }

    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // The class has several interface bases, so IUnknown is taken through one fixed base: COM
        // identity needs the same pointer at every query.
        if (iid == IID_IUnknown) return Offer<IUnknown, ISignComponent2>(object);
        if (iid == IID_IRunnableObject) return Offer<IRunnableObject>(object);
        // An object set to kDenies still offers this interface and says no later, in
        // InterfaceSupportsErrorInfo; only kNotOffered hides it here.
        if (iid == IID_ISupportErrorInfo && script_->error_info != ErrorInfoSupport::kNotOffered) {
            return Offer<ISupportErrorInfo>(object);
        }
        if (iid == settings::IidSignComponent()) return Offer<ISignComponent2>(object);
        // The object implements ISignComponent2 in either case; the script only decides whether a
        // query for its id is admitted.
        if (iid == settings::IidSignComponent2() && script_->offers_sign_component2) {
            return Offer<ISignComponent2>(object);
        }
        return NoInterface(object);
    }

    HRESULT Run() override { return script_->run_result; }

    HRESULT InterfaceSupportsErrorInfo(const Guid& iid) override {
        // Recorded before the answer is worked out, so refused ids are listed too.
        script_->error_info_queries.push_back(iid);
        const bool sign_interface = iid == settings::IidSignComponent() || iid == settings::IidSignComponent2();
        return script_->error_info == ErrorInfoSupport::kConfirms && sign_interface ? S_OK : S_FALSE;
    }

    HRESULT SetCallerIdentifier(BSTR identifier) override {
        // Any listed outcome, even S_OK, returns here and leaves caller_identifier as it was.
        if (auto outcome = Scripted(SignMethod::SetCallerIdentifier)) return *outcome;
        // Keeps a null identifier (nullopt) apart from an empty one; taking the length from
        // SysStringLen also keeps embedded null characters.
        script_->caller_identifier =
            identifier ? std::optional<std::u16string>(std::u16string(identifier, SysStringLen(identifier)))
                       : std::nullopt;
        return S_OK;
    }

    HRESULT StartSign() override {
        if (auto outcome = Scripted(SignMethod::StartSign)) return *outcome;
        return S_OK;
    }

    HRESULT GetSignData(BSTR* signData) override {
        if (auto outcome = Scripted(SignMethod::GetSignData)) return *outcome;
        return CopyOut(script_->sign_data, signData, &script_->last_sign_data);
    }

    HRESULT GetSignInfo(BSTR* signerName, BSTR* location, BSTR* remarks, std::int64_t* tmSign) override {
        if (auto outcome = Scripted(SignMethod::GetSignInfo)) return *outcome;
        // Checked before any text is allocated, so a null tmSign leaves no strings behind.
        if (tmSign == nullptr) return E_POINTER;
        for (auto [text, out] : {std::pair{&script_->signer_name, signerName}, std::pair{&script_->location, location},
                                 std::pair{&script_->remarks, remarks}}) {
            if (HRESULT hr = CopyOut(*text, out); Failed(hr)) return hr;
        }
        *tmSign = script_->sign_time;
        return S_OK;
    }

    HRESULT GetSignAppearance(std::int32_t* date, std::int32_t* loc, std::int32_t* logo, std::int32_t* name,
                              std::int32_t* reserved, std::int32_t* labels) override {
        if (auto outcome = Scripted(SignMethod::GetSignAppearance)) return *outcome;
        // Same order as the script's appearance array: with the default script date receives 1 and
        // labels 6.
        std::int32_t* outs[] = {date, loc, logo, name, reserved, labels};
        for (std::size_t i = 0; i < 6; ++i) {
            if (outs[i] == nullptr) return E_POINTER;
            *outs[i] = script_->appearance[i];
        }
        return S_OK;
    }

    HRESULT GetThumbprint(BSTR* thumbprint) override {
        if (auto outcome = Scripted(SignMethod::GetThumbprint)) return *outcome;
        return CopyOut(script_->thumbprint, thumbprint, &script_->last_thumbprint);
    }

private:
    // Records the call; the scripted result when the method has an outcome.
    std::optional<HRESULT> Scripted(SignMethod method) {
        // Logged before the outcome is looked up, so calls that fail or throw appear in the list
        // as well.
        script_->calls.emplace_back(kMethodNames[static_cast<int>(method)]);
        const auto found = script_->outcomes.find(method);
        // No entry means the caller goes on with its normal work. An entry with S_OK is different:
        // the method returns S_OK at once and its out-parameters stay untouched.
        if (found == script_->outcomes.end()) return std::nullopt;
        const MethodOutcome& outcome = found->second;
        // Takes precedence over the result and the error description of the same outcome.
        if (outcome.throws) throw std::runtime_error("test component raised an exception");
        if (outcome.error_description) {
            return ReportError(outcome.result, *outcome.error_description, u"Quillstroke test component");
        }
        return outcome.result;
    }

    std::shared_ptr<TestComponentScript> script_;
};

}  // namespace

int LiveTestComponents() { return g_live.load(); }

// The factory keeps its own reference to the script. When create_result is a failure no object is
// constructed, so the live count does not move; otherwise Detach() passes the new object's
// reference to the caller.
ComponentRegistration RegisterTestComponent(const Guid& clsid, std::shared_ptr<TestComponentScript> script) {
    return RegisterComponentFactory(clsid, [script](IUnknown** object) {
        *object = nullptr;
        if (Failed(script->create_result)) return script->create_result;
        *object = MakeComObject<ISignComponent2, TestSignComponent>(script).Detach();
        return S_OK;
    });
}

}  // namespace qs_test
