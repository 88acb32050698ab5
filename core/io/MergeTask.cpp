// --merge: the tiles of a plane or a diagram (--tile) into the picture and data of the whole,
// byte for byte what the single run writes.
#include "Task.h"

#include "AnalysisRows.h"

#include <algorithm>
#include <map>

namespace commandline {

namespace {

QString check(const Request& r) {
    if (r.map || !r.settings.isEmpty() || !r.singles.empty())
        return QStringLiteral("--merge nimmt keine Einstellungen: sie stehen in den Kacheln");
    if (r.inputs.empty()) return QStringLiteral("--merge braucht nach dem Bild die Kacheln");
    return {};
}

// The tiles, checked one by one and against each other: one view, each band once, none missing.
QString build(Request& r) {
    r.tiles.clear();
    for (const QByteArray& path : r.inputs) {
        tiles::Header h;
        if (const QString why = tiles::readHeader(path, h); !why.isEmpty())
            return QStringLiteral("--merge: ") + why;
        r.tiles.push_back(std::move(h));
    }
    const tiles::Header& first = r.tiles.front();
    std::map<int, const tiles::Header*> byIndex;
    for (const tiles::Header& h : r.tiles) {
        if (h.kind != first.kind || h.json != first.json || h.band.count != first.band.count)
            return QStringLiteral("--merge: %1 gehört nicht zum selben Bild wie %2 (eine andere "
                                  "Ansicht oder eine andere Zahl von Kacheln)")
                .arg(quoted(h.path), quoted(first.path));
        const auto [at, added] = byIndex.emplace(h.band.index, &h);
        if (!added)
            return QStringLiteral("--merge: die Kachel %1 von %2 kommt zweimal vor: %3 und %4")
                .arg(h.band.index)
                .arg(h.band.count)
                .arg(quoted(at->second->path), quoted(h.path));
    }
    QStringList missing;
    for (int i = 1; i <= first.band.count; ++i)
        if (!byIndex.count(i)) missing << QString::number(i);
    if (!missing.isEmpty())
        return (missing.size() == 1 ? QStringLiteral("--merge: es fehlt die Kachel %1 von %2")
                                    : QStringLiteral("--merge: es fehlen die Kacheln %1 von %2"))
            .arg(missing.join(QStringLiteral(", ")))
            .arg(first.band.count);
    std::sort(r.tiles.begin(), r.tiles.end(), [](const tiles::Header& a, const tiles::Header& b) {
        return a.band.index < b.band.index;
    });
    r.picture = first.picture;
    return {};
}

int run(const Request& r, std::FILE*, std::FILE* err) {
    const auto failed = [&](const QString& why) {
        say(err, QStringLiteral("--merge: ") + why);
        return UsageError;
    };
    if (r.tiles.front().kind == tiles::Kind::Plane) {
        // The plane streams from the tiles: one pass for the legend's counts (and a few for
        // the end of the lambda1 scale), one for the picture, one for the data; in memory only
        // the picture and a row.
        const PlaneView& v = *r.picture.view<PlaneView>();
        QString why;
        const plane::EachCell each = [&](const std::function<void(const plane::Cell&)>& f) {
            if (!why.isEmpty()) return;
            why = tiles::eachRow(r.tiles, v.width, [&](int, const plane::Cell* cells) {
                for (int x = 0; x < v.width; ++x)
                    f(cells[x]);
            });
        };
        const plane::Summary summary = plane::summaryOf(v, each);
        if (!why.isEmpty()) return failed(why);
        QImage image = plane::emptyPicture(v);
        why = tiles::eachRow(r.tiles, v.width, [&](int y, const plane::Cell* cells) {
            plane::drawRow(image, v, y, cells, summary.scale);
        });
        if (!why.isEmpty()) return failed(why);
        plane::drawLegend(image, r.picture, summary);
        // A tile that changes under the merge leaves no file: the exception ends the writing
        // before anything replaces an old file.
        struct Changed {};
        try {
            return writePictureAndData(
                r, image,
                [&](files::SafeFile& f) {
                    const bool npy = isNpy(r.data);
                    const auto out = [&](const QByteArray& b) { f.write(b); };
                    plane::writeDataHeader(v, npy, out);
                    why = tiles::eachRow(r.tiles, v.width, [&](int y, const plane::Cell* cells) {
                        plane::writeDataRow(v, y, cells, npy, out);
                    });
                    if (!why.isEmpty()) throw Changed{};
                },
                err);
        } catch (const Changed&) {
            return failed(why);
        }
    }
    diagram::Diagram d(r.picture);
    for (const tiles::Header& h : r.tiles)
        if (const QString why = tiles::fill(h, d); !why.isEmpty()) return failed(why);
    return writePictureAndData(
        r, diagram::picture(d),
        [&](files::SafeFile& f) {
            diagram::writeData(d, isNpy(r.data), [&](const QByteArray& b) { f.write(b); });
        },
        err);
}

} // namespace

extern const Task MergeTask;
const Task MergeTask{
    "--merge",
    true,
    "zyrkola --merge BILD.png KACHEL... [--data DATEN.csv|DATEN.npy]\n",
    "Für --merge (Kacheln einer Ebene oder eines Diagramms zusammensetzen):\n"
    "  --merge BILD.png KACHEL...  die Kacheln von --plane oder --diagram mit --tile I N,\n"
    "                          alle N von einem Bild; Bild und Daten wie aus einem Lauf\n"
    "  --data DATEN.csv        die Daten dazu, wie bei --plane und --diagram\n",
    "  zyrkola --merge ebene.png ebene-*.kachel --data ebene.npy\n",
    {&options::Data},
    1000,
    check,
    build,
    run,
    true,
};

} // namespace commandline
