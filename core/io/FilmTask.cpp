// --film: a sweep of one value (or two along a line) as a WebM, MP4 or animated GIF, each frame
// the picture --render gives for its values.
#include "Film.h"
#include "Task.h"

#include <atomic>

namespace commandline {

namespace {

// The bound is tested only while the reader is still ok, so an earlier failure keeps its own
// message. `out` is assigned even after a failure and means something only while in.ok() holds.
// With `least` 0, as for --hold, zero passes.
void positive(Reader& in, const QByteArray& a, int& out, int least) {
    const std::int32_t v = in.whole(a);
    if (in.ok() && v < least) in.fail(QStringLiteral("%1: %2 ist zu klein").arg(a).arg(v));
    out = v;
}

// Read into a local first because r.frames is an optional: it stays empty when the option is not
// given, and check() tells that apart from a number.
const Option Frames{"--frames", [](Reader& in, const QByteArray& a, Request& r) {
                        int n = 0;
                        positive(in, a, n, 1);
                        r.frames = n;
                    }};
const Option Fps{"--fps",
                 [](Reader& in, const QByteArray& a, Request& r) { positive(in, a, r.fps, 1); }};
const Option Hold{"--hold",
                  [](Reader& in, const QByteArray& a, Request& r) { positive(in, a, r.hold, 0); }};

// Refuses what sweepOf() and optionsOf() take for granted: a known file ending, and two numbers in
// the range for each varied value. One value needs 2 numbers, two need 4.
QString check(const Request& r) {
    if (!film::formatOf(r.out))
        return QStringLiteral("--film: %1 endet weder auf .webm noch auf .mp4 noch auf .gif")
            .arg(quoted(r.out));
    if (r.vary.empty()) return QStringLiteral("--film braucht --vary P (oder P Q)");
    if (r.range.size() != 2 * r.vary.size())
        return QStringLiteral("--film braucht --range mit %1 Zahlen: Anfang und Ende je Größe")
            .arg(2 * r.vary.size());
    if (!r.frames) return QStringLiteral("--film braucht --frames N");
    return {};
}

film::Sweep sweepOf(const Request& r) {
    film::Sweep s;
    s.vary = r.vary;
    for (std::size_t k = 0; k < r.vary.size(); ++k) {
        s.from.push_back(r.range[2 * k]);
        s.to.push_back(r.range[2 * k + 1]);
    }
    s.frames = r.frames.value_or(0);
    s.hold = r.hold;
    return s;
}

film::Options optionsOf(const Request& r) {
    film::Options o;
    // Dereferenced without a test, so r.out must have an ending that check() accepts.
    o.format = *film::formatOf(r.out);
    o.size = r.size.value_or(QSize(701, 701));
    o.fps = r.fps;
    o.texts = r.texts;
    o.threads = r.threads;
    return o;
}

// The refusal is asked with the same sweepOf() and optionsOf() that run() uses, so it judges
// exactly the film that would be made.
QString build(Request& r) {
    if (const QString why = pictureProblem(r); !why.isEmpty()) return why;
    return film::refusal(r.picture, sweepOf(r), optionsOf(r));
}

int run(const Request& r, std::FILE*, std::FILE* err) {
    files::SafeFile file(r.out);
    film::Output out = film::Output::to(file);
    // film::make wants a flag to stop on; nothing sets this one, so a film runs to its end or to a
    // failure.
    const std::atomic<bool> never{false};
    const film::Sweep sweep = sweepOf(r);
    const film::Made made = film::make(r.picture, sweep, optionsOf(r), out, never);
    const QString& why = made.failure;
    // Both kinds of failure arrive here. Where `file` has a failure of its own, the writing broke
    // and its reason is reported; otherwise it is the film's own reason. The exit code below
    // follows the same distinction.
    if (!why.isEmpty()) {
        // The temporary file goes with `file`; an old film of that name stays.
        say(err, file.failure().isEmpty() ? why + QLatin1Char('.')
                                          : QStringLiteral("%1 lässt sich nicht schreiben: %2")
                                                .arg(quoted(r.out), file.failure()));
        return file.failure().isEmpty() ? Fault : CannotWrite;
    }
    // Syncing, closing and renaming can still fail after every write went through, so success is
    // reported only after this.
    if (const files::Failure failure = files::commitAll({&file}); !failure.isEmpty()) {
        say(err, QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(quoted(r.out), failure));
        return CannotWrite;
    }
    // The film is written; a frame whose orbit ended in a fault shows it as far as it came.
    if (const QString note = film::faultNote(made, sweep); !note.isEmpty())
        say(err, note + QLatin1Char('.'));
    return Ok;
}

} // namespace

// A const at namespace scope is local to its file unless declared extern first; without this line
// other files could not link to the task.
extern const Task FilmTask;
const Task FilmTask{
    "--film",
    true,
    "zyrkola --film FILM.webm|FILM.mp4|FILM.gif [Einstellungen] --vary P [Q]\n"
    "        --range PA PE [QA QE] --frames N [--fps F] [--size BxH] [--hold K]\n",
    "Für --film (ein Wert, oder zwei auf einer Linie, von Anfang bis Ende in N Bildern):\n"
    "  --film FILM.webm        der Film: .webm (VP9), .mp4 (H.264) oder .gif\n"
    "  --vary P [Q]            die Größen, die sich ändern: a, b, c, d, xo, yo\n"
    "  --range PA PE [QA QE]   von wo bis wo; das erste und das letzte Bild sind die\n"
    "                          von --render für diese Werte\n"
    "  --frames N              so viele Bilder, 1 bis 100000\n"
    "  --fps F                 Bilder je Sekunde, Vorgabe 25\n"
    "  --size BxH              Bildgröße, Vorgabe 701x701\n"
    "  --hold K                das erste und das letzte Bild K Bilder länger\n"
    "  --threads N             Rechenkerne für die Bilder, Vorgabe alle\n"
    "  --window-text, --parameter-text, --colours, --contrast, --orbit, --projector\n"
    "                          wie bei --render\n",
    "  zyrkola --film henon.webm --map henon --vary a --range 1.0 1.4 --frames 200\n",
    {&options::Vary, &options::Ranges, &Frames, &Fps, &Hold, &options::Size, &options::Threads,
     &options::WindowText, &options::ParameterText, &options::Orbit, &options::Colours,
     &options::Contrast, &options::Projector},
    1000,
    check,
    build,
    run,
};

} // namespace commandline
