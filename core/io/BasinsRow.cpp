// The basins of attraction: their command line (--basins) and their view in a settings file.
#include "AnalysisRows.h"

#include "Basins.h"
#include "Catalogue.h"
#include "JsonMembers.h"

namespace analyses {

namespace {

using namespace commandline;
using settingsfile::Problem;

// Takes no value, so the reader stays untouched. In a normal run parse refuses it with a task
// whose options do not name it.
const Option Fast{"--fast", [](Reader&, const QByteArray&, Request& r) { r.fast = true; }};

// parse calls this before build. It lets through either no numbers or exactly four, so build may
// index range[0] to range[3] as soon as the list is not empty.
QString check(const Request& r) {
    if (!r.range.empty() && r.range.size() != 4)
        return QStringLiteral("--range braucht für --basins vier Zahlen");
    return {};
}

// The basins of the request: over the plot window of the settings, then the options.
QString build(Request& r) {
    Picture& p = r.picture;
    if (const QString refused = basins::refusal(p.kind, p.settings); !refused.isEmpty())
        return refused;
    BasinsView v = basins::defaults(p.settings);
    if (!r.range.empty()) {
        v.pRange = {r.range[0], r.range[1]};
        v.qRange = {r.range[2], r.range[3]};
    }
    // Only equal ends are refused: 1 1 fails, while 2 -2 passes. The test also covers the default
    // ranges when --range is absent.
    if (!(v.pRange.from != v.pRange.to) || !(v.qRange.from != v.qRange.to))
        return QStringLiteral("--range: ein Bereich ist leer");
    v.depth = r.depth;
    v.fast = r.fast;
    if (r.tile && v.fast)
        return QStringLiteral("--tile geht nicht zusammen mit --fast: dort nimmt ein Pixel, was "
                              "die gröberen Durchgänge im ganzen Bild fanden");
    // The size must be known before the next two checks: tileProblem measures against v.height,
    // and basins::refusal judges the complete view.
    if (const QString size = takeSize(r, "die Einzugsgebiete brauchen", v.width, v.height);
        !size.isEmpty())
        return size;
    if (const QString problem = tileProblem(r, v.height, "Zeilen"); !problem.isEmpty())
        return problem;
    // A picture that is too large as a whole is still allowed with --tile, because then only one
    // band is computed; tileTooLarge at the end judges that case.
    if (const QString tooLarge = basins::refusal(v); !tooLarge.isEmpty() && !r.tile)
        return QStringLiteral("--size: ") + tooLarge;
    // tileTooLarge receives only the request and the grid, so the view has to be in the picture
    // before that call. run reads it from there as well.
    p.show(v);
    return tileTooLarge(r, basinsGrid());
}

// Dereferences the view unchecked: call it only for a picture that passes the row's test for a
// BasinsView. The keys must stay the ones that read looks for.
QJsonObject write(const Picture& p) {
    using settingsfile::realText;
    const BasinsView& v = *p.view<BasinsView>();
    QJsonObject o;
    o.insert(QStringLiteral("xoFrom"), realText(v.pRange.from));
    o.insert(QStringLiteral("xoTo"), realText(v.pRange.to));
    o.insert(QStringLiteral("yoFrom"), realText(v.qRange.from));
    o.insert(QStringLiteral("yoTo"), realText(v.qRange.to));
    settingsfile::writeDepth(o, v.depth);
    if (v.fast) o.insert(QStringLiteral("fast"), true);
    o.insert(QStringLiteral("width"), v.width);
    o.insert(QStringLiteral("height"), v.height);
    return o;
}

// Puts a fresh view into the picture first and fills it in place, so after a problem the picture
// already holds a partly read view.
Problem read(const QJsonObject& o, Picture& p) {
    BasinsView& v = p.show(BasinsView{});
    settingsfile::Members m(o, "basins");
    m.range("xoFrom", "xoTo", v.pRange);
    m.range("yoFrom", "yoTo", v.qRange);
    m.depth(v.depth);
    // toBool would silently turn a number or a text into false, so a value that is not a bool is
    // refused instead.
    if (o.contains(QStringLiteral("fast"))) {
        if (!o.value(QStringLiteral("fast")).isBool()) return {Problem::OutOfRange, "basins.fast"};
        v.fast = o.value(QStringLiteral("fast")).toBool();
    }
    m.whole("width", 2, LargestSide, v.width);
    m.whole("height", 2, LargestSide, v.height);
    return m.problem();
}

// Puts the same question about map and settings as build does, but needs no Request.
Problem fits(const Picture& p) {
    if (!basins::refusal(p.kind, p.settings).isEmpty())
        return {Problem::OutOfRange, QStringLiteral("basins")};
    return {};
}

// A tile goes through the grid and returns its code at once. A full picture is computed here and
// written, and the summary is printed only if that succeeded.
int run(const Request& r, std::FILE* out, std::FILE* err) {
    if (r.tile) return runGrid(basinsGrid(), r, err);
    const std::atomic<bool> never{false};
    basins::Basins b(r.picture);
    b.compute(r.threads, pool::FpuControl::current(), never, false);
    const int code = writePictureAndData(
        r, basins::picture(b),
        [&](files::SafeFile& f) {
            basins::writeData(b, isNpy(r.data), [&](const QByteArray& bytes) { f.write(bytes); });
        },
        err);
    if (code != 0) return code;
    const QByteArray json = basins::summaryJson(b) + '\n';
    std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), out);
    return written(out, err);
}

} // namespace

