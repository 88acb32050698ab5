// How deep an analysis looks at each orbit: T transient steps, then K analysed steps, and the two
// numbers its classes are decided by. Every view of an analysis carries one.
#pragma once

#include <cstdint>

struct Depth {
    std::int32_t transient = 1000; // T
    std::int32_t steps = 1000;     // K; T + K at most 2^31 - 1, as a run's depth
    double periodTolerance = 1e-9; // |x_N - x_N-p| <= tolerance * (1 + |x_N|), the same for y
    double chaosThreshold = 0.01;  // lambda1 above it (by twice its error): chaotic
};
