#pragma once
// One line of a small "key=value" settings file. Blank lines and lines whose
// first non-blank character is '#' carry nothing; key and value are trimmed of
// spaces, tabs and carriage returns.

#include <string_view>

namespace base {

struct KeyValueLine {
    enum class Kind {
        kNothing,   // blank or a comment
        kNoEquals,  // text without '='
        kPair,
    };
    Kind kind = Kind::kNothing;
    std::string_view key;    // set for kPair; views into the line
    std::string_view value;
};

KeyValueLine ParseKeyValueLine(std::string_view line);

}  // namespace base
