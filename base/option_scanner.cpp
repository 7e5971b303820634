#include "base/option_scanner.h"

namespace base {

OptionScanner::Option OptionScanner::Split(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) return Option{argument, std::nullopt};
    return Option{argument.substr(0, equals), argument.substr(equals + 1)};
}

std::optional<std::string> OptionScanner::Value(const Option& option, std::string& error) {
    if (option.inline_value) return std::string(*option.inline_value);
    if (!Done()) return std::string(Next());
    error = std::string(option.name) + " needs a value";
    return std::nullopt;
}

}  // namespace base
