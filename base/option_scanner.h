#pragma once
// Walking a program's arguments, with options that take a value written
// "--name value" or "--name=value". Which arguments are options, and what
// each one means, is the program's own business; the scanner hands out the
// arguments in order and finds an option's value.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

class OptionScanner {
public:
    // Scans argv[1] .. argv[argc - 1].
    OptionScanner(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    bool Done() const { return next_ >= argc_; }

    // Takes the next argument; call only when not Done().
    std::string_view Next() { return argv_[next_++]; }

    // An option argument split at its first '=': "--name=value" has the
    // name "--name" and the inline value "value"; "--name" has no inline
    // value.
    struct Option {
        std::string_view name;
        std::optional<std::string_view> inline_value;
    };
    static Option Split(std::string_view argument);

    // The value of `option`, which the last Next() returned: its inline
    // value, else the argument after it (taken, whatever it looks like).
    // Fails with "<name> needs a value" when there is neither.
    Result<std::string> Value(const Option& option);

private:
    int argc_;
    const char* const* argv_;
    int next_ = 1;
};

}  // namespace base
