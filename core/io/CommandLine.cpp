#include "CommandLine.h"

#include "Analysis.h"
#include "Atlas.h"
#include "Catalogue.h"
#include "Diagram.h"
#include "Files.h"
#include "Fpu.h"
#include "Memory.h"
#include "Render.h"
#include "SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace commandline {

namespace {

const char* const Help =
    "Aufruf: zyrkola --render BILD.png [Einstellungen] [--window-text] [--parameter-text]\n"
    "                [--size BxH] [--colours NAME] [--contrast STUFE] [--orbit XO YO ...]\n"
    "        zyrkola --analyse [Einstellungen] [--transient T] [--steps K]\n"
    "        zyrkola --plane BILD.png [Einstellungen] [--vary P Q] [--range PA PE QA QE]\n"
    "                [--transient T] [--steps K] [--colour period|lyapunov] [--data DATEN.csv]\n"
    "                [--threads N] [--size BxH]\n"
    "        zyrkola --diagram BILD.png [Einstellungen] [--vary P] [--range PA PE]\n"
    "                [--coordinate x|y] [--transient T] [--steps K] [--follow]\n"
    "                [--data DATEN.csv] [--threads N] [--size BxH]\n"
    "        zyrkola --list-maps | --help | --version\n"
    "        zyrkola [DATEI]\n"
    "\n"
    "Zeichnet ein Bild einer der Abbildungen von Zyrkola ohne Fenster und schreibt es als PNG,\n"
    "mit seinen Einstellungen in der Datei, wie ein Bild, das das Fenster speichert. Ohne\n"
    "Optionen öffnet Zyrkola sein Fenster, mit einer DATEI (Einstellungen oder ein Bild von\n"
    "Zyrkola) öffnet es sie darin.\n"
    "\n"
    "Einstellungen: erst die Vorgabe von --map, dann --settings, dann die einzelnen Optionen.\n"
    "Zahlen mit Dezimalpunkt, gleich welche Sprache eingestellt ist (1e-3, -0.25, 1.5E+2);\n"
    "N ist eine ganze Zahl.\n"
    "\n"
    "  --map NAME|NUMMER       die Abbildung: ihre Nummer 0 bis 12, ihr Name in der Liste oder\n"
    "                          ihr Kurzname, gleich in welcher Schreibung, oder ein Anfang, den\n"
    "                          nur einer hat; Vorgabe 0        --map martin   --map 4\n"
    "  --settings DATEI        Einstellungen oder ein Bild von Zyrkola\n"
    "                                                          --settings fund.zyrkola\n"
    "  --n N                   Iterationstiefe                 --n 2000000\n"
    "  --window XA XE YA YE    Zeichenfenster                  --window -1.5 1.5 -0.5 0.5\n"
    "  --start XO YO           Startwerte                      --start 0.1 0\n"
    "  --a A, --b B, --c C, --d D\n"
    "                          Parameter                       --a 1.4 --b -0.25\n"
    "  --axes                  Achsen mit Skala                --axes\n"
    "  --grid                  dazu ein Raster (mit --axes)    --axes --grid\n"
    "  --density               Schattierung danach, wie oft die Bahn ein Pixel trifft\n"
    "                                                          --density\n"
    "\n"
    "Für --render:\n"
    "  --render BILD.png       das Bild, das geschrieben wird  --render henon.png\n"
    "  --window-text           das Zeichenfenster als Text oben\n"
    "  --parameter-text        Tiefe, Startwerte und Parameter als Text unten\n"
    "  --size BxH              Bildgröße, Vorgabe 701x701      --size 1200x900\n"
    "  --colours NAME          Farben der Dichte: grau, inferno, viridis, magma\n"
    "                          oder glut (hell auf Schwarz)    --colours inferno\n"
    "  --contrast STUFE        normal: das meistbesuchte Pixel am dunkelsten;\n"
    "                          hoch, maximal: die meistbesuchten 1 % oder 5 %\n"
    "                                                          --contrast hoch\n"
    "  --orbit XO YO           noch eine Bahn von XO YO mit n Punkten in der nächsten\n"
    "                          Farbe, ein Kreuz am Start       --orbit 0.5 3\n"
    "                          (auch mehrmals)\n"
    "\n"
    "Für --analyse (die Bahn der Einstellungen, als ein JSON-Objekt auf der Ausgabe):\n"
    "  --analyse               Klasse, Periode, Lyapunov-Exponenten der Bahn\n"
    "  --transient T           Schritte vor der Analyse, Vorgabe 1000\n"
    "  --steps K               analysierte Schritte, Vorgabe 100000\n"
    "  --period-tolerance E    Rückkehr bis auf E * (1 + |x|), Vorgabe 1e-9\n"
    "  --chaos-threshold L     chaotisch ab lambda1 > L, Vorgabe 0.01\n"
    "\n"
    "Für --plane (die Parameterebene: jedes Pixel die Analyse eines Wertepaars):\n"
    "  --plane BILD.png        das Bild, neben der Ebene ihre Legende\n"
    "  --vary P Q              die Größen waagrecht und senkrecht: a, b, c, d, xo, yo;\n"
    "                          Vorgabe die ersten beiden Parameter der Abbildung\n"
    "  --range PA PE QA QE     ihre Bereiche; Vorgabe um die Werte der Einstellungen\n"
    "  --transient T, --steps K  je Pixel, Vorgabe 1000 und 1000\n"
    "  --colour period|lyapunov  nach Klasse und Periode oder nach lambda1\n"
    "  --data DATEN.csv        p,q,class,period,lambda1 je Pixel, zeilenweise von oben links\n"
    "  --threads N             Rechenkerne, Vorgabe alle\n"
    "  --size BxH              Größe der Ebene, Vorgabe 701x701\n"
    "\n"
    "Für --diagram (das Bifurkationsdiagramm: je Spalte ein Wert, darüber die Bahn):\n"
    "  --diagram BILD.png      das Bild, darunter lambda1 je Spalte\n"
    "  --vary P                der Parameter waagrecht, Vorgabe der erste der Abbildung\n"
    "  --range PA PE           sein Bereich; senkrecht das Zeichenfenster der Einstellungen\n"
    "  --coordinate x|y        x oder y der Bahn senkrecht, Vorgabe x\n"
    "  --transient T, --steps K  je Spalte, Vorgabe 1000 und 1000\n"
    "  --follow                jede Spalte beginnt, wo die linke Nachbarin endete\n"
    "  --data DATEN.csv        p,x,y je Punkt, Spalte für Spalte von links\n"
    "  --threads N, --size BxH wie bei --plane\n"
    "\n"
    "  --list-maps             Nummer, Name und Kurzname jeder Abbildung\n"
    "  --help                  dieser Text\n"
    "  --version               die Version\n"
    "\n"
    "Rückgabewerte: 0 fertig, 2 falscher Aufruf, 3 Rechenfehler (keine Datei geschrieben),\n"
    "4 die Datei ließ sich nicht schreiben.\n"
    "\n"
    "Beispiele:\n"
    "  zyrkola --render orgel.png --map martin --axes --grid --parameter-text\n"
    "  zyrkola --render toda.png --map toda --n 5000000 --density --colours inferno\n"
    "  zyrkola --render lebkuchen.png --map gingerbreadman --orbit 0.5 3 --orbit 1.2 1.2\n"
    "  zyrkola --render zoom.png --settings fund.zyrkola --window 0.2 0.4 -0.1 0.1\n"
    "  zyrkola --analyse --map henon --a 1.4\n"
    "  zyrkola --plane eiffel.png --map eiffel --colour lyapunov --data eiffel.csv\n"
    "  zyrkola --diagram henon.png --map henon --range 1 1.4\n";

constexpr int LargestSide = 16384;
const QString SeeHelp = QStringLiteral("; zyrkola --help zeigt die Optionen");

QString quoted(const QString& s) {
    return QStringLiteral("„") + s + QStringLiteral("“");
}
QString quoted(const QByteArray& bytes) {
    return quoted(QFile::decodeName(bytes));
}

// A whole number: digits with an optional sign, nothing else.
bool parseWhole(const QByteArray& text, std::int32_t& out) {
    const char* first = text.constData();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return false;
    }
    std::int32_t v = 0;
    const auto res = std::from_chars(first, last, v);
    if (res.ec != std::errc() || res.ptr != last || first == last) return false;
    out = v;
    return true;
}

