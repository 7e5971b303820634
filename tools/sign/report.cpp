/*
 * Prints the fields of a SignData reply as an indented, labelled block for a person to read. Text
 * fields pass through OrNone, which makes them printable and marks empty ones, while the
 * appearance numbers are folded into one phrase. Nothing is kept between calls.
 */
#include "tools/sign/report.h"

#include <ostream>
#include <utility>
#include <vector>

#include "base/text.h"

namespace signtool {
namespace {

std::string OrNone(std::string_view text) { return text.empty() ? "(none)" : base::Printable(text); }

// "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// What the appearance values ask the viewer to show: 0 is "no", 1 "yes";
// any other value is shown as it is.
std::string Appearance(const quillstroke::SignDataFields& fields) {
    const std::pair<const char*, std::int32_t> parts[] = {
        {"the date", fields.date}, {"the location", fields.loc}, {"a logo", fields.logo},
        {"the name", fields.name}, {"labels", fields.labels}};
    std::vector<std::string> shown, hidden;
    // Values 1, 0, 2, 1, 0 in this order give "shows the date, a logo (value 2) and the name; not
    // the location and labels".
    for (const auto& [part, value] : parts) {
        std::string text = part;
        if (value != 0 && value != 1) text += " (value " + std::to_string(value) + ")";
        (value == 0 ? hidden : shown).push_back(std::move(text));
    }
    std::string line = shown.empty() ? "shows nothing" : "shows " + Listed(shown);
    // With everything hidden, "shows nothing" already says it all, so no list follows.
    if (!hidden.empty() && !shown.empty()) line += "; not " + Listed(hidden);
    return line;
}

}  // namespace

void PrintSignDataFields(std::ostream& out, const quillstroke::SignDataFields& fields) {
    // The sign time text ends with a line feed of its own.
    std::string_view sign_time = fields.sign_time;
    // Only the view is shortened, by one line feed at most; a text that was nothing else then
    // prints as "(none)".
    if (sign_time.ends_with('\n')) sign_time.remove_suffix(1);
    // An invalid certificate time is reported even without a thumbprint; "valid now" needs both a
    // thumbprint and a clear flag.
    out << "  signer            " << OrNone(fields.signer_name) << "\n"
        << "  location          " << OrNone(fields.location) << "\n"
        << "  signed at         " << OrNone(sign_time) << "\n"
        << "  certificate       " << OrNone(fields.thumbprint) << (fields.thumbprint.empty() ? "" : " (SHA-1 thumbprint)")
        << "\n"
        << "  validity          "
        << (fields.cert_time_invalid ? "EXPIRED OR NOT YET VALID" : fields.thumbprint.empty() ? "(unknown)" : "valid now")
        << "\n"
        << "  signature size    at most " << fields.signature_size << " bytes\n"
        << "  appearance        " << Appearance(fields) << "\n"
        << "  description       " << OrNone(fields.sign_data) << "\n";
}

}  // namespace signtool
