// The number texts of the runtime as the windows and pictures take them.
#pragma once

#include "NumText.h"

#include <QString>

// numtext::formatReal: the fields' digits, the window's decimal separator.
inline QString fieldText(long double v) {
    return QString::fromStdString(numtext::formatReal(v));
}

// numtext::shortNumber: few digits, the window's decimal separator.
inline QString shortText(long double v, int digits = 6) {
    return QString::fromStdString(numtext::shortNumber(v, digits));
}
