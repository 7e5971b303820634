#pragma once
// Settings of the broker's signing component: the class id it is created by,
// the ids of its two interfaces, and the caller identifier text handed to it.
// Each has a built-in default and an environment override:
//   QUILLSTROKE_COMPONENT_CLSID     class id of the signing component
//   QUILLSTROKE_IID_SIGNCOMPONENT   id of ISignComponent
//   QUILLSTROKE_IID_SIGNCOMPONENT2  id of ISignComponent2
//   QUILLSTROKE_CALLER_ID           caller identifier, 32 upper-case hex digits
// An override that is not well formed is ignored with a trace line and the
// default is used.

#include <string>
#include <string_view>

#include "component/guid.h"

namespace settings {

// The default class id comes from component/CMakeLists.txt, which also
// registers the sample component (components/) under it.
inline constexpr std::string_view kDefaultComponentClsid = QS_DEFAULT_COMPONENT_CLSID;
inline constexpr std::string_view kDefaultIidSignComponent = "{3DFF1F26-5F47-423C-B84B-3BFD1469124B}";
inline constexpr std::string_view kDefaultIidSignComponent2 = "{C0FF9799-F6EB-45F6-8FD9-C6CA7C295033}";
inline constexpr std::string_view kDefaultCallerIdentifier = "996F3DD05ECCA51CBD24C95047501452";

component::Guid ComponentClassId();
component::Guid IidSignComponent();
component::Guid IidSignComponent2();
std::string CallerIdentifier();

// Whether a text is a caller identifier: exactly 32 digits 0-9, A-F.
bool IsCallerIdentifier(std::string_view text);

}  // namespace settings
