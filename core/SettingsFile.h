// The settings format shared by settings files and saved pictures: UTF-8 JSON with a format name
// and a version, the entry by index and list text, the eleven settings and the switches. Reals are
// kept as texts in their shortest round-trip form, so that reading gives back the same double
// bit for bit (JSON numbers would lose the sign of zero).
#pragma once

#include "Picture.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace settingsfile {

struct Problem {
    enum Kind {
        None,
        CannotOpen,  // the file could not be read (detail: the system's reason)
        NotSettings, // no settings of this program in it
        Damaged,     // ours, but a value is missing or of the wrong kind (detail: the key)
        OutOfRange,  // a value beyond its range (detail: the key)
        CannotWrite, // the file could not be written (detail: the system's reason)
    };
    Kind kind = None;
    QString detail;
    explicit operator bool() const { return kind != None; }
};

QByteArray toJson(const Picture& p);
// p is only written when the text holds a complete, valid picture.
Problem fromJson(const QByteArray& json, Picture& p);

// A settings file, or a PNG saved by the program.
Problem read(const QString& path, Picture& p);
Problem writeSettings(const QString& path, const Picture& p);

// The settings in a text chunk, beside "Software" and a "Description" in words.
Problem writePng(const QString& path, const QImage& image, const Picture& p);
QString description(const Picture& p);

// The shortest text that reads back as the same double, with '.' whatever the locale; and the
// reading of such a text (any form std::from_chars takes, nothing after it, finite).
QString realText(double v);
bool parseRealText(const QString& text, double& out);

} // namespace settingsfile