QString settingsProblem(const settingsfile::Problem& p) {
    using P = settingsfile::Problem;
    switch (p.kind) {
    case P::CannotOpen:
        return QStringLiteral("lässt sich nicht lesen: ") + p.detail;
    case P::NotRegular:
        return QStringLiteral("ist keine gewöhnliche Datei");
    case P::TooLarge:
        return QStringLiteral("ist zu groß für eine Einstellungsdatei (höchstens 1 MiB)");
    case P::NotSettings:
        return QStringLiteral("ist weder eine Einstellungsdatei noch ein Bild von Zyrkola");
    case P::Damaged:
        return QStringLiteral("ist beschädigt: ") + quoted(p.detail) +
               QStringLiteral(" fehlt oder ist kein Wert der richtigen Art");
    case P::OutOfRange:
        return QStringLiteral("ist unbrauchbar: ") + quoted(p.detail) +
               QStringLiteral(" liegt außerhalb des erlaubten Bereichs");
    case P::CannotWrite:
    case P::None:
        break;
    }
    return {};
}

enum class Mode { None, Render, Analyse, Plane, Diagram, ListMaps, Help, Version };

struct Request {
    Mode mode = Mode::None;
    QByteArray out;
    Picture picture;
    render::TextLines texts;
    std::optional<QSize> size;
    analysis::Options analysis;
    std::optional<std::int32_t> transient, steps;
    std::vector<Value> vary;
    std::vector<double> range;
    bool lyapunov = false;
    std::optional<bool> coordinateY;
    bool follow = false;
    QByteArray data;
    int threads = 0;
};

