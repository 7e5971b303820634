#include "base/option_scanner.h"

#include <algorithm>
#include <vector>

namespace base {

OptionScanner::Option OptionScanner::Split(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) return Option{argument, std::nullopt};
    return Option{argument.substr(0, equals), argument.substr(equals + 1)};
}

Result<std::string> OptionScanner::Value(const Option& option) {
    if (option.inline_value) return std::string(*option.inline_value);
    if (!Done()) return std::string(Next());
    return Fail(std::string(option.name) + " needs a value");
}

std::string ClosestWord(std::string_view given, std::initializer_list<std::string_view> known) {
    // Optimal string alignment distance: an adjacent swap counts as one edit.
    const auto distance = [](std::string_view a, std::string_view b) {
        std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
        for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
        return d[a.size()][b.size()];
    };
    std::string best;
    std::size_t best_distance = 3;
    for (const std::string_view word : known) {
        const std::size_t edits = distance(given, word);
        if (edits < best_distance && edits * 2 < word.size()) {
            best = std::string(word);
            best_distance = edits;
        }
    }
    return best;
}

}  // namespace base
