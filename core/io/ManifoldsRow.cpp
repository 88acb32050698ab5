// The manifolds of a saddle on the command line: --manifolds BILD.png draws them over the map's
// picture, --data writes their points, and a JSON summary goes to standard output.
#include "AnalysisRows.h"

#include "Fpu.h"
#include "Skeleton.h"

#include <cmath>

namespace analyses {

namespace {

using namespace commandline;

// The cycles searched for the saddle: up to this period unless --period says otherwise.
constexpr int DefaultPeriod = 8;

// Two separate declarators fix the order, X before Y. Whether r.cycle is set decides later in
// run() how the cycle is chosen.
const Option CyclePoint{"--cycle", [](Reader& in, const QByteArray& a, Request& r) {
                            const double x = in.real(a, 2), y = in.real(a, 2);
                            r.cycle = std::pair{x, y};
                        }};
const Option Length{"--length", [](Reader& in, const QByteArray& a, Request& r) {
                        const double l = in.real(a);
                        // Written as a negated condition so that NaN, for which every comparison
                        // is false, is refused along with zero, negative and infinite lengths.
                        if (in.ok() && !(l > 0 && std::isfinite(l)))
                            in.fail(QStringLiteral("--length: die Bogenlänge muss größer als 0 "
                                                   "sein"));
                        r.length = l;
                    }};
// No bounds here: build() puts in the default for 0 and has cycles::refusal judge the rest.
const Option Period{"--period",
                    [](Reader& in, const QByteArray& a, Request& r) { r.longest = in.whole(a); }};

QString build(Request& r) {
    // 0 counts as not given, so the default has to go in before the refusal is asked, which then
    // sees the period really searched.
    if (r.longest == 0) r.longest = DefaultPeriod;
    if (const QString no = cycles::refusal(r.picture.kind, r.longest); !no.isEmpty())
        return QStringLiteral("--manifolds: ") + no;
    const Settings& s = r.picture.settings;
    // Only equal ends make the window empty; one that runs backwards, with xa above xe, passes.
    if (!(s.xa != s.xe) || !(s.ya != s.ye))
        return QStringLiteral("--window: das Zeichenfenster ist leer");
    // Only a size that was given needs the test; the default of 701x701 in run() is large enough.
    if (r.size && (r.size->width() < 2 || r.size->height() < 2))
        return QStringLiteral("--size: die Mannigfaltigkeiten brauchen mindestens 2x2 Pixel");
    return {};
}

// JSON has no NaN and no infinity; null keeps the summary readable for a parser.
QByteArray jsonReal(double v) {
    if (!std::isfinite(v)) return "null";
    return settingsfile::realText(v).toLatin1();
}

// Searches the cycles, picks one, grows its branches, draws them over the map's picture, then
// writes the files and last the summary. No output file is touched before writePictureAndData, so
// an earlier failure leaves old files as they were.
int run(const Request& r, std::FILE* out, std::FILE* err) {
    const std::atomic<bool> never{false};
    Picture picture = r.picture;
    const Settings s = picture.settings;
    const QSize size = r.size.value_or(QSize(701, 701));
    cycles::Found found =
        cycles::search(picture.kind, s, r.longest, cycles::regionOf(s), r.threads, never);
    skeleton::Skeleton k;
    // Without --cycle the search starts from the middle of the window: x from -1 to 2 gives 0.5.
    const maps::Point at = r.cycle ? maps::Point{r.cycle->first, r.cycle->second}
                                   : maps::Point{(s.xa + s.xe) / 2, (s.ya + s.ye) / 2};
    int chosen = -1;
    // A point from the user may lead to a cycle that is no saddle, so the nearest one is checked
    // and refused with its reason, rather than quietly swapped for a saddle further away. Without
    // a point only saddles are looked for.
    if (r.cycle) {
        chosen = cycles::nearest(found.orbits, at).first;
        if (chosen >= 0) {
            if (const QString no =
                    manifolds::refusal(found.orbits[static_cast<std::size_t>(chosen)]);
                !no.isEmpty()) {
                say(err, no);
                return UsageError;
            }
        }
    } else {
        chosen = skeleton::nearestSaddle(found.orbits, at, s, size);
    }
    // Reached on both ways: a negative index means that no cycle was found near the given point,
    // or no saddle near the middle. It must be caught before the index is used below.
    if (chosen < 0) {
        say(err, QStringLiteral("im Zeichenfenster gibt es keinen Sattel bis zur Periode %1")
                     .arg(r.longest));
        return UsageError;
    }
    // A reference into `found`, which therefore has to stay unchanged until the summary is
    // written.
    const cycles::Orbit& saddle = found.orbits[static_cast<std::size_t>(chosen)];
    k.cycles = {saddle};
    // An index into k.cycles, which holds just this one saddle, and not into found.orbits.
    k.marked = 0;
    k.branches = manifolds::grow(
        picture.kind, s, saddle,
        skeleton::optionsFor(s, size, r.length.value_or(skeleton::defaultLength(s))), never);
    QImage image;
    // A floating-point fault in the map's picture ends the run here; the fault state is cleared
    // before the message is made.
    try {
        image = render::renderPicture(picture, size, r.texts);
    } catch (const fpu::FpError& e) {
        fpu::clear();
        say(err, QString::fromUtf8(e.what()) + QLatin1Char('.'));
        return Fault;
    }
    // QPainter cannot draw on an image with a colour table, so the picture is brought into a
    // format it can paint on, whatever the renderer returned.
    image = image.convertToFormat(QImage::Format_ARGB32);
    {
        // The painter lives in a block of its own so that it has let go of the image before that
        // is written.
        QPainter p(&image);
        skeleton::draw(p, k, s, size);
    }
    // The picture opens again with its cycles and these manifolds.
    CyclesView v;
    v.longest = r.longest;
    v.x = {s.xa, s.xe};
    v.y = {s.ya, s.ye};
    v.saddle = true;
    // The point of the cycle that was found, not the one given with --cycle, which may only lie
    // near it.
    v.sx = static_cast<double>(saddle.points[0].x);
    v.sy = static_cast<double>(saddle.points[0].y);
    // The same fallback as for grow() above, so the stored length is the one the branches were
    // grown with.
    v.length = r.length.value_or(skeleton::defaultLength(s));
    // The request is const, so the view goes into a copy, and that copy is what the picture is
    // written with.
    Request withView = r;
    withView.picture.show(v);
    const int code = writePictureAndData(
        withView, image,
        [&](files::SafeFile& f) { f.write(manifolds::dataOf(k.branches, isNpy(r.data))); }, err);
    // The summary is printed only once the files are written; after a failure standard output
    // stays empty.
    if (code != Ok) return code;
    QByteArray json = "{\"cycle\": {\"period\": " + QByteArray::number(saddle.period) +
                      ", \"point\": [" + jsonReal(static_cast<double>(saddle.points[0].x)) + ", " +
                      jsonReal(static_cast<double>(saddle.points[0].y)) + "], \"kind\": \"" +
                      analysis::cycleTypeText(saddle.type).toUtf8() + "\"}, \"branches\": [";
    for (std::size_t i = 0; i < k.branches.size(); ++i) {
        const manifolds::Branch& b = k.branches[i];
        // The separator is made a QByteArray because two plain literals cannot be joined with +.
        // It is empty for the first branch, so the list has no leading comma.
        json += QByteArray(i ? ", " : "") + "{\"manifold\": \"" +
                (b.stable ? "stable" : "unstable") +
                "\", \"branch\": " + QByteArray::number(b.side) +
                ", \"points\": " + QByteArray::number(qint64(b.points.size())) +
                ", \"length\": " + jsonReal(b.length) +
                ", \"unresolved\": " + QByteArray::number(qint64(b.unresolved.size())) + '}';
    }
    json += "]}\n";
    std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), out);
    return written(out, err);
}

} // namespace

