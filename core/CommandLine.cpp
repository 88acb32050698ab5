/*
 * Turns an argument list into one rendered PNG and an exit code. wanted() decides whether the
 * arguments belong here at all, and run() answers a lone --help or --version itself and hands
 * everything else to parse(). There a Reader walks the arguments once and keeps the first problem,
 * while overrides of the picture are queued as small functions, since they must land after the
 * preset and the settings file whatever their place on the line. The finished Request then goes
 * through rendering and writing, and each stage that fails ends the run with its own exit code.
 */
#include "CommandLine.h"

#include "Catalogue.h"
#include "Fpu.h"
#include "Render.h"
#include "SettingsFile.h"

#include <charconv>
#include <limits>
#include <optional>

namespace commandline {

namespace {

// Printed to out by --help and to err after every usage error, so it stays short.
const char* const Usage =
    "usage: zyrkola --render OUT.png [--map NAME|INDEX] [--settings FILE] [--n N]\n"
    "               [--window XA XE YA YE] [--start XO YO] [--a A] [--b B] [--c C] [--d D]\n"
    "               [--axes] [--grid] [--density] [--window-text] [--parameter-text]\n"
    "               [--size WxH]\n"
    "       zyrkola --help | --version\n";

// Follows Usage for --help only. The defaults and ranges in this text are plain words: the size
// 701x701 repeats Request::size and the indexes 0 to 12 repeat catalogue::Count, so they must be
// changed together.
const char* const Help =
    "Draws a picture of one of Zyrkola's maps without a window and writes it as PNG, with its\n"
    "settings in the file, as a picture saved by the window has them. Without options, Zyrkola\n"
    "opens its window.\n"
    "\n"
    "The preset of --map comes first, then --settings, then the single options. Reals take '.'\n"
    "as decimal separator (1e-3, -0.25, 1.5E+2); N is a whole number.\n"
    "\n"
    "  --render OUT.png        the picture to write          --render henon.png\n"
    "  --map NAME|INDEX        the map, by its name (letter case ignored) or index 0 to 12;\n"
    "                          default 0                     --map \"Martin (Organ)\"   --map 4\n"
    "  --settings FILE         settings or a picture saved by Zyrkola\n"
    "                                                        --settings find.json\n"
    "  --n N                   iteration depth               --n 2000000\n"
    "  --window XA XE YA YE    plot window                   --window -1.5 1.5 -0.5 0.5\n"
    "  --start XO YO           start values                  --start 0.1 0\n"
    "  --a A, --b B, --c C, --d D\n"
    "                          parameters                    --a 1.4 --b -0.25\n"
    "  --axes                  axes with ticks and labels    --axes\n"
    "  --grid                  a grid as well (with --axes)  --axes --grid\n"
    "  --density               shades by how often the orbit visits each pixel\n"
    "                                                        --density\n"
    "  --window-text           the plot window as text at the top\n"
    "                                                        --window-text\n"
    "  --parameter-text        depth, start and parameters as text at the bottom\n"
    "                                                        --parameter-text\n"
    "  --size WxH              picture size, default 701x701 --size 1200x900\n"
    "  --help                  this text\n"
    "  --version               the version\n"
    "\n"
    "Exit codes: 0 done, 2 usage error, 3 arithmetic fault (no file written), 4 the file could\n"
    "not be written.\n"
    "\n"
    "Examples:\n"
    "  zyrkola --render organ.png --map \"Martin (Organ)\" --axes --grid --parameter-text\n"
    "  zyrkola --render toda.png --map toda --n 5000000 --density\n"
    "  zyrkola --render zoom.png --settings find.json --window 0.2 0.4 -0.1 0.1\n";

// Inclusive limit for each side on its own: 16384x16384 is accepted, 16385x1 is not.
constexpr int LargestSide = 16384;

// Succeeds only when the entire text is one decimal number that fits 32 bits; out keeps its old
// value otherwise. "12" gives 12, while "12x", "1.5", an empty text and 3000000000 are refused.
bool parseWhole(const QString& text, std::int32_t& out) {
    const QByteArray bytes = text.toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // from_chars accepts a minus but no plus, so a leading plus is stepped over here.
    if (first != last && *first == '+') ++first;
    std::int32_t v = 0;
    const auto res = std::from_chars(first, last, v);
    // Stopping before the end means trailing characters, which from_chars alone would not report
    // as an error.
    if (res.ec != std::errc() || res.ptr != last || first == last) return false;
    out = v;
    return true;
}

// A text that reads as a number is only ever an index: "4" gives entry 4, and "99" gives nothing
// without a search through the names.
std::optional<int> mapOf(const QString& text) {
    std::int32_t index = 0;
    if (parseWhole(text, index)) {
        if (index >= 0 && index < catalogue::Count) return index;
        return std::nullopt;
    }
    for (int i = 0; i < catalogue::Count; ++i)
        if (text.compare(QString::fromUtf8(catalogue::entryName(static_cast<std::size_t>(i))),
                         Qt::CaseInsensitive) == 0)
            return i;
    return std::nullopt;
}

// The words after the file name in a --settings error. The two kinds that are no reading problem
// give an empty text.
QString settingsProblem(const settingsfile::Problem& p) {
    using P = settingsfile::Problem;
    switch (p.kind) {
    case P::CannotOpen:
        return QStringLiteral("cannot read it: ") + p.detail;
    case P::NotSettings:
        return QStringLiteral("neither Zyrkola settings nor a picture saved by Zyrkola");
    case P::Damaged:
        return QStringLiteral("damaged: \"") + p.detail + QStringLiteral("\" is missing or wrong");
    case P::OutOfRange:
        return QStringLiteral("\"") + p.detail + QStringLiteral("\" is out of range");
    case P::CannotWrite:
    case P::None:
        break;
    }
    return {};
}

// Everything run() needs once the arguments have been accepted; size holds the default when --size
// is absent.
struct Request {
    QString out;
    Picture picture;
    render::TextLines texts;
    QSize size{701, 701};
};

// The arguments one after the other; the first problem is kept and ends the reading.
class Reader {
  public:
    explicit Reader(const QStringList& args) : m_args(args) {}
    // Turns false after the first problem as well as at the end, which is what stops the loop in
    // parse().
    bool more() const { return m_why.isEmpty() && m_i < m_args.size(); }
    const QString& next() { return m_args[m_i++]; }
    // Takes the next argument as it stands, even with a leading dash, because values such as -1.5
    // look like options.
    QString value(const QString& option) {
        if (m_i >= m_args.size()) {
            fail(QStringLiteral("%1 needs a value").arg(option));
            return {};
        }
        return next();
    }
    // Yields 0 after a problem, so callers can read several values in a row and leave the check to
    // the end. With "--start 0.1" as the last arguments, xo is 0.1, yo is 0 and the problem is the
    // missing value.
    double real(const QString& option) {
        const QString text = value(option);
        double v = 0;
        if (ok() && !settingsfile::parseRealText(text, v))
            fail(QStringLiteral("%1: \"%2\" is not a number").arg(option, text));
        return v;
    }
    void fail(const QString& why) {
        if (m_why.isEmpty()) m_why = why;
    }
    bool ok() const { return m_why.isEmpty(); }
    const QString& why() const { return m_why; }

