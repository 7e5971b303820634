#include "certstore/pkcs11/pkcs11_uri.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "certstore/pkcs11/p11kit_library.h"

namespace certstore {
namespace {

// RFC 7512's module-name is the library's file name without directory,
// "lib" prefix and suffix: "softhsm2" for /usr/lib/softhsm/libsofthsm2.so.
std::string_view FileStem(std::string_view file) {
    const std::size_t slash = file.rfind('/');
    if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
    if (file.starts_with("lib")) file.remove_prefix(3);
    const std::size_t dot = file.find('.');
    return file.substr(0, dot);
}

// The letters and digits of `text` once its %XX escapes are decoded, in
// lower case: "PIN%2dValue" and "pin_value" both give "pinvalue".
std::string FoldedName(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string folded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            c = static_cast<unsigned char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        }
        if (std::isalnum(c) != 0) folded.push_back(static_cast<char>(std::tolower(c)));
    }
    return folded;
}

// Whether an attribute named `name` (as written) may carry a PIN: any
// spelling of pin-value, and any other name about a PIN except pin-source,
// whose value names a file.
bool MayHoldPin(std::string_view name) {
    const std::string folded = FoldedName(name);
    return folded.find("pin") != std::string::npos && folded != "pinsource";
}

}  // namespace

std::string UriForDisplay(std::string_view text) {
    static constexpr std::string_view kHidden = "…";
    std::string shown;
    shown.reserve(text.size());
    // Path attributes end at ";" (the first also at the scheme's ":"), the
    // path at "?", query attributes at "&", as p11-kit reads them.
    const std::size_t query = text.find('?');
    for (std::size_t start = 0; start <= text.size();) {
        const bool in_query = query != std::string_view::npos && start > query;
        const std::size_t end = std::min(text.find_first_of(in_query ? "&" : ":;?", start), text.size());
        const std::string_view attribute = text.substr(start, end - start);
        const std::size_t equals = attribute.find('=');
        // The name ends at the first "=", written or escaped; a piece that
        // has no "=" of its own is hidden whole when it looks like one.
        if (equals != std::string_view::npos && MayHoldPin(attribute.substr(0, equals))) {
            shown.append(attribute.substr(0, equals + 1)).append(kHidden);
        } else if (equals == std::string_view::npos && MayHoldPin(attribute)) {
            shown.append(kHidden);
        } else {
            shown.append(attribute);
        }
        if (end < text.size()) shown.push_back(text[end]);
        start = end + 1;
    }
    return shown;
}

base::Result<std::unique_ptr<Pkcs11Uri>> Pkcs11Uri::Parse(const std::string& text) {
    if (base::Result<void> loaded = LoadP11Kit(); !loaded) return base::FailWith(std::move(loaded.error()));
    P11KitUri* uri = P11Kit().p11_kit_uri_new();
    if (uri == nullptr) return base::Fail("out of memory");
    std::unique_ptr<Pkcs11Uri> parsed(new Pkcs11Uri(uri));
    const int result = P11Kit().p11_kit_uri_parse(text.c_str(), P11_KIT_URI_FOR_ANY, uri);
    // Named before use: GCC 12 at -O3 warns, wrongly, of an overlapping copy
    // in "literal" + a temporary string (-Wrestrict).
    const std::string shown = UriForDisplay(text);
    if (result != P11_KIT_URI_OK) {
        return base::Fail("\"" + shown + "\" is not a PKCS #11 URI (" +
                          P11Kit().p11_kit_uri_message(result) +
                          "); write it as in RFC 7512, e.g. pkcs11:token=My%20Card");
    }
    if (P11Kit().p11_kit_uri_get_pin_value(uri) != nullptr) {
        return base::Fail("the URI holds a pin-value; a PIN is never taken from a setting. Put the PIN in a file of "
                          "your own (mode 0600) and name it with ?pin-source=file:/path");
    }
    if (P11Kit().p11_kit_uri_any_unrecognized(uri) != 0) {
        return base::Fail("\"" + shown + "\" has attributes that are not part of RFC 7512, so it can "
                          "match no token");
    }
    return parsed;
}

Pkcs11Uri::~Pkcs11Uri() { P11Kit().p11_kit_uri_free(uri_); }

std::string Pkcs11Uri::ModulePath() const {
    const char* path = P11Kit().p11_kit_uri_get_module_path(uri_);
    return path != nullptr ? path : "";
}

std::string Pkcs11Uri::PinSource() const {
    const char* source = P11Kit().p11_kit_uri_get_pin_source(uri_);
    return source != nullptr ? source : "";
}

bool Pkcs11Uri::MatchesModule(std::string_view name, std::string_view file, const CK_INFO& info) const {
    if (const char* wanted = P11Kit().p11_kit_uri_get_module_name(uri_)) {
        if (wanted != name && wanted != FileStem(file)) return false;
    }
    return P11Kit().p11_kit_uri_match_module_info(uri_, &info) == 1;
}

bool Pkcs11Uri::MatchesSlot(CK_SLOT_ID slot, const CK_SLOT_INFO& info) const {
    const CK_SLOT_ID wanted = P11Kit().p11_kit_uri_get_slot_id(uri_);
    if (wanted != static_cast<CK_SLOT_ID>(-1) && wanted != slot) return false;
    return P11Kit().p11_kit_uri_match_slot_info(uri_, &info) == 1;
}

bool Pkcs11Uri::MatchesToken(const CK_TOKEN_INFO& info) const {
    return P11Kit().p11_kit_uri_match_token_info(uri_, &info) == 1;
}

bool Pkcs11Uri::MatchesObject(std::string_view id, std::string_view label) const {
    // The object's identity only: a URI copied from the private key
    // (type=private) still names the certificate that goes with it.
    std::vector<char> id_bytes(id.begin(), id.end());
    std::vector<char> label_bytes(label.begin(), label.end());
    CK_ATTRIBUTE attributes[] = {
        {CKA_ID, id_bytes.data(), static_cast<CK_ULONG>(id_bytes.size())},
        {CKA_LABEL, label_bytes.data(), static_cast<CK_ULONG>(label_bytes.size())},
    };
    return P11Kit().p11_kit_uri_match_attributes(uri_, attributes, 2) == 1;
}

}  // namespace certstore
