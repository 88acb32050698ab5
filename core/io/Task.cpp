/*
 * Turns command-line words into values for the Request, defines the options that several analyses
 * share, lists the tasks and writes their results and messages. A Reader moves through the
 * arguments and keeps its first problem; the option readers carry on with substitute values after
 * a failure, so what they store counts only while ok() holds. The checking helpers return an empty
 * text or a German reason for refusal. The writing helpers return an exit code and report through
 * say. Files are filled through SafeFile first and committed last.
 */
#include "Task.h"

#include "AnalysisRows.h"
#include "Catalogue.h"
#include "Figure.h"
#include "SettingsFile.h"

#include <QFile>
#include <QPicture>
#include <QRegularExpression>

#include <charconv>
#include <limits>

namespace commandline {

QString quoted(const QString& s) {
    return QStringLiteral("„") + s + QStringLiteral("“");
}
// Decodes the bytes as the file system's names are decoded, which suits paths; option words take
// the same way.
QString quoted(const QByteArray& bytes) {
    return quoted(QFile::decodeName(bytes));
}

bool parseWhole(const QByteArray& text, std::int32_t& out) {
    const char* first = text.constData();
    const char* last = first + text.size();
    // std::from_chars accepts a minus but no plus, so the plus is skipped by hand. Without the
    // second test "+-5" would then be read as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return false;
    }
    std::int32_t v = 0;
    const auto res = std::from_chars(first, last, v);
    // Refuses overflow through ec, trailing characters such as "12x" through ptr, and an empty
    // text or a lone sign. out is written only on success.
    if (res.ec != std::errc() || res.ptr != last || first == last) return false;
    out = v;
    return true;
}

// Takes the next argument whatever it looks like, so -0.5 is a value here, and so is a word
// beginning with "--". count changes only the message; one call reads one value.
QByteArray Reader::value(const QByteArray& option, int count) {
    if (m_i >= m_args.size()) {
        fail(count == 1 ? QStringLiteral("%1 braucht einen Wert").arg(option)
                        : QStringLiteral("%1 braucht %2 Werte").arg(option).arg(count));
        return {};
    }
    return next();
}

double Reader::real(const QByteArray& option, int count) {
    const QByteArray text = value(option, count);
    double v = 0;
    // After a missing value the text is empty and the failure already set, so parsing is skipped.
    // A decimal comma, as in "1,5", is refused, and 0 is returned.
    if (ok() && !settingsfile::parseRealText(QString::fromLatin1(text), v))
        fail(QStringLiteral("%1: %2 ist keine Zahl (mit Dezimalpunkt, z. B. 1.5)")
                 .arg(option, quoted(text)));
    return v;
}

std::int32_t Reader::whole(const QByteArray& option) {
    const QByteArray text = value(option);
    std::int32_t v = 0;
    if (ok() && !parseWhole(text, v)) {
        // Digits alone, but more than 32 bits hold.
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        // Tells a number out of range from a word that is no whole number: 2147483648 is "zu groß"
        // and -2147483649 "zu klein", while 3.0 gets the other message.
        if (digits.match(QString::fromLatin1(text)).hasMatch())
            fail(QStringLiteral("%1: %2 ist zu %3 (%4 bis %5)")
                     .arg(option, quoted(text),
                          text.startsWith('-') ? QStringLiteral("klein") : QStringLiteral("groß"))
                     .arg(std::numeric_limits<std::int32_t>::min())
                     .arg(std::numeric_limits<std::int32_t>::max()));
        else
            fail(QStringLiteral("%1: %2 ist keine ganze Zahl").arg(option, quoted(text)));
    }
    return v;
}

