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
        if (h.analysis != first.analysis || h.json != first.json ||
            h.band.count != first.band.count)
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
    return r.tiles.front().analysis->merge(r, err);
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
