// The numbers typed into a field, in the system's decimal format.
#pragma once

#include "NumText.h"

#include <QLineEdit>

#include <cmath>
#include <cstdint>

// A finite real; false where the text is none.
inline bool realIn(const QLineEdit* field, double& v) {
    return numtext::parseReal(field->text().trimmed().toStdString(), v) && std::isfinite(v);
}

// A whole number; false where the text is none.
inline bool wholeIn(const QLineEdit* field, int& v) {
    std::int32_t n = 0;
    if (!numtext::parseInt(field->text().trimmed().toStdString(), n)) return false;
    v = n;
    return true;
}
