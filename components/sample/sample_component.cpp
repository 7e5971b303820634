// The sample signing component: lets the user choose a certificate of the
// store, and reports the signer, location, remarks and appearance values of
// its settings file for that choice.

#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "base/notifier.h"
#include "base/text.h"
#include "base/time_text.h"
#include "component/component_registry.h"
#include "component/settings.h"
#include "component/sign_component.h"
#include "components/sample/certificate_choice.h"
#include "components/sample/sample_config.h"
#include "components/sample/store_listing.h"
#include "desktop/notice.h"

namespace sample {
namespace {

using namespace component;

constexpr char16_t kSource[] = u"Quillstroke sample component";

// What a finished signing operation left for the Get methods.
struct Operation {
    OfferedCertificate certificate;
    SampleConfig config;
    std::int64_t sign_time = 0;
};

// Hands `utf8` to the caller as a newly made UTF-16 text. A null `out` gives E_POINTER; of the
// failures of the copy, only lack of memory is also reported with a message.
HRESULT CopyOut(const std::string& utf8, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    const HRESULT hr = CopyTextOut(base::Utf8ToUtf16(utf8), out);
    return hr == E_OUTOFMEMORY ? ReportError(hr, u"Out of memory.", kSource) : hr;
}

// gmtime_r returns null for a time whose year does not fit its fields; that case and an empty text
// both end in the fallback wording.
std::string UtcText(std::int64_t seconds) {
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm utc{};
    const std::string text = gmtime_r(&moment, &utc) != nullptr ? base::UtcText(utc) : std::string();
    return text.empty() ? "an unknown time" : text;
}

// StartSign fills `operation_`, and the Get methods read it through WithOperation, which refuses
// them while it is empty. Reading does not use the operation up, so the Get methods can be called
// in any order and repeatedly until the next StartSign.
class SampleComponent final : public ComObject<SampleComponent, ISignComponent2, ISupportErrorInfo> {
public:
    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // IUnknown is a base of both interfaces, so the path through ISignComponent2 has to be
        // named; using the same one each time also keeps the object's identity pointer constant,
        // as COM requires.
        if (iid == IID_IUnknown) return Offer<IUnknown, ISignComponent2>(object);
        if (iid == IID_ISupportErrorInfo) return Offer<ISupportErrorInfo>(object);
        // One pointer serves both versions of the interface, because ISignComponent2 extends
        // ISignComponent and its method table begins with the older methods.
        if (IsSignInterface(iid)) return Offer<ISignComponent2>(object);
        return NoInterface(object);
    }

    // S_FALSE is a success code as well, so a caller has to compare with S_OK to learn the answer.
    HRESULT InterfaceSupportsErrorInfo(const Guid& iid) override { return IsSignInterface(iid) ? S_OK : S_FALSE; }

    // The caller's identifier changes nothing in what this component does.
    HRESULT SetCallerIdentifier(BSTR /*identifier*/) override { return S_OK; }

    HRESULT StartSign() override {
        return Guarded([&] {
            // The former result goes first: after a failed or cancelled choice, the Get methods
            // report that no operation has finished instead of describing the previous one.
            operation_.reset();
            const StoreListing store = ListStore();
            // The settings are loaded anew for each operation and before the choice, which needs
            // `always_choose` from them.
            SampleConfig config = LoadSampleConfig();
            const CertificateChoice choice = ChooseCertificate(store, config.always_choose);
            if (Failed(choice.result)) return ReportError(choice.result, choice.error, kSource);
            Operation operation;
            operation.certificate = choice.certificate;
            operation.config = std::move(config);
            operation.sign_time = static_cast<std::int64_t>(std::time(nullptr));
            // Stored only once complete, so an exception in an earlier step leaves `operation_`
            // empty rather than half filled.
            operation_ = std::move(operation);
            return S_OK;
        });
    }

    // The sign data is a readable sentence naming the signer, the thumbprint and the time, built
    // anew from the stored operation on each call.
    HRESULT GetSignData(BSTR* signData) override {
        return WithOperation([&](const Operation& op) {
            return CopyOut("Signature by " + SignerName(op) + " with the certificate " + op.certificate.thumbprint +
                               ", made " + UtcText(op.sign_time) + ".",
                           signData);
        });
    }