std::vector<QByteArray> Reader::values(const QByteArray& option, std::size_t most) {
    std::vector<QByteArray> v;
    // Only a double minus ends the list, so negative numbers like -0.1 are taken. Values beyond
    // `most` stay in the arguments for whoever reads next.
    while (m_i < m_args.size() && v.size() < most && !m_args[m_i].startsWith("--"))
        v.push_back(next());
    if (v.empty()) fail(QStringLiteral("%1 braucht einen Wert").arg(option));
    return v;
}

QByteArray Reader::file(const QByteArray& option) {
    const QByteArray name = value(option);
    // value() accepts an argument that is present but empty, so that case is caught here.
    if (ok() && name.isEmpty()) fail(QStringLiteral("%1 braucht einen Dateinamen").arg(option));
    return name;
}

bool Reader::choice(const QByteArray& option, const char* first, const char* second) {
    // A refused word gives index 0 and therefore false, the same as the first word; only ok()
    // tells them apart.
    return oneOf(option, {first, second}) == 1;
}

int Reader::oneOf(const QByteArray& option, const std::vector<const char*>& words) {
    const QByteArray text = value(option);
    for (std::size_t i = 0; i < words.size(); ++i)
        if (text == words[i]) return static_cast<int>(i);
    if (ok()) {
        QStringList allowed;
        for (const char* w : words)
            allowed << QLatin1String(w);
        // takeLast needs a list that is not empty, so words must hold at least one entry. Three
        // words come out as "a, b und c".
        const QString last = allowed.takeLast();
        // One arg call with all the texts replaces the markers in a single pass, so a "%3" typed
        // by the user stays as it is.
        fail(QStringLiteral("%1: %2, erlaubt sind %3 und %4")
                 .arg(option, quoted(text), allowed.join(QStringLiteral(", ")), last));
    }
    return 0;
}

namespace options {

namespace {
void depth(Reader& in, const QByteArray& a, std::optional<std::int32_t>& out, int least) {
    const std::int32_t v = in.whole(a);
    if (in.ok() && v < least) in.fail(QStringLiteral("%1: %2 ist zu klein").arg(a).arg(v));
    // The optional stays empty unless the option was given, which keeps a typed value distinct
    // from the task's default.
    out = v;
}
} // namespace

const Option Transient{"--transient", [](Reader& in, const QByteArray& a, Request& r) {
                           depth(in, a, r.transient, 0);
                       }};
const Option Steps{"--steps",
                   [](Reader& in, const QByteArray& a, Request& r) { depth(in, a, r.steps, 1); }};
const Option PeriodTolerance{"--period-tolerance", [](Reader& in, const QByteArray& a, Request& r) {
                                 const double v = in.real(a);
                                 if (in.ok() && !(v >= 0))
                                     in.fail(QStringLiteral("--period-tolerance: nicht negativ"));
                                 r.depth.periodTolerance = v;
                             }};
const Option ChaosThreshold{"--chaos-threshold", [](Reader& in, const QByteArray& a, Request& r) {
                                r.depth.chaosThreshold = in.real(a);
                            }};
const Option Vary{
    "--vary", [](Reader& in, const QByteArray& a, Request& r) {
        // Takes one or two names and appends them in order, so a repeated --vary adds to the list.
        // How many a task needs is not decided here. Of two unknown names the first is reported.
        for (const QByteArray& name : in.values(a, 2)) {
            const std::optional<Value> v = valueNamed(name.constData());
            if (!v)
                in.fail(QStringLiteral("--vary: %1 ist keine der Größen a, b, c, d, xo, yo")
                            .arg(quoted(name)));
            else
                r.vary.push_back(*v);
        }
    }};
const Option Ranges{"--range", [](Reader& in, const QByteArray& a, Request& r) {
                        // Collects up to four texts first and parses them afterwards, since the
                        // number of values is open. A text that is no number still adds a 0, next
                        // to the failure.
                        for (const QByteArray& text : in.values(a, 4)) {
                            double v = 0;
                            if (!settingsfile::parseRealText(QString::fromLatin1(text), v))
                                in.fail(
                                    QStringLiteral("--range: %1 ist keine Zahl").arg(quoted(text)));
                            r.range.push_back(v);
                        }
                    }};
const Option Data{"--data",
                  [](Reader& in, const QByteArray& a, Request& r) { r.data = in.file(a); }};
const Option Threads{"--threads", [](Reader& in, const QByteArray& a, Request& r) {
                         r.threads = in.whole(a);
                         // Request::threads is 0 when the option is absent, so a typed 0 is
                         // refused and cannot be confused with that.
                         if (in.ok() && r.threads < 1)
                             in.fail(QStringLiteral("--threads: %1 ist zu klein").arg(r.threads));
                     }};
const Option Tile{"--tile", [](Reader& in, const QByteArray& a, Request& r) {
                      const QByteArray i = in.value(a, 2), n = in.value(a, 2);
                      std::int32_t index = 0, count = 0;
                      // The parsing has to come first, as the comparisons use its results. The
                      // index counts from 1: "8 8" is accepted, "0 8" and "9 8" are not.
                      if (in.ok() && (!parseWhole(i, index) || !parseWhole(n, count) || count < 1 ||
                                      index < 1 || index > count))
                          in.fail(QStringLiteral("--tile: %1 %2 ist nicht I N mit 1 ≤ I ≤ N")
                                      .arg(quoted(i), quoted(n)));
                      r.tile = std::pair{index, count};
                  }};
const Option Size{"--size", [](Reader& in, const QByteArray& a, Request& r) {
                      const QByteArray text = in.value(a);
                      const QList<QByteArray> wh = text.split('x');
                      std::int32_t w = 0, h = 0;
                      // The number of parts is tested before wh[0] and wh[1] are touched.
                      // "1200x900" gives two parts; "1200x" fails on its empty second part and
                      // "1x2x3" on having three.
                      if (in.ok() &&
                          (wh.size() != 2 || !parseWhole(wh[0], w) || !parseWhole(wh[1], h) ||
                           w < 1 || h < 1 || w > LargestSide || h > LargestSide))
                          in.fail(QStringLiteral("--size: %1 ist nicht BxH mit Seiten von 1 bis %2")
                                      .arg(quoted(text))
                                      .arg(LargestSide));
                      r.size = QSize(w, h);
                  }};

} // namespace options

