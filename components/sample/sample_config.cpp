/*
 * Reads the settings line by line into a struct that starts out holding the defaults, so whatever
 * the file omits or gets wrong keeps its earlier value. The path is worked out first, and an empty
 * one skips reading altogether. Bad lines are traced with their path and line number and never
 * stop the load. When a key is repeated, the last valid value wins.
 */
#include "components/sample/sample_config.h"

#include <charconv>
#include <fstream>
#include <string_view>

#include "base/environment.h"
#include "base/key_value.h"
#include "base/trace.h"
#include "base/xdg_dirs.h"

namespace sample {
namespace {

// Each name's position is its index in SampleConfig::appearance, so both must keep the same order
// and length: "logo" is third and sets appearance[2].
constexpr std::string_view kAppearanceKeys[] = {"date", "loc", "logo", "name", "reserved", "labels"};

void Complain(const std::filesystem::path& file, int line, const std::string& what) {
    base::Trace("sample component: " + file.string() + ":" + std::to_string(line) + ": " + what);
}

}  // namespace

std::filesystem::path SampleConfigPath() {
    if (const char* file = base::EnvironmentSetting("QUILLSTROKE_SAMPLE_CONFIG")) return file;
    const auto config = base::XdgConfigHome();
    // An empty base is passed on as it is; appending to it would give a path relative to the
    // working directory.
    return config.empty() ? config : config / "quillstroke" / "sample-component.conf";
}

SampleConfig LoadSampleConfig() {
    SampleConfig config;
    const auto path = SampleConfigPath();
    if (path.empty()) return config;
    std::ifstream in(path);
    if (!in) {
        // The error_code overload keeps a failed lookup from throwing; such a failure counts as no
        // file and gives the defaults silently.
        std::error_code ignored;
        if (std::filesystem::exists(path, ignored)) {
            base::Trace("sample component: cannot read " + path.string() + "; using the defaults");
        }
        return config;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before parsing, so skipped lines count too and traces match an editor's
        // numbering from 1.
        ++number;
        const base::KeyValueLine parsed = base::ParseKeyValueLine(line);
        if (parsed.kind == base::KeyValueLine::Kind::kNothing) continue;
        if (parsed.kind == base::KeyValueLine::Kind::kNoEquals) {
            Complain(path, number, "not a key=value line; ignored");
            continue;
        }
        const std::string_view key = parsed.key;
        const std::string_view value = parsed.value;
        if (key == "signer_name") {
            // Even an empty value engages the optional, which keeps it distinct from an absent
            // key.
            config.signer_name = std::string(value);
            continue;
        }
        if (key == "location") {
            config.location = value;
            continue;
        }
        if (key == "remarks") {
            config.remarks = value;
            continue;
        }
        if (key == "always_choose") {
            if (value == "yes" || value == "no") {
                config.always_choose = value == "yes";
            } else {
                Complain(path, number, "always_choose is yes or no; ignored");
            }
            continue;
        }
        bool known = false;
        for (std::size_t i = 0; i < std::size(kAppearanceKeys); ++i) {
            if (key != kAppearanceKeys[i]) continue;
            known = true;
            std::int32_t parsed = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
            // The whole value must be consumed: "12x" stops at the x, "+5" does not parse, and
            // 2147483648 is out of range.
            if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
                Complain(path, number, std::string(key) + " is not a 32-bit decimal number; ignored");
            } else {
                config.appearance[i] = parsed;
            }
        }
        if (!known) Complain(path, number, "unknown key " + std::string(key) + "; ignored");
    }
    return config;
}

}  // namespace sample