// Declared extern first because a const at namespace scope would otherwise be visible in this file
// only.
extern const Row ManifoldsRow;
const Row ManifoldsRow{
    {
        "--manifolds",
        true,
        "zyrkola --manifolds BILD.png [Einstellungen] [--cycle X Y] [--length L] [--period P]\n"
        "        [--size BxH] [--data DATEN.csv|DATEN.npy] [--threads N]\n",
        "Für --manifolds (die stabile und die instabile Mannigfaltigkeit eines Sattels über dem\n"
        "Bild der Abbildung; eine Zusammenfassung als JSON auf der Ausgabe):\n"
        "  --manifolds BILD.png    das Bild mit den Mannigfaltigkeiten (instabil rot, stabil\n"
        "                          blau)\n"
        "  --cycle X Y             der Zyklus durch den Punkt, der (X, Y) am nächsten liegt;\n"
        "                          Vorgabe der Sattel nächst der Mitte des Zeichenfensters\n"
        "  --period P              Zyklen bis zur Periode P, 1 bis 20, Vorgabe 8\n"
        "  --length L              Bogenlänge jedes Zweigs, Vorgabe das Fünffache von Breite\n"
        "                          und Höhe des Zeichenfensters\n"
        "  --data DATEN.csv        je Punkt: manifold,branch,x,y (manifold stable oder\n"
        "                          unstable, branch 1 oder 2, die Punkte entlang des Zweigs);\n"
        "                          DATEN.npy: dasselbe als NumPy-Array\n"
        "  --size BxH              Größe, Vorgabe 701x701\n",
        "  zyrkola --manifolds henon-sattel.png --map henon --cycle 0.6 0.2 --length 100\n",
        {&CyclePoint, &Length, &Period, &options::Data, &options::Threads, &options::Size},
        0,
        nullptr,
        build,
        run,
    },
    nullptr,
    [](const Picture&) { return false; },
    nullptr,
    nullptr,
    nullptr,
};

} // namespace analyses
