#pragma once
// A signing run over the files of the command line: one broker, one SignData
// (one choice of certificate, one PIN), then one SignCert per file.
//
// Before anything is signed every output is checked (an existing one is kept
// unless --force; two files may not share one). A file that cannot be signed
// (unreadable, too large, not a PDF, damaged, encrypted) is named with its
// reason and passed over; a failure of the certificate, the PIN, the token or
// the broker stops the run, since no later file could be signed either.
// Ctrl-C stops after the file being signed. Outputs are written whole or not
// at all.

#include "tools/sign/options.h"

namespace signtool {

// Exit statuses.
inline constexpr int kSigned = 0;         // every file signed
inline constexpr int kFailed = 1;         // at least one file not signed
inline constexpr int kUsageError = 2;
inline constexpr int kInterrupted = 130;  // stopped by Ctrl-C (128 + SIGINT)

// Signs the files of `options`; the exit status.
int SignFiles(const Options& options);

}  // namespace signtool
