/*
 * Halves the stride from 32 down to 1, which makes six passes.
 */
#include "PixelGrid.h"

namespace grid {

namespace {
constexpr int FirstStride = 32;
} // namespace

std::vector<int> passes() {
    std::vector<int> strides;
    for (int s = FirstStride; s >= 1; s /= 2)
        strides.push_back(s);
    return strides;
}

} // namespace grid
