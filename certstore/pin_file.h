#pragma once
// PINs and passwords that scripts give in a file: the pin-source of a PKCS #11
// URI, or the password file of an NSS database. The file must be the user's
// own and closed to everyone else, as ssh asks of its keys.

#include <string>
#include <string_view>

#include "base/result.h"
#include "certstore/secret_text.h"

namespace certstore {

// The local path that a pin-source names: "file:/path", "file:///path",
// "file://localhost/path" or "/path". Empty when it names nothing this system
// reads (a relative path, another host, a program).
std::string PinSourcePath(std::string_view pin_source);

// The first line of `path`, without its line end. The file must be a
// regular file, not a symbolic link, owned by the user, with no permission
// for group or others (mode 0600 or 0400); otherwise the failure says what is
// wrong and what to do.
base::Result<SecretText> ReadPinFile(const std::string& path);

}  // namespace certstore