// Options that belong to some of the tasks only.
struct Belongs {
    const char* option;
    std::initializer_list<Mode> modes;
    const char* task;
};
const Belongs OwnOptions[] = {
    {"--window-text", {Mode::Render}, "--render"},
    {"--parameter-text", {Mode::Render}, "--render"},
    {"--orbit", {Mode::Render}, "--render"},
    {"--colours", {Mode::Render}, "--render"},
    {"--contrast", {Mode::Render}, "--render"},
    {"--size", {Mode::Render, Mode::Plane, Mode::Diagram}, "--render, --plane oder --diagram"},
    {"--transient",
     {Mode::Analyse, Mode::Plane, Mode::Diagram},
     "--analyse, --plane oder --diagram"},
    {"--steps", {Mode::Analyse, Mode::Plane, Mode::Diagram}, "--analyse, --plane oder --diagram"},
    {"--period-tolerance", {Mode::Analyse, Mode::Plane}, "--analyse oder --plane"},
    {"--chaos-threshold", {Mode::Analyse, Mode::Plane}, "--analyse oder --plane"},
    {"--vary", {Mode::Plane, Mode::Diagram}, "--plane oder --diagram"},
    {"--range", {Mode::Plane, Mode::Diagram}, "--plane oder --diagram"},
    {"--colour", {Mode::Plane}, "--plane"},
    {"--coordinate", {Mode::Diagram}, "--diagram"},
    {"--follow", {Mode::Diagram}, "--diagram"},
    {"--data", {Mode::Plane, Mode::Diagram}, "--plane oder --diagram"},
    {"--threads", {Mode::Plane, Mode::Diagram}, "--plane oder --diagram"},
};

// The arguments one after the other; the first problem is kept and ends the reading.
class Reader {
  public:
    explicit Reader(const Arguments& args) : m_args(args) {}
    bool more() const { return ok() && m_i < m_args.size(); }
    const QByteArray& next() { return m_args[m_i++]; }
    QByteArray value(const QByteArray& option, int count = 1) {
        if (m_i >= m_args.size()) {
            fail(count == 1 ? QStringLiteral("%1 braucht einen Wert").arg(option)
                            : QStringLiteral("%1 braucht %2 Werte").arg(option).arg(count));
            return {};
        }
        return next();
    }
    double real(const QByteArray& option, int count = 1) {
        const QByteArray text = value(option, count);
        double v = 0;
        if (ok() && !settingsfile::parseRealText(QString::fromLatin1(text), v))
            fail(QStringLiteral("%1: %2 ist keine Zahl (mit Dezimalpunkt, z. B. 1.5)")
                     .arg(option, quoted(text)));
        return v;
    }
    std::int32_t whole(const QByteArray& option) {
        const QByteArray text = value(option);
        std::int32_t v = 0;
        if (ok() && !parseWhole(text, v)) {
            // Digits alone, but more than 32 bits hold.
            static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
            if (digits.match(QString::fromLatin1(text)).hasMatch())
                fail(QStringLiteral("%1: %2 ist zu %3 (%4 bis %5)")
                         .arg(option, quoted(text),
                              text.startsWith('-') ? QStringLiteral("klein")
                                                   : QStringLiteral("groß"))
                         .arg(std::numeric_limits<std::int32_t>::min())
                         .arg(std::numeric_limits<std::int32_t>::max()));
            else
                fail(QStringLiteral("%1: %2 ist keine ganze Zahl").arg(option, quoted(text)));
        }
        return v;
    }
    // The values up to the next option, at most `most` of them.
    std::vector<QByteArray> values(const QByteArray& option, std::size_t most) {
        std::vector<QByteArray> v;
        while (m_i < m_args.size() && v.size() < most && !m_args[m_i].startsWith("--"))
            v.push_back(next());
        if (v.empty()) fail(QStringLiteral("%1 braucht einen Wert").arg(option));
        return v;
    }
    void fail(const QString& why) {
        if (m_why.isEmpty()) m_why = why;
    }
    bool ok() const { return m_why.isEmpty(); }
    const QString& why() const { return m_why; }

  private:
    const Arguments& m_args;
    std::size_t m_i = 0;
    QString m_why;
};

void setMode(Reader& in, Mode& mode, Mode to, const QByteArray& option) {
    if (mode != Mode::None && mode != to)
        in.fail(QStringLiteral("%1 geht nicht zusammen mit einer anderen Aufgabe").arg(option));
    mode = to;
}

// An axis of an analysis: one of the values the map reads.
QString axisProblem(int kind, Value v) {
    const int i = static_cast<int>(v);
    if (i < 4 && !(catalogue::row(kind).uses & (1u << i)))
        return QStringLiteral("--vary: %1 liest %2 nicht")
            .arg(QString::fromUtf8(catalogue::entryName(kind)), QLatin1String(valueName(v)));
    return {};
}

