/*
 * Reads milliseconds through a replaceable function pointer, which starts out at the monotonic
 * clock.
 */
#include "Ticks.h"

#include <ctime>

namespace ticks {

namespace {
std::uint32_t systemTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits: 4294967296 ms becomes 0.
    return static_cast<std::uint32_t>(ms);
}

Source g_source = systemTicks;
} // namespace

std::uint32_t now() {
    return g_source();
}

void setSource(Source source) {
    g_source = source ? source : systemTicks;
}

} // namespace ticks
