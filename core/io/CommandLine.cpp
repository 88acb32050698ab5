/*
 * Turns the program's arguments into a finished request and hands it to the task that runs it. run
 * catches a lack of memory around runRequest, which calls parse and then prints a text or starts
 * the task. parse walks the arguments once; options that change the picture are mostly queued in
 * the request's singles instead of applied. pictureOf then builds the picture from preset,
 * settings file and queued options, in that order wherever they stood on the command line. The
 * table of tasks supplies the options, the checks, the build step and the help, so the parser
 * knows no task by name.
 */
#include "CommandLine.h"

#include "Catalogue.h"
#include "Memory.h"
#include "SettingsFile.h"
#include "Task.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace commandline {

namespace {

// The parts of --help that are no task's: before the tasks and after them.
const char* const Intro =
    "        zyrkola --list-maps | --help | --version\n"
    "        zyrkola [DATEI]\n"
    "\n"
    "Zeichnet ein Bild einer der Abbildungen von Zyrkola ohne Fenster und schreibt es als PNG,\n"
    "mit seinen Einstellungen in der Datei, wie ein Bild, das das Fenster speichert. Ohne\n"
    "Optionen öffnet Zyrkola sein Fenster, mit einer DATEI (Einstellungen oder ein Bild von\n"
    "Zyrkola) öffnet es sie darin.\n"
    "\n"
    "Einstellungen: erst die Vorgabe von --map oder --formula, dann --settings, dann die\n"
    "einzelnen Optionen.\n"
    "Zahlen mit Dezimalpunkt, gleich welche Sprache eingestellt ist (1e-3, -0.25, 1.5E+2);\n"
    "N ist eine ganze Zahl.\n"
    "\n"
    "  --map NAME|NUMMER       die Abbildung: ihre Nummer aus --list-maps, ihr Name in der Liste\n"
    "                          oder ihr Kurzname, gleich in welcher Schreibung, oder ein Anfang,\n"
    "                          den nur einer hat; Vorgabe 0    --map martin   --map 4\n"
    "  --formula X Y           eine eigene Abbildung: die Formeln für x' und y' (siehe README);\n"
    "                          Vorgabe: Fenster -2 2 -2 2, Start 0 0, a b c d 0, n 200000\n"
    "                                        --formula \"1 + y - a*x*x\" \"0.3*x\" --a 1.4\n"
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
    "                                                          --density\n";
// Ends with the heading of the examples, so help has to append the tasks' examples directly after
// it.
const char* const Outro =
    "  --list-maps             Nummer, Name und Kurzname jeder Abbildung\n"
    "  --help                  dieser Text\n"
    "  --version               die Version\n"
    "\n"
    "Rückgabewerte: 0 fertig, 2 falscher Aufruf, 3 Rechenfehler (keine Datei geschrieben),\n"
    "4 die Datei ließ sich nicht schreiben.\n"
    "\n"
    "Beispiele:\n";

// --help: the usage of every task, the settings, every task's part, the examples.
QByteArray help() {
    QByteArray text;
    // Puts first before the first line and eight spaces before the others. "Aufruf: " is eight
    // characters long too, so the lines stay aligned. The empty piece that split leaves after a
    // final line break is skipped.
    const auto indented = [&](const char* lines, const char* first) {
        bool start = true;
        for (const QByteArray& line : QByteArray(lines).split('\n')) {
            if (line.isEmpty()) continue;
            text += (start ? first : "        ") + line + '\n';
            start = false;
        }
    };
    for (const Task* t : tasks())
        indented(t->usage, t == tasks().front() ? "Aufruf: " : "        ");
    text += Intro;
    for (const Task* t : tasks())
        text += QByteArray("\n") + t->help;
    text += QByteArray("\n") + Outro;
    for (const Task* t : tasks())
        text += t->examples;
    return text;
}

// runRequest appends this to the reasons that parse gives; a problem met later, while a task runs,
// does not get it.
const QString SeeHelp = QStringLiteral("; zyrkola --help zeigt die Optionen");

// The texts are the second half of a sentence: pictureOf puts --settings and the quoted file name
// before them. The kinds without a text of their own end in an empty string. There is no default
// branch, so a compiler can warn about a kind that is added later.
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
    case P::BadFormula:
        return QStringLiteral("enthält eine unbrauchbare eigene Abbildung: ") + p.detail;
    case P::CannotWrite:
    case P::None:
        break;
    }
    return {};
}