  private:
    const QStringList& m_args;
    // Index 0 is the program's name.
    int m_i = 1;
    QString m_why;
};

// Reads the options in the order: preset, settings file, single options. Empty when they are
// not usable, with the reason in why.
std::optional<Request> parse(const QStringList& args, QString& why) {
    Request r;
    std::optional<int> map;
    QString settings;
    bool grid = false;
    // Single options, applied after the preset and the settings file.
    std::vector<std::function<void(Picture&)>> singles;

    Reader in(args);
    bool seen = false;
    while (in.more()) {
        // The reference stays valid while more arguments are read, as it points into the caller's
        // list, which nobody changes here.
        const QString& a = in.next();
        if (a == QLatin1String("--render")) {
            r.out = in.value(a);
            seen = true;
        } else if (a == QLatin1String("--map")) {
            const QString text = in.value(a);
            map = mapOf(text);
            if (in.ok() && !map) in.fail(QStringLiteral("--map: no map \"%1\"").arg(text));
        } else if (a == QLatin1String("--settings")) {
            settings = in.value(a);
        } else if (a == QLatin1String("--n")) {
            const QString text = in.value(a);
            std::int32_t n = 0;
            if (in.ok() && !parseWhole(text, n))
                in.fail(QStringLiteral("--n: \"%1\" is not a whole number").arg(text));
            // Queued even when the number was bad; that does no harm, because parse() returns
            // before the queue is run.
            singles.push_back([n](Picture& p) { p.settings.n = n; });
        } else if (a == QLatin1String("--window")) {
            // The declarators are evaluated from left to right, which ties the four values to XA
            // XE YA YE. As arguments of a single function call they would have no fixed order.
            const double xa = in.real(a), xe = in.real(a), ya = in.real(a), ye = in.real(a);
            singles.push_back([=](Picture& p) {
                p.settings.xa = xa, p.settings.xe = xe, p.settings.ya = ya, p.settings.ye = ye;
            });
        } else if (a == QLatin1String("--start")) {
            const double xo = in.real(a), yo = in.real(a);
            singles.push_back([=](Picture& p) { p.settings.xo = xo, p.settings.yo = yo; });
        } else if (a == QLatin1String("--a") || a == QLatin1String("--b") ||
                   a == QLatin1String("--c") || a == QLatin1String("--d")) {
            const double v = in.real(a);
            // The member is chosen now and captured, so the queued function no longer needs the
            // option's name.
            double Settings::*member = a == QLatin1String("--a")   ? &Settings::a
                                       : a == QLatin1String("--b") ? &Settings::b
                                       : a == QLatin1String("--c") ? &Settings::c
                                                                   : &Settings::d;
            singles.push_back([=](Picture& p) { p.settings.*member = v; });
        } else if (a == QLatin1String("--axes")) {
            singles.push_back([](Picture& p) { p.axes = true; });
        } else if (a == QLatin1String("--grid")) {
            // Remembered apart from the picture, to tell a grid asked for here from one that came
            // with the settings file.
            grid = true;
            singles.push_back([](Picture& p) { p.grid = true; });
        } else if (a == QLatin1String("--density")) {
            singles.push_back([](Picture& p) { p.density = true; });
        } else if (a == QLatin1String("--window-text")) {
            // The texts are not part of the Picture, so neither preset nor settings file can
            // overwrite them and they need no queue.
            r.texts.interval = true;
        } else if (a == QLatin1String("--parameter-text")) {
            r.texts.parameters = true;
        } else if (a == QLatin1String("--size")) {
            const QString text = in.value(a);
            const QStringList wh = text.split(QLatin1Char('x'));
            std::int32_t w = 0, h = 0;
            // The count of parts is tested first, since wh[1] does not exist for a text without an
            // x. "1200x900" splits into two parts; "1200" gives one and is refused.
            if (in.ok() && (wh.size() != 2 || !parseWhole(wh[0], w) || !parseWhole(wh[1], h) ||
                            w < 1 || h < 1 || w > LargestSide || h > LargestSide))
                in.fail(QStringLiteral("--size: \"%1\" is not WxH with sides from 1 to %2")
                            .arg(text)
                            .arg(LargestSide));
            r.size = QSize(w, h);
        } else {
            in.fail(QStringLiteral("unknown option \"%1\"").arg(a));
        }
    }
    if (!seen) in.fail(QStringLiteral("--render OUT.png is missing"));
    if (r.out.isEmpty()) in.fail(QStringLiteral("--render needs a file name"));
    // Nothing below runs on half-read options.
    if (!in.ok()) {
        why = in.why();
        return std::nullopt;
    }

    Picture& p = r.picture;
    // Without --map the preset is that of entry 0.
    p.kind = map.value_or(0);
    catalogue::applyPreset(p.kind, p.settings);
    if (!settings.isEmpty()) {
        // The file is read over the preset. After a problem the whole Request is dropped, so a
        // partly filled picture never reaches the renderer.
        const settingsfile::Problem problem = settingsfile::read(settings, p);
        if (problem) {
            why = QStringLiteral("--settings \"%1\": %2").arg(settings, settingsProblem(problem));
            return std::nullopt;
        }
    }
    for (const auto& apply : singles)
        apply(p);
    // Tested after all sources are merged, so --grid is accepted when the axes come from the
    // settings file. A grid without axes is an error only if --grid was given; one from the file
    // is quietly switched off.
    if (p.grid && !p.axes) {
        if (grid) {
            why = QStringLiteral("--grid needs --axes");
            return std::nullopt;
        }
        p.grid = false;
    }
    return r;
}

} // namespace

// Starts behind the program's name and looks at values too, not just at options.
bool wanted(const QStringList& args) {
    // Qt's own options for the window take a single dash.
    for (int i = 1; i < args.size(); ++i)
        if (args[i].startsWith(QLatin1String("--"))) return true;
    return false;
}

int run(const QStringList& args, std::FILE* out, std::FILE* err) {
    // Only as the sole argument; beside others, --help reaches parse() and is reported as an
    // unknown option.
    if (args.size() == 2 && args[1] == QLatin1String("--help")) {
        std::fputs(Usage, out);
        std::fputs("\n", out);
        std::fputs(Help, out);
        return Ok;
    }
    if (args.size() == 2 && args[1] == QLatin1String("--version")) {
        std::fprintf(out, "zyrkola %s\n", ZYRKOLA_VERSION);
        return Ok;
    }
    QString why;
    std::optional<Request> request = parse(args, why);
    if (!request) {
        std::fprintf(err, "zyrkola: %s\n%s", why.toLocal8Bit().constData(), Usage);
        return UsageError;
    }
    Request& r = *request;
    QImage image;
    // A fault in the arithmetic arrives as an exception. The file is written only after this
    // block, so a fault leaves the target untouched.
    try {
        image = render::renderPicture(r.picture, r.size, r.texts);
    } catch (const fpu::FpError& e) {
        fpu::clear();
        std::fprintf(err, "%s.\n", e.what());
        return Fault;
    }
    // The picture goes along with the image so that its settings can be stored in the file.
    const settingsfile::Problem problem = settingsfile::writePng(r.out, image, r.picture);
    if (problem) {
        std::fprintf(err, "zyrkola: cannot write \"%s\": %s\n", r.out.toLocal8Bit().constData(),
                     problem.detail.toLocal8Bit().constData());
        return CannotWrite;
    }
    return Ok;
}

} // namespace commandline
