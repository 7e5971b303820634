#pragma once
// What `quillstroke-store list` shows: one row for each certificate of every
// source, as a table for people or as JSON for scripts.

#include <iosfwd>
#include <string>
#include <vector>

#include "certstore/my_store.h"

namespace storetool {

struct ListedRow {
    std::string thumbprint;  // 40 upper-case hex digits; "?" x 40 when it cannot be read
    std::string state;       // "usable", "expired", "not-yet-valid", "no-key" or "duplicate"
    std::string pin_state;   // what the token reports: "pin-count-low", "pin-final-try", "pin-locked"; or empty
    certstore::CertificateSummary summary;
    std::string offered_by;  // the origin of the entry that offers the same certificate, for a duplicate
    bool taken = false;      // the certificate that a run without a display signs with
};

// The rows of `sources`, in walk order, with `taken` set on the certificate
// that a run without a display signs with: the one `signer_cert` names (its
// thumbprint, when not empty), else the first that can sign and is valid now.
std::vector<ListedRow> ListedRows(const std::vector<certstore::ListedSource>& sources,
                                  const std::string& signer_cert);

// A header and one line per row in aligned columns, then why the marked row
// is the one taken (or that none would be).
void WriteListTable(const std::vector<ListedRow>& rows, const std::string& signer_cert, std::ostream& out);

// {"sources": [...], "certificates": [...]}: every source with its state, and
// every row with its fields, as one JSON document.
void WriteListJson(const std::vector<certstore::ListedSource>& sources, const std::vector<ListedRow>& rows,
                   std::ostream& out);

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace storetool