// The plane of the request: its defaults for the map, then the options. Empty, or the problem.
QString planeOf(Request& r) {
    Picture& p = r.picture;
    PlaneView v = atlas::defaults(p.kind, p.settings);
    if (!r.vary.empty()) {
        v.p = r.vary[0];
        v.q = r.vary[1];
        if (v.p == v.q)
            return QStringLiteral("--vary: zweimal %1").arg(QLatin1String(valueName(v.p)));
        for (const Value axis : r.vary)
            if (const QString problem = axisProblem(p.kind, axis); !problem.isEmpty())
                return problem;
        v.pRange = atlas::defaultRange(p.settings, v.p);
        v.qRange = atlas::defaultRange(p.settings, v.q);
    }
    if (!r.range.empty()) {
        v.pRange = {r.range[0], r.range[1]};
        v.qRange = {r.range[2], r.range[3]};
        if (!(v.pRange.from != v.pRange.to) || !(v.qRange.from != v.qRange.to))
            return QStringLiteral("--range: ein Bereich ist leer");
    }
    v.transient = r.analysis.transient;
    v.steps = r.analysis.steps;
    v.lyapunov = r.lyapunov;
    if (r.size) {
        if (r.size->width() < 2 || r.size->height() < 2)
            return QStringLiteral("--size: die Ebene braucht mindestens 2x2 Pixel");
        v.width = r.size->width();
        v.height = r.size->height();
    }
    if (const QString tooLarge = atlas::refusal(v); !tooLarge.isEmpty())
        return QStringLiteral("--size: ") + tooLarge;
    p.plane = v;
    return {};
}

// The diagram of the request: its defaults for the map, then the options; the vertical range is
// the settings' plot window. Empty, or the problem.
QString diagramOf(Request& r) {
    Picture& p = r.picture;
    const QString refused = diagram::refusal(p.kind);
    if (!refused.isEmpty()) return refused;
    DiagramView v = diagram::defaults(p.kind, p.settings);
    if (!r.vary.empty()) {
        v.p = r.vary[0];
        if (!isParameter(v.p))
            return QStringLiteral("--vary: %1 ist kein Parameter")
                .arg(QLatin1String(valueName(v.p)));
        if (const QString problem = axisProblem(p.kind, v.p); !problem.isEmpty()) return problem;
        v.pRange = atlas::defaultRange(p.settings, v.p);
    }
    if (!r.range.empty()) {
        v.pRange = {r.range[0], r.range[1]};
        if (!(v.pRange.from != v.pRange.to)) return QStringLiteral("--range: der Bereich ist leer");
    }
    v.y = r.coordinateY.value_or(false);
    v.vRange = diagram::verticalRange(p.settings, v.y);
    if (!(v.vRange.from != v.vRange.to))
        return QStringLiteral("--window: der senkrechte Bereich ist leer");
    v.transient = r.analysis.transient;
    v.steps = r.analysis.steps;
    v.follow = r.follow;
    if (r.size) {
        if (r.size->width() < 2 || r.size->height() < 2)
            return QStringLiteral("--size: das Diagramm braucht mindestens 2x2 Pixel");
        v.width = r.size->width();
        v.height = r.size->height();
    }
    if (const QString tooLarge = diagram::refusal(v); !tooLarge.isEmpty())
        return QStringLiteral("--size: ") + tooLarge;
    p.diagram = v;
    return {};
}