extern const Task RenderTask, FilmTask, MergeTask;

// The list is built on the first call and kept for the rest of the run. It holds addresses, so the
// tasks must outlive it, as objects of static storage do.
const std::vector<const Task*>& tasks() {
    static const std::vector<const Task*> all = [] {
        std::vector<const Task*> t{&RenderTask};
        for (const analyses::Row* row : analyses::rows())
            t.push_back(&row->task);
        t.push_back(&FilmTask);
        t.push_back(&MergeTask);
        return t;
    }();
    return all;
}

void say(std::FILE* err, const QString& message) {
    // One line, whole: a NUL or a line break in a quoted text (a file name, a formula from a
    // settings file) is written as an escape, so that nothing cuts or splits the message.
    QByteArray line = message.toUtf8();
    // The escapes go in before the closing line break is added; the other way round that one would
    // be escaped too.
    line.replace('\0', "\\0").replace('\n', "\\n").replace('\r', "\\r");
    line = "zyrkola: " + line + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), err);
}

int written(std::FILE* out, std::FILE* err) {
    // Flushing brings out errors of data still in the buffer, and ferror those of earlier writes,
    // which a successful flush would hide. If errno holds nothing, EIO supplies a reason.
    if (std::fflush(out) == 0 && !std::ferror(out)) return Ok;
    say(err, QStringLiteral("die Ausgabe lässt sich nicht schreiben: %1")
                 .arg(files::reasonOf(errno ? errno : EIO)));
    return CannotWrite;
}