// The settings every task reads.
void setReal(Request& r, double Settings::*member, double v) {
    // Member and value are captured by copy, because the change is applied only in pictureOf, long
    // after the option's reader has returned.
    r.singles.push_back([=](Picture& p) { p.settings.*member = v; });
}
// optionNamed searches this table before the options of the tasks. The queued changes run in the
// order of the arguments, so the last of a repeated option wins: --a 1 --a 2 leaves a at 2.
const Option SettingOptions[] = {
    {"--map",
     [](Reader& in, const QByteArray& a, Request& r) {
         const QByteArray text = in.value(a);
         QString whyNot;
         // --formula stores its map in r.map too, so without this test a later --map would
         // silently replace it.
         if (in.ok() && r.formula)
             return in.fail(QStringLiteral("--map geht nicht zusammen mit --formula"));
         if (in.ok() && !(r.map = mapOf(text, &whyNot)))
             in.fail(QStringLiteral("--map: ") + whyNot);
     }},
    {"--formula",
     [](Reader& in, const QByteArray& a, Request& r) {
         ownmaps::Definition d;
         // Two separate statements fix the order of reading, first X and then Y. Both texts are
         // taken from the arguments before the checks below.
         d.x = in.value(a, 2).toStdString();
         d.y = in.value(a, 2).toStdString();
         if (!in.ok()) return;
         if (r.formula)
             return in.fail(QStringLiteral("--formula steht zweimal da: eine Abbildung je Aufruf"));
         // r.formula is still false here, so a map that is set can only come from --map. The
         // reader of --map covers the opposite order.
         if (r.map) return in.fail(QStringLiteral("--formula geht nicht zusammen mit --map"));
         const auto added = ownmaps::add(d);
         if (const auto* refusal = std::get_if<ownmaps::Refusal>(&added))
             return in.fail(QStringLiteral("--formula: ") +
                            QString::fromStdString(refusal->message));
         // The refusal has returned above, so the variant holds the index here. From now on the
         // formula's map is a kind like the others, and pictureOf needs no special case for it.
         r.map = std::get<int>(added);
         r.formula = true;
     }},
    {"--settings", [](Reader& in, const QByteArray& a, Request& r) { r.settings = in.value(a); }},
    {"--n",
     [](Reader& in, const QByteArray& a, Request& r) {
         const std::int32_t n = in.whole(a);
         r.singles.push_back([n](Picture& p) { p.settings.n = n; });
     }},
    {"--window",
     [](Reader& in, const QByteArray& a, Request& r) {
         // Each initializer in a declaration is finished before the next one starts, so the four
         // numbers are read from left to right. As arguments of one function call they would have
         // no fixed order.
         const double xa = in.real(a, 4), xe = in.real(a, 4), ya = in.real(a, 4),
                      ye = in.real(a, 4);
         r.singles.push_back([=](Picture& p) {
             p.settings.xa = xa, p.settings.xe = xe, p.settings.ya = ya, p.settings.ye = ye;
         });
     }},
    {"--start",
     [](Reader& in, const QByteArray& a, Request& r) {
         const double xo = in.real(a, 2), yo = in.real(a, 2);
         r.singles.push_back([=](Picture& p) { p.settings.xo = xo, p.settings.yo = yo; });
     }},
    {"--a",
     [](Reader& in, const QByteArray& a, Request& r) { setReal(r, &Settings::a, in.real(a)); }},
    {"--b",
     [](Reader& in, const QByteArray& a, Request& r) { setReal(r, &Settings::b, in.real(a)); }},
    {"--c",
     [](Reader& in, const QByteArray& a, Request& r) { setReal(r, &Settings::c, in.real(a)); }},
    {"--d",
     [](Reader& in, const QByteArray& a, Request& r) { setReal(r, &Settings::d, in.real(a)); }},
    {"--axes", [](Reader&, const QByteArray&,
                  Request& r) { r.singles.push_back([](Picture& p) { p.axes = true; }); }},
    {"--grid",
     [](Reader&, const QByteArray&, Request& r) {
         // Noted apart from the picture so that pictureOf can tell a grid asked for on the command
         // line from one that a settings file brought along.
         r.grid = true;
         r.singles.push_back([](Picture& p) { p.grid = true; });
     }},
    {"--density", [](Reader&, const QByteArray&,
                     Request& r) { r.singles.push_back([](Picture& p) { p.density = true; }); }},
};

// What the arguments ask for besides a task.
enum class Other { None, ListMaps, Help, Version };

// With other at None, a Parsed that parse returns has a task and a complete picture. Otherwise the
// picture was never built and must not be used.
struct Parsed {
    Request request;
    Other other = Other::None;
};

