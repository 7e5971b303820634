#pragma once
// Includes that get past the layers, which the build's check refuses, and
// one that is in order (tests/layers/CMakeLists.txt runs the check here).
#include "../os/spawn.h"
#include <base/../os/spawn.h>
#include "/usr/include/stdio.h"
#include "base/trace.h"
