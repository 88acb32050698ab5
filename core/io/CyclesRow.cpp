// Every cycle up to a period on the command line: --cycles P prints them as one JSON object,
// and --data writes their points.
#include "AnalysisRows.h"

#include "Cycles.h"
#include "JsonMembers.h"

#include <cmath>

namespace analyses {

namespace {

using namespace commandline;

// Stands in the row as the task's value, not among its options: parse calls it right after it has
// recognized --cycles. Whether the number is allowed is decided in build.
const Option Longest{"--cycles",
                     [](Reader& in, const QByteArray& a, Request& r) { r.longest = in.whole(a); }};
// Appends to the list, so a second --region makes eight numbers, which check refuses just like
// fewer than four.
const Option Region{
    "--region", [](Reader& in, const QByteArray& a, Request& r) {
        for (const QByteArray& text : in.values(a, 4)) {
            double v = 0;
            // isfinite keeps infinity and NaN out. A bad number is still appended, but the failed
            // reader stops the request before the list is used.
            if (!settingsfile::parseRealText(QString::fromLatin1(text), v) || !std::isfinite(v))
                in.fail(QStringLiteral("--region: %1 ist keine Zahl").arg(quoted(text)));
            r.region.push_back(v);
        }
    }};

// Afterwards the list has no entries or exactly four, which build and run rely on when they index
// it.
QString check(const Request& r) {
    if (!r.region.empty() && r.region.size() != 4)
        return QStringLiteral("--region braucht vier Zahlen: XA XE YA YE");
    return {};
}

// Only checks and leaves the picture as it is; run takes the period and the region straight from
// the request.
QString build(Request& r) {
    if (const QString no = cycles::refusal(r.picture.kind, r.longest); !no.isEmpty())
        return QStringLiteral("--cycles: ") + no;
    // Only equal ends count as empty: 0 0 is refused, 1 -1 is not.
    if (r.region.size() == 4 && (!(r.region[0] != r.region[1]) || !(r.region[2] != r.region[3])))
        return QStringLiteral("--region: ein Bereich ist leer");
    const cycles::Region g = cycles::regionOf(r.picture.settings);
    // The plot window matters only when it stands in for --region, so an empty window does no harm
    // if a region was given.
    if (r.region.empty() && (!(g.xa != g.xe) || !(g.ya != g.ye)))
        return QStringLiteral("--window: ein Bereich ist leer");
    return {};
}

// A real as JSON: its shortest round-trip text, null where it has none.
QByteArray jsonReal(double v) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(v)) return "null";
    return settingsfile::realText(v).toLatin1();
}

// An 80-bit value as JSON: the double nearest to it (JSON readers read no more).
QByteArray jsonWide(long double v) {
    // A value too large for a double becomes infinity in IEEE arithmetic and is then written as
    // null.
    return jsonReal(static_cast<double>(v));
}

// Builds the JSON by hand in one line. Each loop puts the comma before every element but the
// first, so an empty list gives [] and two points give [[x, y], [x, y]].
QByteArray summary(const cycles::Found& f) {
    QByteArray json = "{\"cycles\": [";
    for (std::size_t i = 0; i < f.orbits.size(); ++i) {
        const cycles::Orbit& o = f.orbits[i];
        json += QByteArray(i ? ", " : "") + "{\"period\": " + QByteArray::number(o.period) +
                ", \"points\": [";
        for (std::size_t k = 0; k < o.points.size(); ++k)
            json += QByteArray(k ? ", " : "") + '[' + jsonWide(o.points[k].x) + ", " +
                    jsonWide(o.points[k].y) + ']';
        json += "], \"multipliers\": [";
        for (int m = 0; m < 2; ++m)
            json += QByteArray(m ? ", " : "") + "{\"re\": " + jsonReal(o.multipliers[m].re) +
                    ", \"im\": " + jsonReal(o.multipliers[m].im) + '}';
        // The text goes between the quotes without escaping, so cycleTypeText must not return a
        // quote or a backslash.
        json += "], \"kind\": \"" + analysis::cycleTypeText(o.type).toUtf8() + '"';
        json += ", \"stable\": " + QByteArray(o.stable ? "true" : "false");
        json += ", \"residual\": " + jsonReal(o.residual) + '}';
    }
    json += "], \"counts\": [";
    for (std::size_t p = 0; p < f.counts.size(); ++p)
        json += QByteArray(p ? ", " : "") + QByteArray::number(f.counts[p]);
    json += "], \"fixedPoints\": [";
    for (std::size_t p = 0; p < f.fixedPoints.size(); ++p)
        json += QByteArray(p ? ", " : "") + QByteArray::number(qint64(f.fixedPoints[p]));
    // Printed next to fixedPoints so that a reader can compare the two lists; the field behind
    // this key is fixedPointsKnown.
    json += "], \"fixedPointsOfTheCounts\": [";
    for (std::size_t p = 0; p < f.fixedPointsKnown.size(); ++p)
        json += QByteArray(p ? ", " : "") + QByteArray::number(qint64(f.fixedPointsKnown[p]));
    json += "], \"consistent\": " + QByteArray(f.consistent() ? "true" : "false") + "}\n";
    return json;
}

