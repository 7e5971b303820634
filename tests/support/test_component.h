#pragma once
// A signing component for tests, registered in-process under a class id.
// A test fills a TestComponentScript with what each method returns and where
// the component fails, and reads back what the component saw. Every object
// the component makes is counted while it lives, so a test can check that
// all references were released.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "component/com_runtime.h"
#include "component/sign_component.h"

namespace qs_test {

enum class SignMethod {
    SetCallerIdentifier,
    StartSign,
    GetSignData,
    GetSignInfo,
    GetSignAppearance,
    GetThumbprint,
};

// What one method does instead of its normal work.
struct MethodOutcome {
    component::HRESULT result = component::S_OK;       // returned as it is
    std::optional<std::u16string> error_description;  // error information left for the thread
    bool throws = false;                              // raise std::runtime_error instead
};

enum class ErrorInfoSupport {
    kConfirms,       // offers ISupportErrorInfo, S_OK for both sign interfaces
    kDenies,         // offers ISupportErrorInfo, S_FALSE for every interface
    kNotOffered,     // no ISupportErrorInfo at all
};

struct TestComponentScript {
    // Failures of creation.
    component::HRESULT create_result = component::S_OK;  // of the factory
    component::HRESULT run_result = component::S_OK;     // of IRunnableObject::Run
    bool offers_sign_component2 = true;                // QueryInterface for ISignComponent2
    ErrorInfoSupport error_info = ErrorInfoSupport::kConfirms;

    // Methods listed here do what their outcome says; out-parameters are
    // filled only by methods that succeed.
    std::map<SignMethod, MethodOutcome> outcomes;

    // Results of the methods (a null optional is a null text).
    std::optional<std::u16string> sign_data = u"Test sign data";
    std::optional<std::u16string> signer_name = u"Test Signer";
    std::optional<std::u16string> location = u"Test Location";
    std::optional<std::u16string> remarks = u"Test Remarks";
    std::int64_t sign_time = 0;
    std::array<std::int32_t, 6> appearance{1, 2, 3, 4, 5, 6};  // Date, Loc, Logo, Name, Reserved, Labels
    std::optional<std::u16string> thumbprint = u"0123456789ABCDEF0123456789ABCDEF01234567";

    // Observations.
    std::vector<std::string> calls;  // method names in call order
    std::optional<std::u16string> caller_identifier;
    std::vector<component::Guid> error_info_queries;  // ids asked of InterfaceSupportsErrorInfo
    const char16_t* last_sign_data = nullptr;        // the text GetSignData handed out
    const char16_t* last_thumbprint = nullptr;       // the text GetThumbprint handed out
};

// Objects of the test component alive now.
int LiveTestComponents();

// Registers the test component under `clsid` for as long as the result lives.
[[nodiscard]] component::ComponentRegistration RegisterTestComponent(const component::Guid& clsid,
                                                                    std::shared_ptr<TestComponentScript> script);

}  // namespace qs_test
