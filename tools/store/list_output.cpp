/*
 * Flattens the certificates of the listed sources into rows and prints them as an aligned table or
 * as JSON. ListedRows does the deciding: it gives each row its state through StateWord and then
 * marks at most one as taken. The writers only format what the rows hold, so the table and the
 * JSON agree on state and mark. WriteListJson also needs the sources themselves, since one that is
 * off or could not be opened may have no row to show for it.
 */
#include "tools/store/list_output.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>

#include "certstore/cert_summary.h"

namespace storetool {
namespace {

// The order of the tests sets which word wins: a certificate without a key is "no-key" even if it
// is also a duplicate, and an expired duplicate is "duplicate". The validity dates count only for
// an entry that has a key and is not offered elsewhere, so "usable" implies both.
std::string StateWord(const certstore::StoreCertificate& cert, const certstore::CertificateSummary& summary,
                      const certstore::ListedEntry& entry) {
    if (!summary.has_key) return "no-key";
    if (!entry.offered_by.empty()) return "duplicate";
    switch (cert.VerifyTimeValidityNow()) {
        case 0: return "usable";
        case -1: return "not-yet-valid";
        default: return "expired";
    }
}

// The number of characters that `text` (UTF-8) takes on a terminal.
std::size_t Width(const std::string& text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is 0xC3 0xA9 and
    // counts as 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The header in WriteListTable and the fields in RowLine must keep the same order and number; a
// cell left out at the end would print as blank.
constexpr std::size_t kColumns = 8;
using Line = std::array<std::string, kColumns>;

Line RowLine(const ListedRow& row) {
    const certstore::CertificateSummary& summary = row.summary;
    std::string state = row.state;
    // A token's PIN warning joins the state without a space, as in "usable,pin-final-try".
    if (!row.pin_state.empty()) state += "," + row.pin_state;
    std::string source = summary.origin;
    if (!row.offered_by.empty()) source += " (offered by " + row.offered_by + ")";
    return {row.taken ? "*" : "",
            row.thumbprint,
            state,
            summary.has_key ? summary.key_type : "-",
            summary.has_key ? certstore::SigningNeedsText(summary.needs) : "-",
            summary.not_before + " .. " + summary.not_after,
            summary.subject,
            source};
}

}  // namespace

std::vector<ListedRow> ListedRows(const std::vector<certstore::ListedSource>& sources,
                                  const std::string& signer_cert) {
    std::vector<ListedRow> rows;
    for (const certstore::ListedSource& source : sources) {
        for (const certstore::ListedEntry& entry : source.entries) {
            // This reference holds only until the next emplace_back, which may move the rows.
            ListedRow& row = rows.emplace_back();
            row.summary = entry.cert->Describe();
            const std::optional<certstore::Sha1Digest> hash = entry.cert->Sha1Hash();
            // The filler is as long as a real thumbprint, and no hex thumbprint in `signer_cert`
            // can match it.
            row.thumbprint = hash ? certstore::ThumbprintText(*hash) : std::string(40, '?');
            row.state = StateWord(*entry.cert, row.summary, entry);
            row.pin_state = row.summary.state;
            row.offered_by = entry.offered_by;
        }
    }
    // As the sample component chooses without a display: the named
    // certificate when it can sign (valid now or not), else the first valid one.
    const auto can_sign = [](const ListedRow& row) { return row.summary.has_key && row.state != "duplicate"; };
    auto taken = rows.end();
    if (!signer_cert.empty()) {
        // An exact comparison: `signer_cert` has to be in the upper-case form that ThumbprintText
        // gives. When nothing matches, no row is marked; there is no fallback to the first usable
        // one.
        taken = std::find_if(rows.begin(), rows.end(),
                             [&](const ListedRow& row) { return can_sign(row) && row.thumbprint == signer_cert; });
    } else {
        // No separate test for a key is needed, because StateWord gives "usable" only to rows that
        // have one and are not duplicates.
        taken = std::find_if(rows.begin(), rows.end(), [](const ListedRow& row) { return row.state == "usable"; });
    }
    if (taken != rows.end()) taken->taken = true;
    return rows;
}

void WriteListTable(const std::vector<ListedRow>& rows, const std::string& signer_cert, std::ostream& out) {
    if (rows.empty()) {
        out << "no certificates in the store\n";
        return;
    }
    std::vector<Line> lines = {{"", "THUMBPRINT", "STATE", "KEY", "SIGNING NEEDS", "VALID (UTC)", "SUBJECT", "SOURCE"}};
    for (const ListedRow& row : rows) lines.push_back(RowLine(row));
    std::array<std::size_t, kColumns> widths{};
    for (const Line& line : lines)
        for (std::size_t i = 0; i < kColumns; ++i) widths[i] = std::max(widths[i], Width(line[i]));
    for (const Line& line : lines) {
        std::string text;
        for (std::size_t i = 0; i < kColumns; ++i) {
            text += line[i];
            // Pads to the widest cell plus two spaces: a 6-character cell in a column 13 wide gets
            // 9. The subtraction cannot wrap, as `widths` holds the maximum over these same lines.
            // The last column gets no padding, so lines have no trailing blanks.
            if (i + 1 < kColumns) text += std::string(widths[i] - Width(line[i]) + 2, ' ');
        }
        out << text << "\n";
    }
    const auto taken = std::find_if(rows.begin(), rows.end(), [](const ListedRow& row) { return row.taken; });
    out << "\n";
    if (taken != rows.end()) {
        out << "* a run without a display (a script, a terminal, quillstroke-sign without --cert) signs with this one: "
            << (signer_cert.empty() ? "the first certificate that can sign and is valid now"
                                    : "QUILLSTROKE_SIGNER_CERT names it")
            << ".\n";
    } else if (!signer_cert.empty()) {
        // Reached when the named thumbprint is absent, or belongs only to rows without a key or
        // marked as duplicates.
        out << "No certificate is marked: QUILLSTROKE_SIGNER_CERT names " << signer_cert
            << ", which is not a certificate here that can sign.\n";
    } else {
        out << "No certificate is marked: none can sign now, so a run without a display has none to take.\n";
    }
}

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        // As a signed char, a UTF-8 byte of 0x80 or more would be negative, pass the test for less
        // than 0x20 and be escaped by mistake.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': json += "\\\""; break;
            case '\\': json += "\\\\"; break;
            case '\n': json += "\\n"; break;
            case '\r': json += "\\r"; break;
            case '\t': json += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    json += escaped;
                } else {
                    json += c;  // UTF-8 passes as it is
                }
        }
    }
    return json + "\"";
}