// Whether two names name the same file: the same name, or, where both exist, the same file.
bool sameFile(const QByteArray& a, const QByteArray& b) {
    if (a == b) return true;
    const QFileInfo fa(QFile::decodeName(a)), fb(QFile::decodeName(b));
    if (fa.absoluteFilePath() == fb.absoluteFilePath()) return true;
    struct stat sa, sb;
    return ::stat(a.constData(), &sa) == 0 && ::stat(b.constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Reads the options; the settings in the order: preset, settings file, single options. Empty
// when they are not usable, with the reason in why.
std::optional<Request> parse(const Arguments& args, QString& why) {
    Request r;
    std::optional<int> map;
    QByteArray settings;
    bool grid = false;
    bool help = false, version = false;
    std::vector<QByteArray> seen;
    // Single options, applied after the preset and the settings file.
    std::vector<std::function<void(Picture&)>> singles;
    int orbits = 0;

    Reader in(args);
    while (in.more()) {
        const QByteArray& a = in.next();
        seen.push_back(a);
        if (a == "--render") {
            setMode(in, r.mode, Mode::Render, a);
            r.out = in.value(a);
            if (in.ok() && r.out.isEmpty())
                in.fail(QStringLiteral("--render braucht einen Dateinamen"));
        } else if (a == "--analyse") {
            setMode(in, r.mode, Mode::Analyse, a);
        } else if (a == "--plane") {
            setMode(in, r.mode, Mode::Plane, a);
            r.out = in.value(a);
            if (in.ok() && r.out.isEmpty())
                in.fail(QStringLiteral("--plane braucht einen Dateinamen"));
        } else if (a == "--diagram") {
            setMode(in, r.mode, Mode::Diagram, a);
            r.out = in.value(a);
            if (in.ok() && r.out.isEmpty())
                in.fail(QStringLiteral("--diagram braucht einen Dateinamen"));
        } else if (a == "--coordinate") {
            const QByteArray text = in.value(a);
            if (in.ok() && text != "x" && text != "y")
                in.fail(QStringLiteral("--coordinate: %1, erlaubt sind x und y").arg(quoted(text)));
            r.coordinateY = text == "y";
        } else if (a == "--follow") {
            r.follow = true;
        } else if (a == "--vary") {
            for (const QByteArray& name : in.values(a, 2)) {
                const std::optional<Value> v = valueNamed(name.constData());
                if (!v)
                    in.fail(QStringLiteral("--vary: %1 ist keine der Größen a, b, c, d, xo, yo")
                                .arg(quoted(name)));
                else
                    r.vary.push_back(*v);
            }
        } else if (a == "--range") {
            for (const QByteArray& text : in.values(a, 4)) {
                double v = 0;
                if (!settingsfile::parseRealText(QString::fromLatin1(text), v))
                    in.fail(QStringLiteral("--range: %1 ist keine Zahl").arg(quoted(text)));
                r.range.push_back(v);
            }
        } else if (a == "--colour") {
            const QByteArray text = in.value(a);
            if (in.ok() && text != "period" && text != "lyapunov")
                in.fail(QStringLiteral("--colour: %1, erlaubt sind period und lyapunov")
                            .arg(quoted(text)));
            r.lyapunov = text == "lyapunov";
        } else if (a == "--data") {
            r.data = in.value(a);
            if (in.ok() && r.data.isEmpty())
                in.fail(QStringLiteral("--data braucht einen Dateinamen"));
        } else if (a == "--threads") {
            r.threads = in.whole(a);
            if (in.ok() && r.threads < 1)
                in.fail(QStringLiteral("--threads: %1 ist zu klein").arg(r.threads));
        } else if (a == "--transient" || a == "--steps") {
            const std::int32_t v = in.whole(a);
            if (in.ok() && v < (a == "--steps" ? 1 : 0))
                in.fail(QStringLiteral("%1: %2 ist zu klein").arg(a).arg(v));
            (a == "--steps" ? r.steps : r.transient) = v;
        } else if (a == "--period-tolerance" || a == "--chaos-threshold") {
            const double v = in.real(a);
            if (in.ok() && a == "--period-tolerance" && !(v >= 0))
                in.fail(QStringLiteral("--period-tolerance: nicht negativ"));
            (a == "--period-tolerance" ? r.analysis.periodTolerance : r.analysis.chaosThreshold) =
                v;
        } else if (a == "--list-maps") {
            setMode(in, r.mode, Mode::ListMaps, a);
        } else if (a == "--help") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--map") {
            const QByteArray text = in.value(a);
            QString whyNot;
            if (in.ok() && !(map = mapOf(text, &whyNot)))
                in.fail(QStringLiteral("--map: ") + whyNot);
        } else if (a == "--settings") {
            settings = in.value(a);
        } else if (a == "--n") {
            const std::int32_t n = in.whole(a);
            singles.push_back([n](Picture& p) { p.settings.n = n; });
        } else if (a == "--window") {
            const double xa = in.real(a, 4), xe = in.real(a, 4), ya = in.real(a, 4),
                         ye = in.real(a, 4);
            singles.push_back([=](Picture& p) {
                p.settings.xa = xa, p.settings.xe = xe, p.settings.ya = ya, p.settings.ye = ye;
            });
        } else if (a == "--start") {
            const double xo = in.real(a, 2), yo = in.real(a, 2);
            singles.push_back([=](Picture& p) { p.settings.xo = xo, p.settings.yo = yo; });
        } else if (a == "--a" || a == "--b" || a == "--c" || a == "--d") {
            const double v = in.real(a);
            double Settings::*member = a == "--a"   ? &Settings::a
                                       : a == "--b" ? &Settings::b
                                       : a == "--c" ? &Settings::c
                                                    : &Settings::d;
            singles.push_back([=](Picture& p) { p.settings.*member = v; });
        } else if (a == "--axes") {
            singles.push_back([](Picture& p) { p.axes = true; });
        } else if (a == "--grid") {
            grid = true;
            singles.push_back([](Picture& p) { p.grid = true; });
        } else if (a == "--density") {
            singles.push_back([](Picture& p) { p.density = true; });
        } else if (a == "--colours") {
            const QByteArray text = in.value(a);
            density::Scale scale{};
            if (in.ok() && !density::scaleNamed(QString::fromLatin1(text), scale))
                in.fail(QStringLiteral("--colours: %1, erlaubt sind grau, inferno, viridis, magma "
                                       "und glut")
                            .arg(quoted(text)));
            singles.push_back([scale](Picture& p) { p.appearance.scale = scale; });
        } else if (a == "--contrast") {
            const QByteArray text = in.value(a);
            density::Contrast contrast{};
            if (in.ok() && !density::contrastNamed(QString::fromLatin1(text), contrast))
                in.fail(QStringLiteral("--contrast: %1, erlaubt sind normal, hoch und maximal")
                            .arg(quoted(text)));
            singles.push_back([contrast](Picture& p) { p.appearance.contrast = contrast; });
        } else if (a == "--orbit") {
            const double xo = in.real(a, 2), yo = in.real(a, 2);
            ++orbits;
            singles.push_back([=](Picture& p) { p.added.push_back({xo, yo, 0}); });
        } else if (a == "--window-text") {
            r.texts.interval = true;
        } else if (a == "--parameter-text") {
            r.texts.parameters = true;
        } else if (a == "--size") {
            const QByteArray text = in.value(a);
            const QList<QByteArray> wh = text.split('x');
            std::int32_t w = 0, h = 0;
            if (in.ok() && (wh.size() != 2 || !parseWhole(wh[0], w) || !parseWhole(wh[1], h) ||
                            w < 1 || h < 1 || w > LargestSide || h > LargestSide))
                in.fail(QStringLiteral("--size: %1 ist nicht BxH mit Seiten von 1 bis %2")
                            .arg(quoted(text))
                            .arg(LargestSide));
            r.size = QSize(w, h);
        } else {
            in.fail(QStringLiteral("unbekannte Option %1").arg(quoted(a)));
        }
    }
    if (in.ok() && r.mode == Mode::None) {
        if (help)
            r.mode = Mode::Help;
        else if (version)
            r.mode = Mode::Version;
        else
            in.fail(QStringLiteral(
                "es fehlt, was zu tun ist: --render BILD.png, --analyse, --plane BILD.png, "
                "--diagram BILD.png oder --list-maps"));
    } else if (in.ok() && (help || version)) {
        r.mode = help ? Mode::Help : Mode::Version;
    }
    for (const Belongs& b : OwnOptions)
        if (in.ok() && r.mode != Mode::Help && r.mode != Mode::Version &&
            std::find(seen.begin(), seen.end(), QByteArray(b.option)) != seen.end() &&
            std::find(b.modes.begin(), b.modes.end(), r.mode) == b.modes.end())
            in.fail(QStringLiteral("%1 gehört zu %2")
                        .arg(QLatin1String(b.option), QLatin1String(b.task)));
    // The analyses' own depths: the plane's orbits are short.
    r.analysis.transient = r.transient.value_or(1000);
    r.analysis.steps = r.steps.value_or(r.mode == Mode::Analyse ? 100000 : 1000);
    if (in.ok() && static_cast<std::int64_t>(r.analysis.transient) + r.analysis.steps >
                       std::numeric_limits<std::int32_t>::max())
        in.fail(QStringLiteral("--transient und --steps zusammen höchstens 2147483647"));
    if (in.ok() && r.mode == Mode::Plane && !r.vary.empty() && r.vary.size() != 2)
        in.fail(
            QStringLiteral("--vary braucht für --plane zwei Größen, nicht %1").arg(r.vary.size()));
    if (in.ok() && r.mode == Mode::Plane && !r.range.empty() && r.range.size() != 4)
        in.fail(QStringLiteral("--range braucht für --plane vier Zahlen"));
    if (in.ok() && r.mode == Mode::Diagram && r.vary.size() > 1)
        in.fail(QStringLiteral("--vary nimmt für --diagram nur eine Größe, nicht %1")
                    .arg(r.vary.size()));
    if (in.ok() && r.mode == Mode::Diagram && !r.range.empty() && r.range.size() != 2)
        in.fail(QStringLiteral("--range braucht für --diagram zwei Zahlen"));
    if (!in.ok()) {
        why = in.why();
        return std::nullopt;
    }
    if (r.mode == Mode::ListMaps || r.mode == Mode::Help || r.mode == Mode::Version) return r;

    Picture& p = r.picture;
    p.kind = map.value_or(0);
    catalogue::applyPreset(p.kind, p.settings);
    if (!settings.isEmpty()) {
        const settingsfile::Problem problem = settingsfile::read(settings, p);
        if (problem) {
            why =
                QStringLiteral("--settings %1 %2").arg(quoted(settings), settingsProblem(problem));
            return std::nullopt;
        }
    }
    for (const auto& apply : singles)
        apply(p);
    // An orbit of the command line has the depth of the picture.
    for (AddedOrbit& o : p.added)
        if (o.points == 0) o.points = p.settings.n;
    if (orbits > 0 && !catalogue::isOrbit(p.kind)) {
        why = QStringLiteral("--orbit: %1 hat keine Bahn, die sich hinzufügen lässt")
                  .arg(quoted(QString::fromUtf8(catalogue::entryName(p.kind))));
        return std::nullopt;
    }
    if (p.added.size() > static_cast<std::size_t>(MaxAddedOrbits)) {
        why = QStringLiteral("--orbit: höchstens %1 Bahnen in einem Bild").arg(MaxAddedOrbits);
        return std::nullopt;
    }
    if (orbits > 0 && p.settings.n <= 0) {
        why = QStringLiteral("--orbit: die Bahnen brauchen ein --n größer als 0");
        return std::nullopt;
    }
    if (p.grid && !p.axes) {
        if (grid) {
            why = QStringLiteral("--grid braucht --axes");
            return std::nullopt;
        }
        p.grid = false;
    }
    if (r.mode == Mode::Analyse || r.mode == Mode::Plane) {
        const QString refused = analysis::refusal(p.kind);
        if (!refused.isEmpty()) {
            why = refused;
            return std::nullopt;
        }
    }
    // The axes divide by the picture's width and height less one pixel.
    if (r.mode == Mode::Render && p.axes && r.size &&
        (r.size->width() < 2 || r.size->height() < 2)) {
        why = QStringLiteral("--size: für die Achsen ist das Bild zu klein (mindestens 2x2)");
        return std::nullopt;
    }
    if (!r.data.isEmpty() && sameFile(r.data, r.out)) {
        why = QStringLiteral("--data %1 ist das Bild selbst; die Daten brauchen eine eigene Datei")
                  .arg(quoted(r.data));
        return std::nullopt;
    }
    if (r.mode == Mode::Plane) {
        why = planeOf(r);
        if (!why.isEmpty()) return std::nullopt;
    }
    if (r.mode == Mode::Diagram) {
        why = diagramOf(r);
        if (!why.isEmpty()) return std::nullopt;
    }
    return r;
}

void say(std::FILE* err, const QString& message) {
    std::fprintf(err, "zyrkola: %s\n", message.toUtf8().constData());
}

// What went to standard output must have arrived: a full disk or a closed pipe is exit 4.
int written(std::FILE* out, std::FILE* err) {
    if (std::fflush(out) == 0 && !std::ferror(out)) return Ok;
    say(err, QStringLiteral("die Ausgabe lässt sich nicht schreiben: %1")
                 .arg(files::reasonOf(errno ? errno : EIO)));
    return CannotWrite;
}

void listMaps(std::FILE* out) {
    for (int kind = 0; kind < catalogue::Count; ++kind)
        std::fprintf(out, "%d\t%s\t%s\n", kind, catalogue::row(kind).name,
                     catalogue::row(kind).shortName);
}

int renderPicture(Request& r, std::FILE* err) {
    QImage image;
    try {
        image = render::renderPicture(r.picture, r.size.value_or(QSize(701, 701)), r.texts);
    } catch (const fpu::FpError& e) {
        fpu::clear();
        say(err, QString::fromUtf8(e.what()) + QLatin1Char('.'));
        return Fault;
    }
    const settingsfile::Problem problem = settingsfile::writePng(r.out, image, r.picture);
    if (problem) {
        say(err,
            QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(quoted(r.out), problem.detail));
        return CannotWrite;
    }
    return Ok;
}

// A real as JSON: its shortest round-trip text, null where it has none.
QByteArray jsonReal(double v) {
    if (!std::isfinite(v)) return "null";
    return settingsfile::realText(v).toLatin1();
}

void analyse(const Request& r, std::FILE* out) {
    const analysis::Result a = analysis::analyse(r.picture.kind, r.picture.settings, r.analysis);
    const bool periodic = a.orbitClass == analysis::OrbitClass::Periodic;
    const bool escape = a.orbitClass == analysis::OrbitClass::Escape;
    QByteArray json = "{\"class\": \"" + QByteArray(analysis::className(a.orbitClass)) + '"';
    json += ", \"period\": " + (periodic ? QByteArray::number(a.period) : QByteArray("null"));
    json += ", \"lambda1\": " + jsonReal(a.lambda1);
    json += ", \"lambda2\": " + jsonReal(a.lambda2);
    json += ", \"lambda1Error\": " + jsonReal(a.lambda1Error);
    json += ", \"lambda2Error\": " + jsonReal(a.lambda2Error);
    json += ", \"label\": \"" + analysis::label(a).toUtf8() + '"';
    json += ", \"kaplanYorke\": " + (a.orbitClass == analysis::OrbitClass::Chaotic
                                         ? jsonReal(analysis::kaplanYorke(a.lambda1, a.lambda2))
                                         : QByteArray("null"));
    json += ", \"detLogMean\": " + jsonReal(a.detLogMean);
    json += ", \"escapeStep\": " +
            (escape ? QByteArray::number(static_cast<qint64>(a.escapeStep)) : QByteArray("null"));
    json += ", \"transient\": " + QByteArray::number(a.transient);
    json += ", \"steps\": " + QByteArray::number(a.steps);
    json += ", \"multipliers\": ";
    if (periodic) {
        json += '[';
        for (int i = 0; i < 2; ++i)
            json += QByteArray(i ? ", " : "") + "{\"re\": " + jsonReal(a.multipliers[i].re) +
                    ", \"im\": " + jsonReal(a.multipliers[i].im) + '}';
        json += ']';
    } else {
        json += "null";
    }
    const auto point = [](maps::Point p) {
        return "[" + jsonReal(p.x) + ", " + jsonReal(p.y) + "]";
    };
    json += ", \"cycle\": ";
    if (periodic) {
        json += '[';
        for (std::size_t i = 0; i < a.cycle.size(); ++i)
            json += QByteArray(i ? ", " : "") + point(a.cycle[i]);
        json += ']';
    } else {
        json += "null";
    }
    json += ", \"last\": " + (escape ? QByteArray("null") : point(a.end));
    // lambda1 at K/16, K/8, K/4, K/2 and K, as the window's running plot shows it.
    json += ", \"running\": [";
    bool first = true;
    for (const int part : {16, 8, 4, 2, 1}) {
        const std::int64_t step = a.steps / part;
        const auto it = std::find_if(a.running.begin(), a.running.end(),
                                     [&](const analysis::Estimate& e) { return e.step == step; });
        if (step == 0 || it == a.running.end()) continue;
        json += QByteArray(first ? "" : ", ") + "{\"step\": " + QByteArray::number(qint64(step)) +
                ", \"lambda1\": " + jsonReal(it->lambda1) + '}';
        first = false;
    }
    json += "]}\n";
    std::fputs(json.constData(), out);
}

// The picture of an analysis and its data file beside it: both written in full before either
// replaces its old file.
int writePictureAndData(const Request& r, const QImage& image,
                        const std::function<void(files::SafeFile&)>& fill, std::FILE* err) {
    const QByteArray png = settingsfile::pngBytes(image, r.picture);
    if (png.isEmpty()) {
        say(err, QStringLiteral("%1 lässt sich nicht schreiben: Das Bild lässt sich nicht kodieren")
                     .arg(quoted(r.out)));
        return CannotWrite;
    }
    files::SafeFile picture(r.out);
    picture.write(png);
    std::optional<files::SafeFile> data;
    if (!r.data.isEmpty()) {
        data.emplace(r.data);
        fill(*data);
    }
    const files::Failure failure =
        data ? files::commitAll({&picture, &*data}) : files::commitAll({&picture});
    if (failure.isEmpty()) return Ok;
    const QByteArray& path = !picture.failure().isEmpty() ? r.out : r.data;
    say(err, QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(quoted(path), failure));
    return CannotWrite;
}

int plane(const Request& r, std::FILE* err) {
    atlas::Plane plane(r.picture);
    const std::atomic<bool> never{false};
    plane.computeAll(r.threads, never, false);
    return writePictureAndData(
        r, atlas::picture(plane),
        [&](files::SafeFile& f) {
            atlas::writeCsv(plane, [&](const QByteArray& b) { f.write(b); });
        },
        err);
}

int diagramPicture(const Request& r, std::FILE* err) {
    diagram::Diagram d(r.picture);
    const std::atomic<bool> never{false};
    d.compute(r.threads, pool::FpuControl::current(), never);
    return writePictureAndData(
        r, diagram::picture(d),
        [&](files::SafeFile& f) { diagram::writeCsv(d, [&](const QByteArray& b) { f.write(b); }); },
        err);
}

} // namespace

