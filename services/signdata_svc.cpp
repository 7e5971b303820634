#include "services/signdata_svc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "base/text.h"
#include "base/time_text.h"
#include "base/trace.h"
#include "certstore/pkcs11/release_logins.h"
#include "component/com_runtime.h"
#include "component/com_text.h"
#include "component/settings.h"
#include "ipc/channel.h"
#include "ipc/pipe_transport.h"
#include "services/cert_signing.h"
#include "services/component_error.h"
#include "services/narrow_text.h"
#include "services/sign_component_ptr.h"
#include "services/signing_failures.h"

namespace {

// The thread's component initialisation for one request: undone exactly once
// when it succeeded, after the component has been released.
class ComApartment {
public:
    ComApartment() : initialised_(component::Succeeded(component::CoInitialize(nullptr))) {}
    ~ComApartment() {
        if (initialised_) component::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    const bool initialised_;
};

// A component text up to its first zero unit, as the reply appends it.
std::u16string_view TextUpToZero(const component::ComText& text) {
    const std::u16string_view all = text.View();
    return all.substr(0, std::min(all.size(), all.find(u'\0')));
}

// What one signing operation gathered for the reply.
struct SignOperation {
    std::uint32_t sign_data_units = 0;  // field 1
    std::string sign_data;              // field 2
    component::ComText signer_name;      // field 3
    component::ComText location;         // field 4
    std::int32_t date = 0, loc = 0, logo = 0, name = 0, labels = 0;  // fields 5 to 9
    std::string sign_time;              // field 10
    std::uint32_t thumbprint_units = 0;  // field 11
    std::optional<std::string> thumbprint;  // field 12
    const char* step = "CreateInstance";   // the component call under way, for the reason of a failure
};

// Stores a thumbprint in SelectedThumbprint. A thumbprint too long for the
// buffer is cut to 49 characters, so the buffer stays terminated and names no
// certificate (a SHA-1 thumbprint has 40), rather than leaving the previous
// certificate selected.
void SelectThumbprint(const std::string& thumbprint) {
    std::memset(SelectedThumbprint, 0, sizeof SelectedThumbprint);
    std::memcpy(SelectedThumbprint, thumbprint.data(), std::min(thumbprint.size(), sizeof SelectedThumbprint - 1));
}

void AppendField(ipc::ByteString& info, std::string_view field) {
    info.append(field);
    info.push_back('~');
}

void AppendNumber(ipc::ByteString& info, std::int64_t number) { AppendField(info, std::to_string(number)); }

// The thumbprint copy as the reply carries it. The copy is cut to as many
// bytes as the component's text had units, which can end it inside a
// character; the reply's text is whole characters, where such an end is one
// U+FFFD.
std::string ThumbprintField(const std::string& thumbprint) { return base::Utf16ToUtf8(base::Utf8ToUtf16(thumbprint)); }

// Runs one signing operation through the component and gathers what the
// reply needs. False on a failure of the operation that it has reported; a
// failing call after StartSign raises, with op.step naming it. The component
// and the thread's initialisation are released on every path. Stores the
// thumbprint in SelectedThumbprint when the component reported one.
bool RunSigningOperation(SignOperation& op) {
    ComApartment apartment;
    // Declared after the apartment: released before the apartment ends, on
    // every path out of here.
    SignComponentPtr esign;

    base::Trace("Before CreateInstance");
    if (const component::HRESULT hr = esign.CreateInstance(settings::ComponentClassId()); component::Failed(hr)) {
        signing_failure::ComponentNotCreated(hr);
        return false;
    }

    // The fixed line first, then the reason.
    const auto caught = [] { base::Trace("StartSign Catch !!!!!!! "); };
    try {
        op.step = "SetCallerIdentifier";
        const std::string caller = settings::CallerIdentifier();
        const component::ComText identifier = FromNarrowText(caller.c_str());
        esign.SetCallerIdentifier(identifier.Get());
        op.step = "StartSign";
        base::Trace("Before StartSign");
        esign.StartSign();
        base::Trace("After StartSign");
    } catch (const ComponentError& error) {
        caught();
        signing_failure::ComponentCallFailed(op.step, error);
        return false;
    } catch (const std::exception& error) {
        caught();
        signing_failure::ComponentCallFailed(op.step, &error);
        return false;
    } catch (...) {
        caught();
        signing_failure::ComponentCallFailed(op.step, nullptr);
        return false;
    }

    op.step = "GetSignData";
    base::Trace("Before GetSignData");
    const component::ComText sign_details = esign.GetSignData();
    op.sign_data_units = sign_details.Length();
    if (op.sign_data_units == 0) {
        signing_failure::NoSignData();
        return false;
    }
    // The whole converted text: cutting it to as many bytes as it has UTF-16
    // units would cut multi-byte characters.
    op.sign_data = ToNarrowText(sign_details.Get()).value_or(std::string());

    component::ComText remarks;
    std::int64_t tm_sign = 0;
    op.step = "GetSignInfo";
    base::Trace("Before GetSignInfo");
    esign.GetSignInfo(op.signer_name, op.location, remarks, tm_sign);
    op.sign_time = base::CTime64(tm_sign).value_or(std::string());

    std::int32_t reserved = 0;
    op.step = "GetSignAppearance";
    base::Trace("Before GetSignAppearance");
    esign.GetSignAppearance(op.date, op.loc, op.logo, op.name, reserved, op.labels);

    op.step = "GetThumbprint";
    base::Trace("Before GetThumbprint");
    const component::ComText cert_data = esign.GetThumbprint();
    op.thumbprint_units = cert_data.Length();
    if (op.thumbprint_units > 1) {
        std::string converted = ToNarrowText(cert_data.Get()).value_or(std::string());
        converted.resize(std::min<std::size_t>(converted.size(), op.thumbprint_units));
        SelectThumbprint(converted);
        op.thumbprint = std::move(converted);
    }
    return true;
}

}  // namespace

void QuillstrokePIBrokerSignDataSvc::SignDummyCert(const char* thumbprint) {
    cert_signing::SignDummyCert(thumbprint, found_on_token_, bCertTimeInvalid, cbSignBlob);
}

int QuillstrokePIBrokerSignDataSvc::OnMsg(Channel* channel, const ipc::ByteBuffer&) {
    base::Trace("in OnMsg");
    // A new choice of certificate: tokens made or removed since the last one
    // are offered as they are, even on a module that a login keeps loaded.
    certstore::ForgetLoginsThatHideTokens();
    SignOperation op;
    bool complete = false;
    // A failing component call is answered with the empty reply; the
    // component is released before the user is told.
    try {
        complete = RunSigningOperation(op);
    } catch (const ComponentError& error) {
        signing_failure::ComponentCallFailed(op.step, error);
    } catch (const std::exception& error) {
        signing_failure::ComponentCallFailed(op.step, &error);
    } catch (...) {
        signing_failure::ComponentCallFailed(op.step, nullptr);
    }
    if (!complete) return SendMsg(ipc::kSignDataReply, channel);

    base::Trace("Before SignDummyCert");
    if (op.thumbprint) SignDummyCert(op.thumbprint->c_str());
    base::Trace("After SignDummyCert");

    // The reply text is built as the narrow text it is sent as: the
    // component's texts converted once, the rest narrow already.
    ipc::ByteString narrow;
    try {
        AppendNumber(narrow, op.sign_data_units);
        AppendField(narrow, op.sign_data);
        AppendField(narrow, base::Utf16ToUtf8(TextUpToZero(op.signer_name)));
        AppendField(narrow, base::Utf16ToUtf8(TextUpToZero(op.location)));
        for (std::int32_t number : {op.date, op.loc, op.logo, op.name, op.labels}) AppendNumber(narrow, number);
        AppendField(narrow, op.sign_time);
        AppendNumber(narrow, op.thumbprint_units);
        AppendField(narrow, op.thumbprint ? ThumbprintField(*op.thumbprint) : std::string());
        AppendNumber(narrow, bCertTimeInvalid);
        AppendNumber(narrow, static_cast<std::int32_t>(cbSignBlob));
    } catch (const std::bad_alloc&) {
        narrow.clear();
    }

    base::Trace("Signature Data before return from Server");
    if (!narrow.empty()) base::Trace(narrow);
    ipc::Value reply =
        narrow.empty() ? ipc::Value(ipc::ByteBuffer{0, nullptr}) : ipc::Value::FromBlob(std::move(narrow));
    return SendMsg(ipc::kSignDataReply, channel, reply);
}
