#pragma once
// --list-fields: the signature fields of each PDF of the command line, one a
// line (page, state, name), and nothing signed.

#include "tools/sign/options.h"

namespace signtool {

// Lists the fields of every file of `options`; a file that cannot be read as
// a PDF is named with its reason and the others are still listed. The exit
// status: 0 when every file was listed, 1 otherwise.
int ListFields(const Options& options);

}  // namespace signtool