void WriteListJson(const std::vector<certstore::ListedSource>& sources, const std::vector<ListedRow>& rows,
                   std::ostream& out) {
    const auto kind_word = [](certstore::StoreSourceKind kind) {
        switch (kind) {
            case certstore::StoreSourceKind::kDirectory: return "folder";
            case certstore::StoreSourceKind::kNssDatabase: return "nss";
            case certstore::StoreSourceKind::kPkcs11: return "pkcs11";
        }
        // Covers a value outside the enumerators, so that the lambda returns a word on every path.
        return "folder";
    };
    out << "{\n  \"sources\": [";
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const certstore::ListedSource& source = sources[i];
        // The first test that holds decides: a source that is switched off reads "off" whatever
        // its other flags say, and "unreadable" is left for one that is on, did not open and is
        // not marked absent.
        const char* state = !source.setting.on ? "off" : source.opened ? "open" : source.absent ? "absent" : "unreadable";
        out << (i == 0 ? "\n" : ",\n") << "    {\"kind\": \"" << kind_word(source.setting.kind)
            << "\", \"variable\": " << JsonString(source.setting.variable)
            << ", \"value\": " << JsonString(source.setting.value) << ", \"state\": \"" << state << "\"";
        // Scripts find this member only on a source that is on and did not open, so "absent" ones
        // carry it too.
        if (source.setting.on && !source.opened) out << ", \"problem\": " << JsonString(source.problem);
        out << "}";
    }
    out << "\n  ],\n  \"certificates\": [";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ListedRow& row = rows[i];
        const certstore::CertificateSummary& summary = row.summary;
        out << (i == 0 ? "\n" : ",\n") << "    {\"thumbprint\": " << JsonString(row.thumbprint)
            << ", \"state\": " << JsonString(row.state) << ", \"pin_state\": " << JsonString(row.pin_state)
            << ", \"key_type\": " << JsonString(summary.has_key ? summary.key_type : "")
            << ", \"needs\": " << JsonString(summary.has_key ? certstore::SigningNeedsWord(summary.needs) : "")
            << ", \"not_before\": " << JsonString(summary.not_before)
            << ", \"not_after\": " << JsonString(summary.not_after) << ", \"subject\": " << JsonString(summary.subject)
            << ", \"origin\": " << JsonString(summary.origin) << ", \"offered_by\": " << JsonString(row.offered_by)
            << ", \"taken_without_display\": " << (row.taken ? "true" : "false") << "}";
    }
    out << "\n  ]\n}\n";
}

}  // namespace storetool