    HRESULT GetSignInfo(BSTR* signerName, BSTR* location, BSTR* remarks, std::int64_t* tmSign) override {
        return WithOperation([&](const Operation& op) {
            // Checked before the first text is copied, so that a null `tmSign` hands out no text
            // the caller would have to free.
            if (tmSign == nullptr) return E_POINTER;
            for (auto [text, out] : {std::pair{SignerName(op), signerName}, std::pair{op.config.location, location},
                                     std::pair{op.config.remarks, remarks}}) {
                // The texts are copied in the order name, location, remarks; the first failure
                // ends the call, and the time is then not stored.
                if (HRESULT hr = CopyOut(text, out); Failed(hr)) return hr;
            }
            *tmSign = op.sign_time;
            return S_OK;
        });
    }

    HRESULT GetSignAppearance(std::int32_t* date, std::int32_t* loc, std::int32_t* logo, std::int32_t* name,
                              std::int32_t* reserved, std::int32_t* labels) override {
        return WithOperation([&](const Operation& op) {
            // The order here must match that of the `appearance` values in the settings: index 0
            // goes to `date`, index 2 to `logo`, index 5 to `labels`.
            std::int32_t* outs[] = {date, loc, logo, name, reserved, labels};
            for (std::size_t i = 0; i < std::size(outs); ++i) {
                if (outs[i] == nullptr) return E_POINTER;
                *outs[i] = op.config.appearance[i];
            }
            return S_OK;
        });
    }

    HRESULT GetThumbprint(BSTR* thumbprint) override {
        return WithOperation([&](const Operation& op) { return CopyOut(op.certificate.thumbprint, thumbprint); });
    }

private:
    // QueryInterface and InterfaceSupportsErrorInfo share this test, so the interfaces offered for
    // signing are the ones said to report errors.
    static bool IsSignInterface(const Guid& iid) {
        return iid == settings::IidSignComponent() || iid == settings::IidSignComponent2();
    }

    // A name in the settings takes precedence over the certificate's own; what counts is whether
    // it is set, not whether it has text.
    static std::string SignerName(const Operation& op) {
        return op.config.signer_name ? *op.config.signer_name : op.certificate.DisplayName();
    }

    // Keeps exceptions from crossing the interface.
    template <class Body>
    static HRESULT Guarded(Body body) {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            return ReportError(E_OUTOFMEMORY, u"Out of memory.", kSource);
        } catch (const std::exception& error) {
            return ReportError(E_FAIL, base::Utf8ToUtf16(error.what()), kSource);
        }
    }

    // Runs `body` on the finished operation, or reports E_UNEXPECTED when there is none. The check
    // sits inside Guarded, so exceptions from `body` become result codes as well.
    template <class Body>
    HRESULT WithOperation(Body body) {
        return Guarded([&] {
            if (!operation_) {
                return ReportError(E_UNEXPECTED, u"No signing operation has finished; call StartSign first.",
                                   kSource);
            }
            return body(*operation_);
        });
    }

    std::optional<Operation> operation_;
};

// The module keeps a runtime of its own (only the factory is exported), and
// so a notifier slot of its own, which no program fills: the notices of its
// certificate choice go to the desktop, as the broker's do.
void InstallDesktopNotifier() {
    static std::once_flag once;
    // Repeated factory calls keep the first notifier; if making it throws, the flag stays unset
    // and the next call tries again.
    std::call_once(once, [] { base::SetNotifier(std::make_shared<desktop::DesktopNotifier>()); });
}

}  // namespace
}  // namespace sample

// The module's entry point: makes one component for the class id the settings name, and answers
// any other id with CLASS_E_CLASSNOTAVAILABLE. From the null check on, `*object` is null unless
// the call succeeds. Detach passes the reference on, so the caller has to release it.
extern "C" __attribute__((visibility("default"))) component::HRESULT QuillstrokeCreateComponent(
    const component::ComponentHost* host, const component::Guid* clsid, component::IUnknown** object) {
    using namespace component;
    AttachComponentHost(host);
    if (object == nullptr || clsid == nullptr) return E_POINTER;
    *object = nullptr;
    try {
        sample::InstallDesktopNotifier();
        if (*clsid != settings::ComponentClassId()) return CLASS_E_CLASSNOTAVAILABLE;
        *object = MakeComObject<ISignComponent2, sample::SampleComponent>().Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
