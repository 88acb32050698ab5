// Runs f and returns the message of the floating-point fault it raised, or "" for none.
#pragma once

#include "Fpu.h"

#include <functional>
#include <string>

inline std::string faultOf(const std::function<void()>& f) {
    fpu::clear();
    try {
        f();
    } catch (const fpu::FpError& e) {
        fpu::clear();
        return e.what();
    }
    return "";
}
