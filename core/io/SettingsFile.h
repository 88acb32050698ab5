// The settings format shared by settings files and saved pictures: UTF-8 JSON with a format name
// and a version, the entry by index and list text, the eleven settings and the switches. Reals are
// kept as texts in their shortest round-trip form, so that reading gives back the same double
// bit for bit (JSON numbers would lose the sign of zero).
#pragma once

#include "Picture.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

namespace settingsfile {

struct Problem {
    enum Kind {
        None,
        CannotOpen,  // the file could not be read (detail: the system's reason)
        NotRegular,  // a folder, a device or a FIFO
        TooLarge,    // larger than a settings file can be
        NotSettings, // no settings of this program in it
        Damaged,     // ours, but a value is missing or of the wrong kind (detail: the key)
        OutOfRange,  // a value beyond its range (detail: the key)
        CannotWrite, // the file could not be written (detail: the system's reason)
        BadFormula,  // an own map's formula is refused (detail: the German message)
    };
    Kind kind = None;
    QString detail;
    explicit operator bool() const { return kind != None; }
};

QByteArray toJson(const Picture& p);
// p is only written when the text holds a complete, valid picture.
Problem fromJson(const QByteArray& json, Picture& p);

// The largest settings file, and the largest settings text in a PNG.
constexpr qsizetype Largest = 1 << 20;

// A settings file, or a PNG saved by the program. Paths are the file system's bytes
// (QFile::encodeName for a name from a dialog).
Problem read(const QByteArray& path, Picture& p);
Problem writeSettings(const QByteArray& path, const Picture& p);

// The settings in a text chunk, beside "Software" and a "Description" in words.
QByteArray pngBytes(const QImage& image, const Picture& p);
Problem writePng(const QByteArray& path, const QImage& image, const Picture& p);

// The same for a name as Qt gives it.
inline Problem read(const QString& path, Picture& p) {
    return read(QFile::encodeName(path), p);
}
inline Problem writeSettings(const QString& path, const Picture& p) {
    return writeSettings(QFile::encodeName(path), p);
}
inline Problem writePng(const QString& path, const QImage& image, const Picture& p) {
    return writePng(QFile::encodeName(path), image, p);
}
QString description(const Picture& p);

// The shortest text that reads back as the same double, with '.' whatever the locale; and the
// reading of such a text (any form std::from_chars takes, nothing after it, finite).
QString realText(double v);
bool parseRealText(const QString& text, double& out);

} // namespace settingsfile
