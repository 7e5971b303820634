/*
 * Finds an option's value inside its own argument or takes the next one, so Value may advance the
 * scan while Split never does.
 */
#include "base/option_scanner.h"

namespace base {

OptionScanner::Option OptionScanner::Split(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) return Option{argument, std::nullopt};
    return Option{argument.substr(0, equals), argument.substr(equals + 1)};
}

Result<std::string> OptionScanner::Value(const Option& option) {
    // "--name=" holds an empty inline value, which still counts: the result is "" and no argument
    // is taken.
    if (option.inline_value) return std::string(*option.inline_value);
    if (!Done()) return std::string(Next());
    return Fail(std::string(option.name) + " needs a value");
}

}  // namespace base