// The reader of an option: a setting's, or that of the first task that has it.
const Option* optionNamed(const QByteArray& name) {
    for (const Option& o : SettingOptions)
        if (name == o.name) return &o;
    for (const Task* t : tasks())
        for (const Option* o : t->options)
            if (name == o->name) return o;
    return nullptr;
}

// The options that belong to some tasks only, in the order of the tasks, and "--render,
// --plane oder --diagram": the tasks each belongs to.
std::vector<std::pair<const char*, QString>> ownOptions() {
    // Holds the name pointers of the options without copying the text, so an Option has to outlive
    // the list.
    std::vector<std::pair<const char*, QString>> own;
    for (const Task* t : tasks())
        for (const Option* o : t->options) {
            // An option shared by several tasks is met once per task; the first meeting collects
            // all its owners, the later ones are skipped. Owners are found by the address of the
            // Option, so tasks that share one must point to the same object.
            if (std::any_of(own.begin(), own.end(),
                            [&](const auto& e) { return std::strcmp(e.first, o->name) == 0; }))
                continue;
            QStringList owners;
            for (const Task* u : tasks())
                if (std::find(u->options.begin(), u->options.end(), o) != u->options.end())
                    owners << QLatin1String(u->option);
            // owners is never empty here: the task whose list is being walked finds itself. With a
            // single owner nothing is left after takeLast and its name stands alone, without
            // "oder".
            const QString last = owners.takeLast();
            own.emplace_back(o->name, owners.isEmpty() ? last
                                                       : owners.join(QStringLiteral(", ")) +
                                                             QStringLiteral(" oder ") + last);
        }
    return own;
}

// "--render BILD.png, --analyse, --plane BILD.png, --diagram BILD.png oder --list-maps".
QString allTasks() {
    QStringList all;
    for (const Task* t : tasks())
        all << QLatin1String(t->option) +
                   (t->writesPicture ? QStringLiteral(" BILD.png") : QString());
    return all.join(QStringLiteral(", ")) + QStringLiteral(" oder --list-maps");
}

