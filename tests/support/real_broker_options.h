#pragma once
// The options that start the built broker program through the client
// library, for suites that link it.

#include <quillstroke/broker_client.h>

#include "tests/support/broker_launch.h"

namespace qs_test {

// The built broker, waited for as long as anything that should happen at
// once (kPromptly).
inline quillstroke::BrokerOptions RealBrokerOptions() {
    quillstroke::BrokerOptions options;
    options.program = BrokerBinaryPath();
    options.connect_wait = kPromptly;
    return options;
}

}  // namespace qs_test
