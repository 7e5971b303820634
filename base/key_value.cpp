/*
 * Sorts one settings line into nothing, text without '=' or a pair, trimming before it looks for
 * '#'.
 */
#include "base/key_value.h"

#include "base/text.h"

namespace base {

KeyValueLine ParseKeyValueLine(std::string_view line) {
    const std::string_view text = TrimBlanks(line);
    if (text.empty() || text.front() == '#') return {};
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) return {KeyValueLine::Kind::kNoEquals, {}, {}};
    // Only the first '=' splits: "a = b=c" gives "a" and "b=c", and "=x" a pair with an empty key.
    return {KeyValueLine::Kind::kPair, TrimBlanks(text.substr(0, equals)), TrimBlanks(text.substr(equals + 1))};
}

}  // namespace base