// Writes the data file before printing. If that fails, the function ends without JSON on the
// output, so a script never gets a summary for data that are missing.
int run(const Request& r, std::FILE* out, std::FILE* err) {
    // The search takes a flag for stopping it; this one stays false, so nothing here ends it
    // early.
    const std::atomic<bool> never{false};
    // Makes the same choice as build, so the region that was checked is the one that is searched.
    const cycles::Region region =
        r.region.empty() ? cycles::regionOf(r.picture.settings)
                         : cycles::Region{r.region[0], r.region[1], r.region[2], r.region[3]};
    const cycles::Found f =
        cycles::search(r.picture.kind, r.picture.settings, r.longest, region, r.threads, never);
    if (!r.data.isEmpty()) {
        files::SafeFile file(r.data);
        file.write(cycles::dataOf(f, isNpy(r.data)));
        // write returns nothing that is looked at here; whether the file was written is known only
        // from the result of commitAll.
        if (const files::Failure failure = files::commitAll({&file}); !failure.isEmpty()) {
            say(err,
                QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(quoted(r.data), failure));
            return CannotWrite;
        }
    }
    const QByteArray json = summary(f);
    std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), out);
    return written(out, err);
}

// Dereferences the view without a test, so the row's test for a CyclesView has to come first.
QJsonObject write(const Picture& p) {
    using settingsfile::realText;
    const CyclesView& v = *p.view<CyclesView>();
    QJsonObject o;
    o.insert(QStringLiteral("longest"), v.longest);
    o.insert(QStringLiteral("xFrom"), realText(v.x.from));
    o.insert(QStringLiteral("xTo"), realText(v.x.to));
    o.insert(QStringLiteral("yFrom"), realText(v.y.from));
    o.insert(QStringLiteral("yTo"), realText(v.y.to));
    // The three saddle values go together. read takes the presence of saddleX as the sign that
    // there is a saddle, so this key must not be written without one.
    if (v.saddle) {
        o.insert(QStringLiteral("saddleX"), realText(v.sx));
        o.insert(QStringLiteral("saddleY"), realText(v.sy));
        o.insert(QStringLiteral("length"), realText(v.length));
    }
    return o;
}

// The new view is in the picture before the first member is read, so a returned problem leaves it
// there half filled.
settingsfile::Problem read(const QJsonObject& o, Picture& p) {
    CyclesView& v = p.show(CyclesView{});
    settingsfile::Members m(o, "cycles");
    m.whole("longest", 1, cycles::LongestPeriod, v.longest);
    m.range("xFrom", "xTo", v.x);
    m.range("yFrom", "yTo", v.y);
    if (o.contains(QStringLiteral("saddleX"))) {
        v.saddle = true;
        m.real("saddleX", v.sx);
        m.real("saddleY", v.sy);
        m.real("length", v.length);
        // Tested only while nothing has failed, so that the first problem is the one reported.
        // Written as a negation, the test refuses NaN as well as 0 and negative lengths.
        if (!m.problem() && !(v.length > 0)) m.fail(settingsfile::Problem::OutOfRange, "length");
    }
    return m.problem();
}

// Asks with period 1, the smallest that read accepts, and so only whether this map can be searched
// at all. The longest period has its own range check in read.
settingsfile::Problem fits(const Picture& p) {
    if (!cycles::refusal(p.kind, 1).isEmpty())
        return {settingsfile::Problem::OutOfRange, QStringLiteral("cycles")};
    return {};
}

} // namespace

// Declared extern for the same reason as the other rows: a const object would otherwise stay
// private to its file. The first false means no picture, so parse expects the number from Longest
// directly after --cycles and no file name. The steps are 0, as the search takes no depth.
extern const Row CyclesRow;
const Row CyclesRow{
    {
        "--cycles",
        false,
        "zyrkola --cycles P [Einstellungen] [--region XA XE YA YE] [--data DATEN.csv|DATEN.npy]\n"
        "        [--threads N]\n",
        "Für --cycles (jeder Zyklus der Perioden 1 bis P, als ein JSON-Objekt auf der Ausgabe):\n"
        "  --cycles P              die längste Periode, 1 bis 20\n"
        "  --region XA XE YA YE    nur Zyklen, deren Punkte alle darin liegen; Vorgabe das\n"
        "                          Zeichenfenster\n"
        "  --data DATEN.csv        je Punkt eines Zyklus: cycle,period,point,x,y (cycle: die\n"
        "                          Nummer in der Liste, point: die Stelle im Zyklus);\n"
        "                          DATEN.npy: dasselbe als NumPy-Array\n"
        "  --threads N             Rechenkerne, Vorgabe alle\n",
        "  zyrkola --cycles 8 --map henon\n",
        {&Region, &options::Data, &options::Threads},
        0,
        check,
        build,
        run,
        false,
        &Longest,
    },
    "cycles",
    [](const Picture& p) { return p.view<CyclesView>() != nullptr; },
    write,
    read,
    fits,
};

} // namespace analyses
