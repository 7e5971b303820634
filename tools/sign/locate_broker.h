#pragma once
// Which broker program quillstroke-sign starts.

#include <string>

namespace signtool {

// `option` when given; else quillstroke-broker in this program's own folder
// when it is there and executable; else the bare name, looked up on PATH.
std::string LocateBroker(const std::string& option);

}  // namespace signtool
