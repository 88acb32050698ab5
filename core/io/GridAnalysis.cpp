/*
 * Keeps a view's depth within 32-bit bounds, refuses bands that need too much memory, and runs a
 * grid analysis for the command line. The run computes either one tile or the whole view, the
 * finest pass only. A tile is written as it is; a whole view becomes an image, for a figure with
 * its vectors recorded besides, and is written together with its data.
 */
#include "GridAnalysis.h"

#include "Figure.h"
#include "Memory.h"
#include "Task.h"
#include "Tiles.h"

#include <QPainter>
#include <QPicture>

#include <limits>

GridAnalysis::Effect setDepth(Depth& d, bool steps, long long value) {
    std::int32_t t = d.transient, k = d.steps;
    if (steps) {
        if (value < 1 || value > std::numeric_limits<std::int32_t>::max())
            return GridAnalysis::Effect::None;
        k = static_cast<std::int32_t>(value);
    } else {
        if (value < 0 || value > std::numeric_limits<std::int32_t>::max())
            return GridAnalysis::Effect::None;
        t = static_cast<std::int32_t>(value);
    }
    // Summed in 64 bits, since the sum may pass the 32-bit maximum: K = 2147483647 with T = 5
    // keeps K and sets T to 0.
    if (static_cast<std::int64_t>(t) + k > std::numeric_limits<std::int32_t>::max()) t = 0;
    if (t == d.transient && k == d.steps) return GridAnalysis::Effect::None;
    d.transient = t;
    d.steps = k;
    return GridAnalysis::Effect::Recompute;
}

// `end` must not lie below `first`: a negative difference would become a huge unsigned count.
QString GridAnalysis::bandTooLarge(const Picture& p, int first, int end) const {
    return memory::refusal(
        static_cast<std::uint64_t>(end - first) * static_cast<std::uint64_t>(bandCellBytes(p)),
        QStringLiteral("Eine Kachel von %1 %2").arg(end - first).arg(bandName()));
}

int runGrid(const GridAnalysis& g, const commandline::Request& r, std::FILE* err) {
    using namespace commandline;
    const std::atomic<bool> never{false};
    const pool::FpuControl control = pool::FpuControl::current();
    if (r.tile) {
        const tiles::Band b = tiles::bandOf(r.tile->first, r.tile->second, g.bandSize(r.picture));
        const std::shared_ptr<GridComputation> band = g.start(r.picture, b.first, b.end);
        band->compute(r.threads, control, never, false);
        return writeTile(r, tiles::tileOf(g, *band, b), err);
    }
    const std::shared_ptr<GridComputation> c = g.start(r.picture);
    c->compute(r.threads, control, never, false);
    // A PDF figure has its axes and legend as vectors over the pixels.
    QPicture vectors;
    QImage image;
    if (figure::kindOf(r.out)) {
        // The recorder ends with this block, so the recording is complete before `vectors` is
        // written.
        QPainter recorder(&vectors);
        image = c->figure(recorder);
    } else {
        image = c->image();
    }
    return writePictureAndData(
        r, image,
        [&](files::SafeFile& f) {
            c->writeData(isNpy(r.data), [&](const QByteArray& b) { f.write(b); });
        },
        err, &vectors);
}
