/*
 * Turns a sweep into an encoded film: frames are drawn in parallel and encoded one by one in
 * order. refusal checks limits that make takes for granted, such as at least one frame. In make a
 * renderer thread shares the frames out through the pool and stores them in a map under a mutex;
 * the calling thread takes them out by number and encodes them, which in turn lets the renderers
 * move on.
 */
#include "Film.h"

#include "Catalogue.h"
#include "Memory.h"
#include "Pool.h"
#include "Texts.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace film {

std::unique_ptr<Encoder> openVideoEncoder(Format format, QSize size, int fps, Output& out,
                                          QString& why);
std::unique_ptr<Encoder> openGifEncoder(QSize size, int fps, Output& out, QString& why);

std::optional<Format> formatOf(const QByteArray& name) {
    const QByteArray lower = name.toLower();
    if (lower.endsWith(".webm")) return Format::WebM;
    if (lower.endsWith(".mp4")) return Format::Mp4;
    if (lower.endsWith(".gif")) return Format::Gif;
    return std::nullopt;
}

QSize encodedSize(Format format, QSize size) {
    if (format == Format::Gif) return size;
    return {size.width() + size.width() % 2, size.height() + size.height() % 2};
}

std::unique_ptr<Encoder> openEncoder(Format format, QSize size, int fps, Output& out,
                                     QString& why) {
    if (format == Format::Gif) return openGifEncoder(size, fps, out, why);
    return openVideoEncoder(format, encodedSize(format, size), fps, out, why);
}

Picture frameAt(const Picture& base, const Sweep& s, int i) {
    Picture p = base;
    const int last = s.frames - 1;
    for (std::size_t k = 0; k < s.vary.size(); ++k) {
        // The end value is taken as it is, free of rounding; this also covers a single frame,
        // where last is 0 and must not be divided by. Of 5 frames from 1 to 3, frame 1 gets 1 + 2
        // * 0.25 = 1.5.
        const double v = i >= last
                             ? s.to[k]
                             : s.from[k] + (s.to[k] - s.from[k]) * (static_cast<double>(i) / last);
        valueIn(p.settings, s.vary[k]) = v;
    }
    return p;
}

int frameCount(const Sweep& s) {
    return s.frames + 2 * s.hold;
}

namespace {

// The threads that draw the frames.
int threadsOf(const Options& o) {
    return o.threads > 0 ? std::min(o.threads, pool::cores()) : pool::cores();
}

} // namespace

QString refusal(const Picture& base, const Sweep& s, const Options& o) {
    if (s.vary.empty() || s.vary.size() > 2)
        return QStringLiteral("--vary: ein oder zwei Größen, die der Film ändert");
    if (s.from.size() != s.vary.size() || s.to.size() != s.vary.size())
        return QStringLiteral("--range: je Größe Anfang und Ende (%1 Zahlen)")
            .arg(2 * s.vary.size());
    const std::vector<Value> read = axesOf(base.kind);
    for (const Value v : s.vary)
        if (std::find(read.begin(), read.end(), v) == read.end())
            return QStringLiteral("--vary: %1 liest %2 nicht")
                .arg(QString::fromUtf8(catalogue::entryName(base.kind)),
                     QLatin1String(valueName(v)));
    if (s.frames < 1 || s.frames > MostFrames)
        return QStringLiteral("--frames: %1 Bilder; erlaubt sind 1 bis %2")
            .arg(s.frames)
            .arg(MostFrames);
    if (s.hold < 0 || s.hold > MostFrames)
        return QStringLiteral("--hold: %1; erlaubt sind 0 bis %2").arg(s.hold).arg(MostFrames);
    if (o.fps < 1 || o.fps > MostFps)
        return QStringLiteral("--fps: %1 Bilder je Sekunde; erlaubt sind 1 bis %2")
            .arg(o.fps)
            .arg(MostFps);
    // The frames in flight, each a picture and its surface, and the encoder's few.
    const int threads = threadsOf(o);
    const std::uint64_t frame = static_cast<std::uint64_t>(o.size.width()) *
                                static_cast<std::uint64_t>(o.size.height()) * 4;
    // make lets 2 * threads + 2 frames run ahead, at two surfaces each 4 * threads + 4; the other
    // 4 are for the encoder. With 8 threads that is 40 surfaces.
    return memory::refusal(
        frame * static_cast<std::uint64_t>(4 * threads + 8),
        QStringLiteral("ein Film von %1 x %2 Pixeln").arg(o.size.width()).arg(o.size.height()));
}

QString faultNote(const Made& m, const Sweep& s) {
    if (m.faulted.empty()) return {};
    // make lists the faults in the order of the frames, so the front one is the earliest.
    const auto& [frame, fault] = m.faulted.front();
    QStringList values;
    for (std::size_t k = 0; k < s.vary.size(); ++k) {
        Picture p;
        p = frameAt(p, s, frame);
        values << QStringLiteral("%1 = %2").arg(QLatin1String(valueName(s.vary[k])),
                                                shortText(valueOf(p.settings, s.vary[k])));
    }
    const QString first = QStringLiteral("Bild %1 (%2): %3")
                              .arg(frame + 1)
                              .arg(values.join(QStringLiteral(", ")), fault);
    if (m.faulted.size() == 1) return first + QStringLiteral("; es zeigt die Bahn bis dahin");
    return QStringLiteral("%1 Bilder zeigen die Bahn bis zu einem Gleitkommafehler, zuerst %2")
        .arg(m.faulted.size())
        .arg(first);
}

