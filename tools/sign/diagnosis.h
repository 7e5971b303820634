#pragma once
// Guesses at why the broker answered a SignData request with "failed or
// cancelled", from what this program can see itself: the certificate store
// and the component registration that the broker will use. The protocol
// carries no reason, so this is advice for the person, not a verdict.

#include <string>

namespace signtool {

// One or more sentences saying what is likely wrong and what to do.
std::string ExplainSigningFailure();

}  // namespace signtool