// Whether two names name the same file: the same name, or, where both exist, the same file.
bool sameFile(const QByteArray& a, const QByteArray& b) {
    // Goes from the cheap test to the thorough one. Comparing absolute paths also works for files
    // that do not exist yet, which is usual for outputs: in /tmp, x.csv and /tmp/x.csv are the
    // same.
    if (a == b) return true;
    const QFileInfo fa(QFile::decodeName(a)), fb(QFile::decodeName(b));
    if (fa.absoluteFilePath() == fb.absoluteFilePath()) return true;
    struct stat sa, sb;
    // stat follows symbolic links, and device and inode together identify a file, so links of
    // either sort to one file are recognized. If one of the names does not exist, the two count as
    // different.
    return ::stat(a.constData(), &sa) == 0 && ::stat(b.constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The picture of the request: the preset, the settings file, the single settings; then what
// the task makes of it. Empty, or the problem.
QString pictureOf(Request& r) {
    Picture& p = r.picture;
    // Without --map and --formula the map is number 0. The preset has to come first, since the
    // file and the options are laid over it.
    p.kind = r.map.value_or(0);
    catalogue::applyPreset(p.kind, p.settings);
    if (!r.settings.isEmpty()) {
        // The file is read into the whole picture and not only into its settings, so the code
        // below asks p.kind instead of r.map.
        const settingsfile::Problem problem = settingsfile::read(r.settings, p);
        if (problem)
            return QStringLiteral("--settings %1 %2")
                .arg(quoted(r.settings), settingsProblem(problem));
    }
    // Runs after the file so that an option wins: a file with a = 1.2 and --a 1.4 give 1.4. It has
    // to stand before the loop over the orbits, which copies the n that --n may just have changed.
    for (const auto& apply : r.singles)
        apply(p);
    // An orbit of the command line has the depth of the picture.
    for (AddedOrbit& o : p.added)
        if (o.points == 0) o.points = p.settings.n;
    if (r.orbits > 0 && !catalogue::isOrbit(p.kind))
        return QStringLiteral("--orbit: %1 hat keine Bahn, die sich hinzufügen lässt")
            .arg(quoted(QString::fromUtf8(catalogue::entryName(p.kind))));
    // Counts what is in the picture, not r.orbits, so that the limit holds for the complete list.
    if (p.added.size() > static_cast<std::size_t>(MaxAddedOrbits))
        return QStringLiteral("--orbit: höchstens %1 Bahnen in einem Bild").arg(MaxAddedOrbits);
    // The orbits without points of their own have just taken over n, and with n at 0 they would
    // have nothing to draw.
    if (r.orbits > 0 && p.settings.n <= 0)
        return QStringLiteral("--orbit: die Bahnen brauchen ein --n größer als 0");
    // A grid without axes is an error only if --grid asked for it. If it comes from a settings
    // file, it is switched off without a message.
    if (p.grid && !p.axes) {
        if (r.grid) return QStringLiteral("--grid braucht --axes");
        p.grid = false;
    }
    if (!r.data.isEmpty() && sameFile(r.data, r.out))
        return QStringLiteral("--data %1 ist das Bild selbst; die Daten brauchen eine eigene Datei")
            .arg(quoted(r.data));
    // The name says what the data are: no CSV under another name.
    if (!r.data.isEmpty() && !isNpy(r.data) && !r.data.toLower().endsWith(".csv"))
        return QStringLiteral("--data %1: die Daten werden als CSV (.csv) oder als NumPy-Array "
                              "(.npy) geschrieben; der Name endet auf eins von beiden")
            .arg(quoted(r.data));
    // The task's step comes last because it derives its view from the finished settings. A task
    // without build adds nothing, and the empty text means success.
    return r.task->build ? r.task->build(r) : QString();
}

// Reads the options; the settings in the order: preset, settings file, single options. Empty
// when they are not usable, with the reason in why.
std::optional<Parsed> parse(const Arguments& args, QString& why) {
    Parsed parsed;
    Request& r = parsed.request;
    bool help = false, version = false, listMaps = false;
    // The option names in the order met. Whether an option belongs to the task can be judged only
    // after the loop, since --fast may stand before --basins.
    std::vector<QByteArray> seen;

    Reader in(args);
    // Only one thing to do.
    const auto task = [&](const QByteArray& option, bool isList) {
        // Refuses a task next to --list-maps in either order, and a second, different task. The
        // same task named twice passes. Must be called before r.task is replaced, or the
        // comparison would see the new task on both sides.
        if ((listMaps && !isList) || (r.task && (isList || r.task->option != option)))
            in.fail(QStringLiteral("%1 geht nicht zusammen mit einer anderen Aufgabe").arg(option));
        listMaps = listMaps || isList;
    };
    while (in.more()) {
        const QByteArray& a = in.next();
        seen.push_back(a);
        if (a == "--help") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--list-maps") {
            task(a, true);
        } else if (const auto t = std::find_if(tasks().begin(), tasks().end(),
                                               [&](const Task* t) { return a == t->option; });
                   t != tasks().end()) {
            task(a, false);
            r.task = *t;
            // The order fixes how the arguments follow the task's option: first the picture, then
            // the task's own value, then the input files, for which there is no upper limit.
            if ((*t)->writesPicture) r.out = in.file(a);
            if ((*t)->value && in.ok()) (*t)->value->read(in, a, r);
            if ((*t)->readsFiles && in.ok())
                r.inputs = in.values(a, std::numeric_limits<std::size_t>::max());
        } else if (const Option* o = optionNamed(a)) {
            o->read(in, a, r);
        } else {
            in.fail(QStringLiteral("unbekannte Option %1").arg(quoted(a)));
        }
    }
    // Help wins over the version, and both win over the list and over a missing task. A mistake in
    // the options still comes first, because in.ok() is asked before.
    if (in.ok() && (help || version))
        parsed.other = help ? Other::Help : Other::Version;
    else if (in.ok() && listMaps)
        parsed.other = Other::ListMaps;
    else if (in.ok() && !r.task)
        in.fail(QStringLiteral("es fehlt, was zu tun ist: ") + allTasks());
    // With --list-maps there is no task, so any option that belongs to tasks is refused there.
    // Help and version skip the test and answer whatever else was given.
    if (in.ok() && parsed.other != Other::Help && parsed.other != Other::Version)
        for (const auto& [option, owners] : ownOptions())
            if (std::find(seen.begin(), seen.end(), QByteArray(option)) != seen.end() &&
                (!r.task || std::none_of(r.task->options.begin(), r.task->options.end(),
                                         [&](const Option* o) { return o->name == option; })))
                in.fail(QStringLiteral("%1 gehört zu %2").arg(QLatin1String(option), owners));
    // The analyses' own depths: the plane's orbits are short.
    r.depth.transient = r.transient.value_or(1000);
    // The task brings its own default for the steps. The 1000 stands in when there is no task, as
    // with --help, so that no null pointer is read.
    r.depth.steps = r.steps.value_or(r.task ? r.task->steps : 1000);
    // Added in 64 bits, as the sum itself may not fit into 32: 2000000000 + 1000000000 =
    // 3000000000 lies above the limit of 2147483647 and is refused instead of overflowing.
    if (in.ok() && static_cast<std::int64_t>(r.depth.transient) + r.depth.steps >
                       std::numeric_limits<std::int32_t>::max())
        in.fail(QStringLiteral("--transient und --steps zusammen höchstens 2147483647"));
    // check returns an empty text when it has no objection, so this relies on fail leaving the
    // reader ok when the reason is empty.
    if (in.ok() && r.task && r.task->check && parsed.other == Other::None)
        in.fail(r.task->check(r));
    if (!in.ok()) {
        why = in.why();
        return std::nullopt;
    }
    // Returns before pictureOf, so help, version and list do not open the file named by
    // --settings.
    if (parsed.other != Other::None) return parsed;
    why = pictureOf(r);
    if (!why.isEmpty()) return std::nullopt;
    return parsed;
}

// One line per map, its fields separated by tabs: number, name and short name, each of which mapOf
// accepts.
void listMaps(std::FILE* out) {
    for (MapKind kind = 0; kind < catalogue::Count; ++kind)
        std::fprintf(out, "%d\t%s\t%s\n", kind, catalogue::row(kind).name,
                     catalogue::row(kind).shortName);
}

} // namespace

