// The orbit diagram: its command line (--diagram) and its view in a settings file.
#include "AnalysisRows.h"

#include "Catalogue.h"
#include "Diagram.h"
#include "JsonMembers.h"
#include "Plane.h"

#include <limits>

namespace analyses {

namespace {

using namespace commandline;
using settingsfile::Problem;

// y is the choice that counts as true. Without the option coordinateY stays empty, which build()
// takes as x.
const Option Coordinate{"--coordinate", [](Reader& in, const QByteArray& a, Request& r) {
                            r.coordinateY = in.choice(a, "x", "y");
                        }};
const Option Follow{"--follow", [](Reader&, const QByteArray&, Request& r) { r.follow = true; }};

// Looks at the number of values alone. build() reads r.range[1] without counting again, so it
// relies on this check having passed.
QString check(const Request& r) {
    if (r.vary.size() > 1)
        return QStringLiteral("--vary nimmt für --diagram nur eine Größe, nicht %1")
            .arg(r.vary.size());
    if (!r.range.empty() && r.range.size() != 2)
        return QStringLiteral("--range braucht für --diagram zwei Zahlen");
    return {};
}

// The diagram of the request: its defaults for the map, then the options; the vertical range is
// the settings' plot window.
QString build(Request& r) {
    Picture& p = r.picture;
    const QString refused = diagram::refusal(p.kind);
    if (!refused.isEmpty()) return refused;
    // v stays a local copy until p.show(v), so an error found before that leaves the picture's
    // view unset by this function.
    DiagramView v = diagram::defaults(p.kind, p.settings);
    if (!r.vary.empty()) {
        v.p = r.vary[0];
        if (!isParameter(v.p))
            return QStringLiteral("--vary: %1 ist kein Parameter")
                .arg(QLatin1String(valueName(v.p)));
        if (const QString problem = axisProblem(p.kind, v.p); !problem.isEmpty()) return problem;
        // The default range belongs to the default parameter, so another one brings its own. A
        // --range given as well replaces it, which is why that comes second.
        v.pRange = defaultRange(p.settings, v.p);
    }
    if (!r.range.empty()) {
        v.pRange = {r.range[0], r.range[1]};
        // Equal ends are refused, as positions are divided by their difference: 1 1 fails, while
        // 1.4 1 passes and runs from high to low.
        if (!(v.pRange.from != v.pRange.to)) return QStringLiteral("--range: der Bereich ist leer");
    }
    v.y = r.coordinateY.value_or(false);
    // Depends on the coordinate, so v.y must be set before.
    v.vRange = diagram::verticalRange(p.settings, v.y);
    if (!(v.vRange.from != v.vRange.to))
        return QStringLiteral("--window: der senkrechte Bereich ist leer");
    v.depth = r.depth;
    v.follow = r.follow;
    if (const QString size = takeSize(r, "das Diagramm braucht", v.width, v.height);
        !size.isEmpty())
        return size;
    // A tile may belong to a diagram that is too large as a whole, so this limit does not stop it;
    // tileTooLarge() is asked at the end.
    if (const QString tooLarge = diagram::refusal(v); !tooLarge.isEmpty() && !r.tile)
        return QStringLiteral("--size: ") + tooLarge;
    // The first column of a band would need the last point of a column that belongs to another
    // tile.
    if (r.tile && v.follow)
        return QStringLiteral("--tile geht nicht zusammen mit --follow: dort beginnt jede Spalte, "
                              "wo die linke endete");
    // The bands divide up the columns, so this needs the width as it stands after takeSize().
    if (const QString problem = tileProblem(r, v.width, "Spalten"); !problem.isEmpty())
        return problem;
    // Must come before tileTooLarge(): the grid's methods, such as bandSize(), read the view from
    // the picture.
    p.show(v);
    return tileTooLarge(r, diagramGrid());
}

// Needs a picture that shows a diagram, since the pointer is not tested here; the test is the
// row's small function before write. The keys must stay those that read() looks up.
QJsonObject write(const Picture& p) {
    using settingsfile::realText;
    const DiagramView& v = *p.view<DiagramView>();
    QJsonObject o;
    o.insert(QStringLiteral("p"), QLatin1String(valueName(v.p)));
    o.insert(QStringLiteral("pFrom"), realText(v.pRange.from));
    o.insert(QStringLiteral("pTo"), realText(v.pRange.to));
    o.insert(QStringLiteral("coordinate"), v.y ? QStringLiteral("y") : QStringLiteral("x"));
    o.insert(QStringLiteral("vFrom"), realText(v.vRange.from));
    o.insert(QStringLiteral("vTo"), realText(v.vRange.to));
    settingsfile::writeDepth(o, v.depth);
    o.insert(QStringLiteral("follow"), v.follow);
    o.insert(QStringLiteral("width"), v.width);
    o.insert(QStringLiteral("height"), v.height);
    return o;
}

// v refers to the view inside p, so what is read lands there directly, and p already shows a
// diagram when a problem is returned.
Problem read(const QJsonObject& o, Picture& p) {
    DiagramView& v = p.show(DiagramView{});
    settingsfile::Members m(o, "diagram");
    m.value("p", v.p);
    m.range("pFrom", "pTo", v.pRange);
    m.choice("coordinate", "x", "y", v.y);
    m.range("vFrom", "vTo", v.vRange);
    m.depth(v.depth);
    m.flag("follow", v.follow);
    // At least 2, because width - 1 is a divisor when a column is turned into a parameter step.
    m.whole("width", 2, LargestSide, v.width);
    m.whole("height", 2, LargestSide, v.height);
    return m.problem();
}

// read() takes the members by themselves; whether they go with the map is asked here, since that
// needs p.kind. A parameter that the map does not have is reported as diagram.p.
Problem fits(const Picture& p) {
    const DiagramView& v = *p.view<DiagramView>();
    if (!diagram::refusal(p.kind).isEmpty())
        return {Problem::OutOfRange, QStringLiteral("diagram")};
    if (!isParameter(v.p) || !axisProblem(p.kind, v.p).isEmpty())
        return {Problem::OutOfRange, QStringLiteral("diagram.p")};
    return {};
}

} // namespace

// A const object at namespace scope is otherwise private to its file; this declaration gives it
// external linkage, so that other files can refer to it.
extern const Row DiagramRow;
// The members are filled by position, so their order must be that of Row. The options are listed
// by address, so Coordinate and Follow have to be objects that live as long as the row.
const Row DiagramRow{
    {
        "--diagram",
        true,
        "zyrkola --diagram BILD.png [Einstellungen] [--vary P] [--range PA PE]\n"
        "        [--coordinate x|y] [--transient T] [--steps K] [--period-tolerance E]\n"
        "        [--chaos-threshold L] [--follow] [--data DATEN.csv] [--threads N]\n"
        "        [--size BxH] [--tile I N]\n",
        "Für --diagram (das Bifurkationsdiagramm: je Spalte ein Wert, darüber die Bahn):\n"
        "  --diagram BILD.png      das Bild, darunter lambda1 je Spalte\n"
        "  --vary P                der Parameter waagrecht, Vorgabe der erste der Abbildung\n"
        "  --range PA PE           sein Bereich; senkrecht das Zeichenfenster der Einstellungen\n"
        "  --coordinate x|y        x oder y der Bahn senkrecht, Vorgabe x\n"
        "  --transient T, --steps K  je Spalte, Vorgabe 1000 und 1000\n"
        "  --period-tolerance E, --chaos-threshold L  wie bei --analyse\n"
        "  --follow                jede Spalte beginnt, wo die linke Nachbarin endete\n"
        "  --data DATEN.csv        p,x,y,lambda1 je Punkt, Spalte für Spalte von links;\n"
        "                          DATEN.npy: dasselbe als NumPy-Array\n"
        "  --threads N, --size BxH wie bei --plane\n"
        "  --tile I N              nur das I-te von N Bändern aus Spalten, als Kachel (nicht\n"
        "                          mit --follow)\n",
        "  zyrkola --diagram henon.png --map henon --range 1 1.4\n",
        {&options::Transient, &options::Steps, &options::PeriodTolerance, &options::ChaosThreshold,
         &options::Vary, &options::Ranges, &Coordinate, &Follow, &options::Data, &options::Threads,
         &options::Size, &options::Tile},
        1000,
        check,
        build,
        [](const Request& r, std::FILE*, std::FILE* err) { return runGrid(diagramGrid(), r, err); },
    },
    "diagram",
    [](const Picture& p) { return p.view<DiagramView>() != nullptr; },
    write,
    read,
    fits,
    &diagramGrid(),
};

} // namespace analyses