std::optional<int> mapOf(const QByteArray& bytes, QString* why) {
    const QString text = QString::fromUtf8(bytes).trimmed();
    std::int32_t index = 0;
    if (parseWhole(bytes, index)) {
        if (catalogue::isEntry(index)) return index;
        if (why)
            *why = QStringLiteral("keine Abbildung mit der Nummer %1 (0 bis %2)")
                       .arg(index)
                       .arg(catalogue::Count - 1);
        return std::nullopt;
    }
    const auto names = [](int kind) {
        return std::pair{QString::fromUtf8(catalogue::row(kind).name),
                         QString::fromUtf8(catalogue::row(kind).shortName)};
    };
    for (int kind = 0; kind < catalogue::Count; ++kind) {
        const auto [name, shortName] = names(kind);
        if (text.compare(name, Qt::CaseInsensitive) == 0 ||
            text.compare(shortName, Qt::CaseInsensitive) == 0)
            return kind;
    }
    std::vector<int> begins;
    for (int kind = 0; kind < catalogue::Count && !text.isEmpty(); ++kind) {
        const auto [name, shortName] = names(kind);
        if (name.startsWith(text, Qt::CaseInsensitive) ||
            shortName.startsWith(text, Qt::CaseInsensitive))
            begins.push_back(kind);
    }
    if (begins.size() == 1) return begins.front();
    if (why) {
        if (begins.empty()) {
            *why = QStringLiteral("keine Abbildung %1 (zyrkola --list-maps zeigt alle)")
                       .arg(quoted(text));
        } else {
            QStringList all;
            for (const int kind : begins)
                all << QString::fromUtf8(catalogue::row(kind).name);
            *why = QStringLiteral("%1 passt auf mehrere Abbildungen: %2")
                       .arg(quoted(text), all.join(QStringLiteral(", ")));
        }
    }
    return std::nullopt;
}