// A const object has internal linkage by default; this declaration before the definition lets
// other files link to the row. Its 1000 is the number of steps parse falls back to: with the
// default 1000 transient steps that makes at most 2000 per pixel.
extern const Row BasinsRow;
const Row BasinsRow{
    {
        "--basins",
        true,
        "zyrkola --basins BILD.png [Einstellungen] [--range XA XE YA YE] [--size BxH]\n"
        "        [--transient T] [--steps K] [--fast] [--data DATEN.csv|DATEN.npy]\n"
        "        [--threads N] [--tile I N]\n",
        "Für --basins (die Einzugsgebiete: jedes Pixel ein Startwert xo, yo und der Attraktor,\n"
        "den seine Bahn erreicht; eine Zusammenfassung als JSON auf der Ausgabe):\n"
        "  --basins BILD.png       das Bild mit den Attraktoren, daneben die Legende\n"
        "  --range XA XE YA YE     die Bereiche von xo und yo; Vorgabe das Zeichenfenster\n"
        "  --transient T, --steps K  höchstens T + K Schritte je Pixel, Vorgabe 1000 und 1000\n"
        "  --fast                  eine Bahn, die auf ein Pixel eines gröberen Durchgangs\n"
        "                          trifft, nimmt dessen Attraktor; jedes 101. Pixel zur Probe\n"
        "                          genau (\"audit\" in der Zusammenfassung)\n"
        "  --data DATEN.csv        je Pixel, zeilenweise von oben links: p,q,attractor,steps\n"
        "                          (attractor: die Nummer aus der Zusammenfassung, 0 entweicht,\n"
        "                          -1 unentschieden); DATEN.npy: dasselbe als NumPy-Array\n"
        "  --threads N             Rechenkerne, Vorgabe alle\n"
        "  --size BxH              Größe, Vorgabe 701x701\n"
        "  --tile I N              nur das I-te von N Bändern aus Zeilen, als Kachel in BILD\n"
        "                          (für --merge); jedes Pixel genau wie im ganzen Bild\n",
        "  zyrkola --basins henon-basins.png --map henon --window -2 2 -2 2 --size 300x300\n",
        {&options::Transient, &options::Steps, &options::PeriodTolerance, &options::ChaosThreshold,
         &options::Ranges, &Fast, &options::Data, &options::Threads, &options::Size,
         &options::Tile},
        1000,
        check,
        build,
        run,
    },
    "basins",
    [](const Picture& p) { return p.view<BasinsView>() != nullptr; },
    write,
    read,
    fits,
    &basinsGrid(),
};

} // namespace analyses