int writePictureAndData(const Request& r, const QImage& image,
                        const std::function<void(files::SafeFile&)>& fill, std::FILE* err,
                        const QPicture* vectors) {
    const std::optional<figure::Kind> kind = figure::kindOf(r.out);
    // vectors matter only for a figure, where a null pointer becomes an empty QPicture; the PNG
    // ignores them.
    const QByteArray png = kind ? figure::encode(*kind, image, vectors ? *vectors : QPicture())
                                : settingsfile::pngBytes(image, r.picture);
    // Tested before any SafeFile exists, so a picture that cannot be encoded leaves both old files
    // alone.
    if (png.isEmpty()) {
        say(err, QStringLiteral("%1 lässt sich nicht schreiben: Das Bild lässt sich nicht kodieren")
                     .arg(quoted(r.out)));
        return CannotWrite;
    }
    files::SafeFile picture(r.out);
    picture.write(png);
    std::optional<files::SafeFile> data;
    // fill is called only when --data was given; otherwise the optional stays empty and the
    // picture is committed by itself.
    if (!r.data.isEmpty()) {
        data.emplace(r.data);
        fill(*data);
    }
    const files::Failure failure =
        data ? files::commitAll({&picture, &*data}) : files::commitAll({&picture});
    if (failure.isEmpty()) return Ok;
    // commitAll gives one text for both files, so the picture is asked whether it failed itself;
    // if not, the data file is named.
    const QByteArray& path = !picture.failure().isEmpty() ? r.out : r.data;
    say(err, QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(quoted(path), failure));
    return CannotWrite;
}

// width and height are changed only by a size that is accepted. Without --size, or after a
// refusal, the caller's values stand.
QString takeSize(const Request& r, const char* needs, int& width, int& height) {
    if (!r.size) return {};
    if (r.size->width() < 2 || r.size->height() < 2)
        return QStringLiteral("--size: %1 mindestens 2x2 Pixel").arg(QString::fromUtf8(needs));
    width = r.size->width();
    height = r.size->height();
    return {};
}

QString tileProblem(const Request& r, int size, const char* what) {
    if (!r.tile) return {};
    // A tile needs at least one row or column: with 701 of them 701 tiles are allowed and 702
    // refused. The index needs no test, as --tile already keeps it within the count.
    if (r.tile->second > size)
        return QStringLiteral("--tile: höchstens %1 Kacheln (so viele %2 hat das Bild)")
            .arg(size)
            .arg(QLatin1String(what));
    if (!r.data.isEmpty())
        return QStringLiteral("--data geht nicht zusammen mit --tile: die Daten schreibt --merge");
    return {};
}

QString tileTooLarge(const Request& r, const GridAnalysis& g) {
    if (!r.tile) return {};
    // The band follows from the tile's index and count and the analysis's band size for this
    // picture; only that band is measured, not the whole grid.
    const tiles::Band b = tiles::bandOf(r.tile->first, r.tile->second, g.bandSize(r.picture));
    const QString why = g.bandTooLarge(r.picture, b.first, b.end);
    return why.isEmpty() ? QString() : QStringLiteral("--tile: ") + why;
}

int writeTile(const Request& r, const QByteArray& bytes, std::FILE* err) {
    files::SafeFile f(r.out);
    f.write(bytes);
    if (f.commit()) return Ok;
    say(err, QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(quoted(r.out), f.failure()));
    return CannotWrite;
}

QString axisProblem(MapKind kind, Value v) {
    const int i = static_cast<int>(v);
    // Values 0 to 3 each have a bit in the map's uses, while those from 4 on pass for every map.
    // With uses at binary 0011, value 2 tests bit 0100, finds it unset and is refused.
    if (i < 4 && !(catalogue::row(kind).uses & (1u << i)))
        return QStringLiteral("--vary: %1 liest %2 nicht")
            .arg(QString::fromUtf8(catalogue::entryName(kind)), QLatin1String(valueName(v)));
    return {};
}

} // namespace commandline