bool wanted(const Arguments& args) {
    // Qt's own options for the window take a single dash.
    for (const QByteArray& a : args)
        if (a.startsWith("--")) return true;
    return false;
}

namespace {

int runRequest(const Arguments& args, std::FILE* out, std::FILE* err) {
    QString why;
    std::optional<Request> request = parse(args, why);
    if (!request) {
        say(err, why + SeeHelp);
        return UsageError;
    }
    switch (request->mode) {
    case Mode::Help:
        std::fputs(Help, out);
        return written(out, err);
    case Mode::Version:
        std::fprintf(out, "zyrkola %s\n", ZYRKOLA_VERSION);
        return written(out, err);
    case Mode::ListMaps:
        listMaps(out);
        return written(out, err);
    case Mode::Render:
        return renderPicture(*request, err);
    case Mode::Analyse:
        analyse(*request, out);
        return written(out, err);
    case Mode::Plane:
        return plane(*request, err);
    case Mode::Diagram:
        return diagramPicture(*request, err);
    case Mode::None:
        break;
    }
    return UsageError;
}

} // namespace

int run(const Arguments& args, std::FILE* out, std::FILE* err) {
    try {
        return runRequest(args, out, err);
    } catch (const std::bad_alloc&) {
        say(err, QString::fromUtf8(memory::NotEnough) + QLatin1Char('.'));
        return Fault;
    }
}

} // namespace commandline
