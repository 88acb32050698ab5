/*
 * Builds the bytes of a .npy file: header() once at the start, then the put functions for each
 * record's fields in the header's order.
 */
#include "Npy.h"

#include <QList>

namespace npy {

QByteArray header(const std::vector<Field>& fields, const std::vector<long long>& shape) {
    std::string dict = "{'descr': [";
    for (std::size_t i = 0; i < fields.size(); ++i)
        dict +=
            std::string(i ? ", " : "") + "('" + fields[i].first + "', '" + fields[i].second + "')";
    dict += "], 'fortran_order': False, 'shape': (";
    for (std::size_t i = 0; i < shape.size(); ++i)
        dict += (i ? ", " : "") + std::to_string(shape[i]);
    // Python reads (5) as a number and only (5,) as a tuple.
    if (shape.size() == 1) dict += ",";
    dict += "), }";
    // Spaces and a newline up to a multiple of 64 bytes with the 10 before.
    const std::size_t total = (10 + dict.size() + 1 + 63) / 64 * 64;
    // A dict of 60 bytes gives a total of 128, hence 57 spaces.
    dict.append(total - 10 - dict.size() - 1, ' ');
    dict += '\n';
    QByteArray out("\x93NUMPY\x01\x00", 8);
    const auto length = static_cast<std::uint16_t>(dict.size());
    put(out, length);
    out.append(dict.data(), static_cast<qsizetype>(dict.size()));
    return out;
}

// Longer texts are cut after size characters.
void putUnicode(QByteArray& out, const QString& text, int size) {
    const QList<uint> ucs4 = text.toUcs4();
    for (int i = 0; i < size; ++i)
        put(out, static_cast<std::uint32_t>(i < ucs4.size() ? ucs4[i] : 0));
}

} // namespace npy
