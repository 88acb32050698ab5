// The parameter plane: its command line (--plane) and its view in a settings file.
#include "AnalysisRows.h"

#include "Catalogue.h"
#include "JsonMembers.h"
#include "Plane.h"

#include <limits>

namespace analyses {

namespace {

using namespace commandline;
using settingsfile::Problem;

// The names of the colourings in the order of PlaneColouring.
const std::vector<const char*> Colourings{"period", "lyapunov", "area"};

// The position of the name in Colourings is the value of the enumeration. Without the option
// r.colouring stays unset, and build() keeps the colouring that plane::defaults() chose for the
// map.
const Option Colour{"--colour", [](Reader& in, const QByteArray& a, Request& r) {
                        r.colouring = static_cast<PlaneColouring>(in.oneOf(a, Colourings));
                    }};

// Has to pass before build(), which reads two axes and four numbers by index without counting
// them. An empty list means that the option was not given.
QString check(const Request& r) {
    if (!r.vary.empty() && r.vary.size() != 2)
        return QStringLiteral("--vary braucht für --plane zwei Größen, nicht %1")
            .arg(r.vary.size());
    if (!r.range.empty() && r.range.size() != 4)
        return QStringLiteral("--range braucht für --plane vier Zahlen");
    return {};
}

// The plane of the request: its defaults for the map, then the options.
QString build(Request& r) {
    Picture& p = r.picture;
    if (const QString refused = analysis::refusal(p.kind); !refused.isEmpty()) return refused;
    PlaneView v = plane::defaults(p.kind, p.settings);
    // New axes bring their own default ranges, so this comes before --range, whose numbers then
    // win. For example, --vary a b --range 0 1 2 3 gives a from 0 to 1 and b from 2 to 3.
    if (!r.vary.empty()) {
        v.p = r.vary[0];
        v.q = r.vary[1];
        if (v.p == v.q)
            return QStringLiteral("--vary: zweimal %1").arg(QLatin1String(valueName(v.p)));
        for (const Value axis : r.vary)
            if (const QString problem = axisProblem(p.kind, axis); !problem.isEmpty())
                return problem;
        v.pRange = defaultRange(p.settings, v.p);
        v.qRange = defaultRange(p.settings, v.q);
    }
    if (!r.range.empty()) {
        v.pRange = {r.range[0], r.range[1]};
        v.qRange = {r.range[2], r.range[3]};
        // Only equal ends are refused; a range running backwards, such as 2 to 1, passes.
        if (!(v.pRange.from != v.pRange.to) || !(v.qRange.from != v.qRange.to))
            return QStringLiteral("--range: ein Bereich ist leer");
    }
    v.depth = r.depth;
    if (r.colouring) v.colouring = *r.colouring;
    // The size is settled before the tile is checked, because the bands are counted in the rows of
    // v.height.
    if (const QString size = takeSize(r, "die Ebene braucht", v.width, v.height); !size.isEmpty())
        return size;
    if (const QString problem = tileProblem(r, v.height, "Zeilen"); !problem.isEmpty())
        return problem;
    // With --tile, the size of the whole plane is no reason to refuse here; the last line of this
    // function judges the tile instead.
    if (const QString tooLarge = plane::refusal(v); !tooLarge.isEmpty() && !r.tile)
        return QStringLiteral("--size: ") + tooLarge;
    // The view must be in the picture before tileTooLarge() is called, which gets the request and
    // the grid analysis but not v.
    p.show(v);
    return tileTooLarge(r, planeGrid());
}

// Needs a picture that holds a plane, as the view is not tested. The ends of the ranges are stored
// as text from realText(), the colouring by its name instead of its number, so the file does not
// depend on how the enumeration is numbered.
QJsonObject write(const Picture& p) {
    using settingsfile::realText;
    const PlaneView& v = *p.view<PlaneView>();
    QJsonObject o;
    o.insert(QStringLiteral("p"), QLatin1String(valueName(v.p)));
    o.insert(QStringLiteral("q"), QLatin1String(valueName(v.q)));
    o.insert(QStringLiteral("pFrom"), realText(v.pRange.from));
    o.insert(QStringLiteral("pTo"), realText(v.pRange.to));
    o.insert(QStringLiteral("qFrom"), realText(v.qRange.from));
    o.insert(QStringLiteral("qTo"), realText(v.qRange.to));
    settingsfile::writeDepth(o, v.depth);
    o.insert(QStringLiteral("colour"),
             QLatin1String(Colourings[static_cast<std::size_t>(v.colouring)]));
    o.insert(QStringLiteral("width"), v.width);
    o.insert(QStringLiteral("height"), v.height);
    return o;
}

Problem read(const QJsonObject& o, Picture& p) {
    // The members are read directly into the view now in the picture, so after a problem a
    // half-read plane remains there and the returned problem is what counts.
    PlaneView& v = p.show(PlaneView{});
    settingsfile::Members m(o, "plane");
    m.value("p", v.p);
    m.value("q", v.q);
    // Compared only when both axes were read without a problem: otherwise one may still have its
    // default, and a false clash would be reported.
    if (!m.problem() && v.p == v.q) m.fail(Problem::OutOfRange, "q");
    m.range("pFrom", "pTo", v.pRange);
    m.range("qFrom", "qTo", v.qRange);
    m.depth(v.depth);
    // oneOf() fills an int, not the enumeration. Starting at 0 gives the cast below a defined
    // value even if the member cannot be read.
    int colouring = 0;
    m.oneOf("colour", Colourings, colouring);
    v.colouring = static_cast<PlaneColouring>(colouring);
    m.whole("width", 2, LargestSide, v.width);
    m.whole("height", 2, LargestSide, v.height);
    return m.problem();
}

// Checks what read() cannot know from the members alone: whether the map has orbits and offers
// both axes. The problem names the member concerned, such as plane.q, and the first one found is
// returned.
Problem fits(const Picture& p) {
    const PlaneView& v = *p.view<PlaneView>();
    if (!catalogue::isOrbit(p.kind)) return {Problem::OutOfRange, QStringLiteral("plane")};
    if (!axisProblem(p.kind, v.p).isEmpty())
        return {Problem::OutOfRange, QStringLiteral("plane.p")};
    if (!axisProblem(p.kind, v.q).isEmpty())
        return {Problem::OutOfRange, QStringLiteral("plane.q")};
    return {};
}

} // namespace

extern const Row PlaneRow;
// The command and the settings file share one grid analysis: the run function hands planeGrid() to
// runGrid(), and the last entry gives its address to users of the row. Colour is the one option
// defined in this file; the others are shared with further commands.
const Row PlaneRow{
    {
        "--plane",
        true,
        "zyrkola --plane BILD.png [Einstellungen] [--vary P Q] [--range PA PE QA QE]\n"
        "        [--transient T] [--steps K] [--period-tolerance E] [--chaos-threshold L]\n"
        "        [--colour period|lyapunov|area] [--data DATEN.csv] [--threads N] [--size BxH]\n"
        "        [--tile I N]\n",
        "Für --plane (die Parameterebene: jedes Pixel die Analyse eines Wertepaars):\n"
        "  --plane BILD.png        das Bild, neben der Ebene ihre Legende\n"
        "                          (BILD.pdf, BILD.svg: Achsen und Legende als Vektoren)\n"
        "  --vary P Q              die Größen waagrecht und senkrecht: a, b, c, d, xo, yo;\n"
        "                          Vorgabe die ersten beiden Parameter der Abbildung\n"
        "  --range PA PE QA QE     ihre Bereiche; Vorgabe um die Werte der Einstellungen\n"
        "  --transient T, --steps K  je Pixel, Vorgabe 1000 und 1000\n"
        "  --period-tolerance E, --chaos-threshold L  wie bei --analyse\n"
        "  --colour period|lyapunov|area  nach Klasse und Periode, nach lambda1 oder nach\n"
        "                          lambda1 + lambda2 (wie Flächen wachsen); Vorgabe lambda1\n"
        "                          für Martin, Massenpunkt, Lineares System und Toda\n"
        "  --data DATEN.csv        je Pixel, zeilenweise von oben links: p,q,class,period,\n"
        "                          lambda1,lambda1Error,lambda2,lambda2Error,kind,reason,\n"
        "                          transientChaos; DATEN.npy: dasselbe als NumPy-Array der Form\n"
        "                          (Höhe, Breite)\n"
        "  --threads N             Rechenkerne, Vorgabe alle\n"
        "  --size BxH              Größe der Ebene, Vorgabe 701x701\n"
        "  --tile I N              nur das I-te von N Bändern aus Zeilen, als Kachel in BILD\n"
        "                          (für --merge); jedes Pixel genau wie im ganzen Bild\n",
        "  zyrkola --plane eiffel.png --map eiffel --colour lyapunov --data eiffel.csv\n",
        {&options::Transient, &options::Steps, &options::PeriodTolerance, &options::ChaosThreshold,
         &options::Vary, &options::Ranges, &Colour, &options::Data, &options::Threads,
         &options::Size, &options::Tile},
        1000,
        check,
        build,
        [](const Request& r, std::FILE*, std::FILE* err) { return runGrid(planeGrid(), r, err); },
    },
    "plane",
    [](const Picture& p) { return p.view<PlaneView>() != nullptr; },
    write,
    read,
    fits,
    &planeGrid(),
};

} // namespace analyses
