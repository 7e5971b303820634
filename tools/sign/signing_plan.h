#pragma once
// What a signing run uses beside the options, settled once before the broker
// starts: the time-stamp authority (--timestamp, or the default setting) and
// the signature form the broker is started with. Each document of the run
// follows the same plan.

#include <optional>
#include <string>

#include "base/result.h"
#include "tools/sign/options.h"

namespace signtool {

struct Plan {
    std::string timestamp_url;              // empty: no time-stamp
    std::optional<std::string> broker_form;  // the form set for the broker started here (a PDF's profile)
    std::string description;                 // "Signing as <description>." for people
};

// Checks the settings that would make every document fail (the default
// time-stamp authority, the signature form) and settles the plan; the
// failure says what to correct.
base::Result<Plan> MakePlan(const Options& options);

}  // namespace signtool
