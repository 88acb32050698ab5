// NumPy's .npy format (version 1.0), small and public: the magic "\x93NUMPY", the version, the
// length of the header, the header (a Python dict: the fields' types, C order, the shape),
// padded so that the data begin at a multiple of 64 bytes, then the records packed, little
// endian. Python, Julia and R read it.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace npy {

// A field: its name and NumPy's type string ("<f8", "<i4", "|S13").
using Field = std::pair<const char*, const char*>;

// The bytes before the data of a structured array of this shape.
QByteArray header(const std::vector<Field>& fields, const std::vector<long long>& shape);

// Appends a value's bytes, little endian as the processor keeps them.
template <class T>
void put(QByteArray& out, T v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out.append(b, sizeof v);
}
// A text of at most `size` characters as NumPy's Unicode strings keep it ("<U13": four bytes a
// character, little endian), padded with zeros.
void putUnicode(QByteArray& out, const QString& text, int size);
// A text in a fixed number of bytes, padded with zero bytes.
inline void putText(QByteArray& out, const char* text, int size) {
    const int n = static_cast<int>(std::min(std::strlen(text), static_cast<std::size_t>(size)));
    out.append(text, n);
    out.append(size - n, '\0');
}

} // namespace npy
