// The core library: logic without widgets, shared by the program, its tools and its tests.
#pragma once

namespace core {
// The version of the core's data formats (send record, inspection output).
constexpr int kFormatVersion = 1;
} // namespace core