// Tries the number, then a full name, then a beginning, and stops at the first stage that decides.
// why may be null; it is written only when no map is returned.
std::optional<MapKind> mapOf(const QByteArray& bytes, QString* why) {
    const QString text = QString::fromUtf8(bytes).trimmed();
    std::int32_t index = 0;
    // A whole number is settled here, found or not, and never goes on to the names.
    if (parseWhole(bytes, index)) {
        if (catalogue::isEntry(index)) return index;
        if (why)
            *why = QStringLiteral("keine Abbildung mit der Nummer %1 (0 bis %2)")
                       .arg(index)
                       .arg(catalogue::Count - 1);
        return std::nullopt;
    }
    const auto names = [](MapKind kind) {
        return std::pair{QString::fromUtf8(catalogue::row(kind).name),
                         QString::fromUtf8(catalogue::row(kind).shortName)};
    };
    // Full names go through the whole list before beginnings are tried. If one map were called abc
    // and another abcd, the text abc would fit both as a beginning, yet still names the first.
    for (MapKind kind = 0; kind < catalogue::Count; ++kind) {
        const auto [name, shortName] = names(kind);
        if (text.compare(name, Qt::CaseInsensitive) == 0 ||
            text.compare(shortName, Qt::CaseInsensitive) == 0)
            return kind;
    }
    std::vector<int> begins;
    // Every name starts with the empty text, so an empty value would fit all maps; the loop is
    // skipped and the value is reported as unknown. A map enters the list once even if both its
    // names fit.
    for (MapKind kind = 0; kind < catalogue::Count && !text.isEmpty(); ++kind) {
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
            for (const MapKind kind : begins)
                all << QString::fromUtf8(catalogue::row(kind).name);
            *why = QStringLiteral("%1 passt auf mehrere Abbildungen: %2")
                       .arg(quoted(text), all.join(QStringLiteral(", ")));
        }
    }
    return std::nullopt;
}

// A file name alone gives false, which leaves it to the window.
bool wanted(const Arguments& args) {
    // Qt's own options for the window take a single dash.
    for (const QByteArray& a : args)
        if (a.startsWith("--")) return true;
    return false;
}

namespace {

int runRequest(const Arguments& args, std::FILE* out, std::FILE* err) {
    QString why;
    const std::optional<Parsed> parsed = parse(args, why);
    if (!parsed) {
        say(err, why + SeeHelp);
        return UsageError;
    }
    switch (parsed->other) {
    case Other::Help:
        std::fputs(help().constData(), out);
        return written(out, err);
    case Other::Version:
        std::fprintf(out, "zyrkola %s\n", ZYRKOLA_VERSION);
        return written(out, err);
    case Other::ListMaps:
        listMaps(out);
        return written(out, err);
    case Other::None:
        break;
    }
    // parse does not let a request through without a task unless other is set, so the pointer is
    // valid here.
    return parsed->request.task->run(parsed->request, out, err);
}

} // namespace

// By the time the handler runs, the request and its picture have been destroyed, which frees
// memory for building the message. Other exceptions pass through to the caller.
int run(const Arguments& args, std::FILE* out, std::FILE* err) {
    try {
        return runRequest(args, out, err);
    } catch (const std::bad_alloc&) {
        say(err, QString::fromUtf8(memory::NotEnough) + QLatin1Char('.'));
        return Fault;
    }
}

} // namespace commandline
