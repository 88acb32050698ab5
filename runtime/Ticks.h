// The millisecond tick counter: unsigned 32 bits, wrapping after about 49.7 days. Tests replace
// the source to cross a wrap.
#pragma once

#include <cstdint>

namespace ticks {

using Source = std::uint32_t (*)();

std::uint32_t now();

// nullptr restores the system's monotonic clock.
void setSource(Source source);

} // namespace ticks
