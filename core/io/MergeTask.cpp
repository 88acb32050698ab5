// --merge: the tiles of a plane or a diagram (--tile) into the picture and data of the whole,
// byte for byte what the single run writes.
#include "Task.h"

#include "AnalysisRows.h"

#include <algorithm>
#include <map>

#include <sys/stat.h>

namespace commandline {

namespace {

QString check(const Request& r) {
    if (r.map || !r.settings.isEmpty() || !r.singles.empty())
        return QStringLiteral("--merge nimmt keine Einstellungen: sie stehen in den Kacheln");
    if (r.inputs.empty()) return QStringLiteral("--merge braucht nach dem Bild die Kacheln");
    // Bands are rows or columns, of which a view has at most LargestSide.
    if (r.inputs.size() > static_cast<std::size_t>(LargestSide))
        return QStringLiteral("--merge: %1 Kacheln, höchstens %2 gehören zu einem Bild")
            .arg(r.inputs.size())
            .arg(LargestSide);
    return {};
}

// Whether the file of this name is that tile: the same name, or the same file under another.
bool isTile(const QByteArray& path, const tiles::Header& tile) {
    if (path == tile.path) return true;
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 &&
           static_cast<qint64>(st.st_dev) == tile.identity.device &&
           static_cast<qint64>(st.st_ino) == tile.identity.inode;
}

// The tiles, checked one by one and against each other as they come (a tile of another view is
// refused before the rest are read): one view, each band once, none missing, none of them the
// picture or the data to be written, and a whole that the memory holds.
QString build(Request& r) {
    r.tiles.clear();
    for (const QByteArray& path : r.inputs) {
        tiles::Header h;
        if (const QString why = tiles::readHeader(path, h); !why.isEmpty())
            return QStringLiteral("--merge: ") + why;
        for (const QByteArray& out : {r.out, r.data})
            if (!out.isEmpty() && isTile(out, h))
                return QStringLiteral("--merge: %1 ist eine der Kacheln; %2 in eine andere Datei")
                    .arg(quoted(out), out == r.out ? QStringLiteral("das Bild gehört")
                                                   : QStringLiteral("die Daten gehören"));
        // What the merge holds, refused beforehand as the single run would be.
        if (r.tiles.empty())
            if (const QString tooLarge = h.analysis->mergeTooLarge(h.picture); !tooLarge.isEmpty())
                return QStringLiteral("--merge: ") + tooLarge;
        if (!r.tiles.empty()) {
            const tiles::Header& first = r.tiles.front();
            if (h.analysis != first.analysis || h.json != first.json ||
                h.band.count != first.band.count)
                return QStringLiteral("--merge: %1 gehört nicht zum selben Bild wie %2 (eine "
                                      "andere Ansicht oder eine andere Zahl von Kacheln)")
                    .arg(quoted(h.path), quoted(first.path));
        }
        r.tiles.push_back(std::move(h));
    }
    const tiles::Header& first = r.tiles.front();
    std::map<int, const tiles::Header*> byIndex;
    for (const tiles::Header& h : r.tiles) {
        const auto [at, added] = byIndex.emplace(h.band.index, &h);
        if (!added)
            return QStringLiteral("--merge: die Kachel %1 von %2 kommt zweimal vor: %3 und %4")
                .arg(h.band.index)
                .arg(h.band.count)
                .arg(quoted(at->second->path), quoted(h.path));
    }
    // The missing ones, the first twenty of them by number.
    QStringList missing;
    int count = 0;
    for (int i = 1; i <= first.band.count; ++i)
        if (!byIndex.count(i) && count++ < 20) missing << QString::number(i);
    if (count > 20) missing << QStringLiteral("… (%1 in allem)").arg(count);
    if (count > 0)
        return (count == 1 ? QStringLiteral("--merge: es fehlt die Kachel %1 von %2")
                           : QStringLiteral("--merge: es fehlen die Kacheln %1 von %2"))
            .arg(missing.join(QStringLiteral(", ")))
            .arg(first.band.count);
    r.picture = first.picture;
    std::sort(r.tiles.begin(), r.tiles.end(), [](const tiles::Header& a, const tiles::Header& b) {
        return a.band.index < b.band.index;
    });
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
