// The encoders of a film: frames of one size in, a WebM (VP9), MP4 (H.264) or animated GIF file
// out, written through an Output (the caller's safe file). Each says what went wrong in German.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace film {

enum class Format { WebM, Mp4, Gif };

// The format a file's name asks for by its suffix (.webm, .mp4, .gif), if any.
std::optional<Format> formatOf(const QByteArray& name);

// Where the encoded bytes go: appended, or written from an absolute offset after a seek (the
// muxers go back to fill in sizes). Each false where it failed.
struct Output {
    std::function<bool(const char* data, qsizetype size)> write;
    std::function<bool(qint64 offset)> seek;

    // Into a file that writes and seeks so (the safe file of pictures).
    template <class File>
    static Output to(File& file) {
        return {[&file](const char* data, qsizetype size) { return file.write(data, size); },
                [&file](qint64 offset) { return file.seek(offset); }};
    }
};

class Encoder {
  public:
    virtual ~Encoder() = default;
    // One frame of the film's size (RGB32); empty, or why it failed.
    virtual QString add(const QImage& frame) = 0;
    // The end of the film: everything written; empty, or why not.
    virtual QString finish() = 0;
};

// An encoder for `frames` frames of `size` at `fps` frames per second into `out`; none, with the
// reason in `why`, where it cannot start. A video's odd width or height gets a white column or
// row more (its pixel format halves both).
std::unique_ptr<Encoder> openEncoder(Format format, QSize size, int fps, Output& out, QString& why);

// The size the film's frames have in a format (even sides for the videos).
QSize encodedSize(Format format, QSize size);

} // namespace film
