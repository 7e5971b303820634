#pragma once
// The sample component's settings file: $QUILLSTROKE_SAMPLE_CONFIG, else
// $XDG_CONFIG_HOME/quillstroke/sample-component.conf
// (~/.config/quillstroke/sample-component.conf). "key=value" lines; blank
// lines and lines starting with '#' are ignored. Keys:
//   signer_name  the signer's name (default: the certificate's common name)
//   location     where the signing takes place (default: empty)
//   remarks      remarks on the signature (default: empty)
//   date, loc, logo, name, reserved, labels
//                the appearance values, decimal 32-bit integers
//                (defaults 1, 1, 0, 1, 0, 1)
//   always_choose  "yes": show the certificate list even when exactly one
//                certificate is valid now (default "no": that one is taken)
// A missing file gives the defaults; unknown keys and malformed values are
// ignored with a trace line.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sample {

struct SampleConfig {
    std::optional<std::string> signer_name;  // UTF-8
    std::string location;
    std::string remarks;
    // Date, Loc, Logo, Name, Reserved, Labels.
    std::array<std::int32_t, 6> appearance{1, 1, 0, 1, 0, 1};
    bool always_choose = false;
};

std::filesystem::path SampleConfigPath();
SampleConfig LoadSampleConfig();

}  // namespace sample