namespace {

// A frame padded to the encoder's size with white.
QImage padded(const QImage& image, QSize size) {
    if (image.size() == size) return image;
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    // Whole rows of bytes are copied to the top left, so the image must have four bytes per pixel
    // and be no larger than size.
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(image.constScanLine(y), image.bytesPerLine(), out.scanLine(y));
    return out;
}

} // namespace

Made make(const Picture& base, const Sweep& s, const Options& o, Output& out,
          const std::atomic<bool>& cancel, const std::function<void(int)>& progress) {
    QString why;
    const std::unique_ptr<Encoder> encoder = openEncoder(o.format, o.size, o.fps, out, why);
    if (!encoder) return {why, {}};
    const QSize size = encodedSize(o.format, o.size);
    const int threads = threadsOf(o);
    // Frames ahead of the encoder: enough to keep every thread busy.
    const int ahead = 2 * threads + 2;

    // guard covers ready, faults, next and failure. stop is atomic besides, since the pool is
    // handed it as its cancel flag.
    std::mutex guard;
    std::condition_variable changed;
    std::map<int, QImage> ready;
    std::map<int, QString> faults; // the frames whose orbit ended in a fault
    int next = 0;                  // the frame the encoder waits for
    QString failure;
    std::atomic<bool> stop{false};

    // Read before the renderer thread exists, so that the frames compute with the caller's
    // precision and rounding.
    const pool::FpuControl control = pool::FpuControl::current();
    std::thread renderer([&] {
        // An exception that left the thread's function would end the program, so it becomes a
        // failure text, the first one kept.
        try {
            pool::forEach(s.frames, threads, control, stop, [&](int i) {
                {
                    std::unique_lock<std::mutex> lock(guard);
                    // With 4 threads, ahead is 10: frames 0 to 9 may be drawn at once, and frame
                    // 10 waits until the encoder has taken frame 0. The frame the encoder waits
                    // for is never held here.
                    changed.wait(lock, [&] { return i < next + ahead || stop.load(); });
                    if (stop) return;
                }
                Picture p = frameAt(base, s, i);
                QString fault;
                const QImage image = render::renderPicture(p, o.size, o.texts, nullptr, &fault);
                // Locked only after the drawing, so that frames are drawn in parallel. A frame
                // with a fault is stored too, as the encoder needs every number.
                const std::lock_guard<std::mutex> lock(guard);
                if (!fault.isEmpty()) faults.emplace(i, fault);
                ready.emplace(i, padded(image, size));
                changed.notify_all();
            });
        } catch (const std::bad_alloc&) {
            const std::lock_guard<std::mutex> lock(guard);
            if (failure.isEmpty()) failure = QString::fromUtf8(memory::NotEnough);
        } catch (const std::exception& e) {
            const std::lock_guard<std::mutex> lock(guard);
            if (failure.isEmpty()) failure = QString::fromStdString(e.what());
        }
        const std::lock_guard<std::mutex> lock(guard);
        // Set after a good end too: the encoder looks for its frame before it looks at stop, so
        // frames already stored are still encoded.
        stop = true;
        changed.notify_all();
    });

    // The returns below go through here, since a std::thread destroyed before its join ends the
    // program. It locks guard itself, so the caller must have released it. After the join, faults
    // is read without the lock; it may name frames drawn but not yet encoded.
    const auto end = [&](const QString& why) {
        {
            const std::lock_guard<std::mutex> lock(guard);
            stop = true;
            changed.notify_all();
        }
        renderer.join();
        Made made{why, {}};
        for (const auto& [frame, fault] : faults)
            made.faulted.push_back({frame, fault});
        return made;
    };
    int encoded = 0;
    for (int i = 0; i < s.frames; ++i) {
        QImage image;
        {
            std::unique_lock<std::mutex> lock(guard);
            while (!ready.count(i)) {
                if (!failure.isEmpty() || (stop && !ready.count(i))) break;
                if (cancel) break;
                // Setting cancel does not notify changed, so the wait ends at least every 50 ms to
                // look at it.
                changed.wait_for(lock, std::chrono::milliseconds(50));
            }
            if (cancel) {
                lock.unlock();
                return end(QStringLiteral("Abgebrochen"));
            }
            if (!ready.count(i)) {
                const QString why = failure.isEmpty() ? QStringLiteral("Abgebrochen") : failure;
                lock.unlock();
                return end(why);
            }
            image = std::move(ready.at(i));
            ready.erase(i);
            next = i + 1;
            changed.notify_all();
        }
        // With a hold of 3 the first and last frames are encoded 4 times; a single frame is both
        // and gets 1 + 3 + 3 = 7, as frameCount has it.
        const int times =
            1 + ((i == 0 || i == s.frames - 1) ? s.hold : 0) + (s.frames == 1 ? s.hold : 0);
        for (int t = 0; t < times; ++t) {
            // Encoding runs without the lock, so the renderers go on meanwhile.
            if (const QString e = encoder->add(image); !e.isEmpty()) return end(e);
            ++encoded;
            if (progress) progress(encoded);
            if (cancel) return end(QStringLiteral("Abgebrochen"));
        }
    }
    if (const QString e = encoder->finish(); !e.isEmpty()) return end(e);
    return end({});
}

} // namespace film
