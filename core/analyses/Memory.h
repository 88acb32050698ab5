// How much memory an analysis may take before it starts: half of what the machine has available
// then, so that a picture asked for by a small file or a typo in --size is refused in German
// instead of exhausting the machine.
#pragma once

#include <QString>

#include <cstdint>

namespace memory {

// The text for an allocation that failed anyway.
inline const char* const NotEnough = "Dafür reicht der Speicher nicht";

// Half of the memory available now (MemAvailable of /proc/meminfo, else of the physical memory),
// and no more than half of what the process may map (ulimit -v), in bytes.
std::uint64_t limit();

// A limit of its own instead of the machine's (0: the machine's again), for the tests.
void setLimit(std::uint64_t bytes);

// Empty when `bytes` fit within the limit; else why not, in German, naming what needs them.
QString refusal(std::uint64_t bytes, const QString& what);

// What a picture of pixels takes: its cells of cellBytes, the window's picture of pictureWidth x
// pictureHeight and the one saved or copied.
inline std::uint64_t ofCellsAndPictures(int width, int height, std::uint64_t cellBytes,
                                        int pictureWidth, int pictureHeight) {
    const std::uint64_t picture =
        static_cast<std::uint64_t>(pictureWidth) * static_cast<std::uint64_t>(pictureHeight) * 4;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * cellBytes +
           2 * picture;
}

} // namespace memory
