// --render: the main window's picture as a PNG, with its settings in the file.
#include "Fpu.h"
#include "SettingsFile.h"
#include "Task.h"

namespace commandline {

namespace options {

// Both text switches are stored in the request at once and not queued in singles: they are
// arguments of the render calls in run, not part of the Picture.
const Option WindowText{"--window-text",
                        [](Reader&, const QByteArray&, Request& r) { r.texts.interval = true; }};
const Option ParameterText{
    "--parameter-text", [](Reader&, const QByteArray&, Request& r) { r.texts.parameters = true; }};
// The two reads sit in one declaration and run left to right, so xo takes the first argument and
// yo the second. The 2 only words the message when one is missing.
const Option Orbit{"--orbit", [](Reader& in, const QByteArray& a, Request& r) {
                       const double xo = in.real(a, 2), yo = in.real(a, 2);
                       ++r.orbits;
                       // Queued, because a preset or settings file is applied before the singles
                       // and must not undo it. The lambda copies xo and yo, which are gone by the
                       // time it runs.
                       r.singles.push_back([=](Picture& p) { p.added.push_back({xo, yo, 0}); });
                   }};
const Option Colours{"--colours", [](Reader& in, const QByteArray& a, Request& r) {
                         const QByteArray text = in.value(a);
                         density::Scale scale{};
                         // A missing value has already failed in the reader, so the name is looked
                         // up only while ok() holds. After a refusal scale keeps its initial value
                         // and is still queued; the reader's failure has to be checked before the
                         // singles count.
                         if (in.ok() && !density::scaleNamed(QString::fromLatin1(text), scale))
                             in.fail(QStringLiteral("--colours: %1, erlaubt sind grau, inferno, "
                                                    "viridis, magma und glut")
                                         .arg(quoted(text)));
                         r.singles.push_back([scale](Picture& p) { p.appearance.scale = scale; });
                     }};
const Option Projector{"--projector", [](Reader&, const QByteArray&, Request& r) {
                           r.singles.push_back([](Picture& p) { p.projector = true; });
                       }};
const Option Contrast{
    "--contrast", [](Reader& in, const QByteArray& a, Request& r) {
        const QByteArray text = in.value(a);
        density::Contrast contrast{};
        // Same pattern as --colours: the lookup fills contrast through its reference, and a
        // refused word leaves the initial value behind together with the failure.
        if (in.ok() && !density::contrastNamed(QString::fromLatin1(text), contrast))
            in.fail(QStringLiteral("--contrast: %1, erlaubt sind normal, hoch und maximal")
                        .arg(quoted(text)));
        r.singles.push_back([contrast](Picture& p) { p.appearance.contrast = contrast; });
    }};

} // namespace options

// The axes divide by the picture's width and height less one pixel; the mapping of the points
// by the plot window's width and height, which a window of one value has not.
QString pictureProblem(const Request& r) {
    // Without --size the run uses 701x701, which is large enough, so only a given size is tested.
    // With axes 1x500 is refused because the width less one is 0; without axes it passes.
    if (r.picture.axes && r.size && (r.size->width() < 2 || r.size->height() < 2))
        return QStringLiteral("--size: für die Achsen ist das Bild zu klein (mindestens 2x2)");
    const Settings& s = r.picture.settings;
    // Only equal ends are refused; a window with xa greater than xe passes this test. The message
    // names ya and ye only if the x ends differ, so when both pairs are equal xa and xe are
    // reported.
    if (!(s.xa != s.xe) || !(s.ya != s.ye))
        return QStringLiteral("--window: das Zeichenfenster ist leer (%1 ist gleich %2)")
            .arg(s.xa != s.xe ? QStringLiteral("ya") : QStringLiteral("xa"),
                 s.xa != s.xe ? QStringLiteral("ye") : QStringLiteral("xe"));
    return {};
}

namespace {

// Changes nothing in the request. The window test needs the final settings, which is why it hangs
// on build and not on check, which runs before the settings are read.
QString build(Request& r) {
    return pictureProblem(r);
}

// The output name picks the branch: a figure kind gives PDF or SVG bytes, anything else a PNG.
// Both branches render completely before they touch the output, so a failed calculation leaves an
// existing file as it was.
int run(const Request& r, std::FILE*, std::FILE* err) {
    // The request is const, so the renderer gets a copy. The PNG branch stores this same copy,
    // completed by the run, and not r.picture.
    Picture picture = r.picture; // the run completes it
    if (const std::optional<figure::Kind> kind = figure::kindOf(r.out)) {
        QByteArray pdf;
        try {
            pdf = render::renderFigure(*kind, picture, r.size.value_or(QSize(701, 701)), r.texts);
        } catch (const fpu::FpError& e) {
            fpu::clear();
            say(err, QString::fromUtf8(e.what()) + QLatin1Char('.'));
            return Fault;
        }
        // Created only after renderFigure has returned; an FpError has left with Fault before this
        // point.
        files::SafeFile file(r.out);
        file.write(pdf);
        // An empty text from commitAll means success, and this is the one place where the branch
        // learns of a writing problem.
        if (const files::Failure failure = files::commitAll({&file}); !failure.isEmpty()) {
            say(err,
                QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(quoted(r.out), failure));
            return CannotWrite;
        }
        return Ok;
    }
    QImage image;
    try {
        image = render::renderPicture(picture, r.size.value_or(QSize(701, 701)), r.texts);
    } catch (const fpu::FpError& e) {
        fpu::clear();
        say(err, QString::fromUtf8(e.what()) + QLatin1Char('.'));
        return Fault;
    }
    // Takes the picture as well as the image, since the PNG carries its settings. The returned
    // Problem tests true for every kind but None.
    const settingsfile::Problem problem = settingsfile::writePng(r.out, image, picture);
    if (problem) {
        say(err,
            QStringLiteral("%1 lässt sich nicht schreiben: %2").arg(quoted(r.out), problem.detail));
        return CannotWrite;
    }
    return Ok;
}

} // namespace

// A const object at namespace scope is local to its file by default. This declaration gives it
// external linkage, so that tasks() in Task.cpp can take its address.
extern const Task RenderTask;
// The values are matched to Task's fields by position, so a field added in the middle shifts all
// that follow. The last two, readsFiles and value, keep their defaults. The options are held as
// addresses, so it does not matter whether Size, defined in Task.cpp, is constructed earlier.
const Task RenderTask{
    "--render",
    true,
    "zyrkola --render BILD.png [Einstellungen] [--window-text] [--parameter-text]\n"
    "        [--size BxH] [--colours NAME] [--contrast STUFE] [--orbit XO YO ...]\n"
    "        [--projector]\n",
    "Für --render:\n"
    "  --render BILD.png       das Bild, das geschrieben wird  --render henon.png\n"
    "                          (BILD.pdf, BILD.svg: als PDF oder SVG, Achsen und Texte\n"
    "                          als Vektoren)\n"
    "  --window-text           das Zeichenfenster als Text oben\n"
    "  --parameter-text        Tiefe, Startwerte und Parameter als Text unten\n"
    "  --size BxH              Bildgröße, Vorgabe 701x701      --size 1200x900\n"
    "  --colours NAME          Farben der Dichte: grau, inferno, viridis, magma\n"
    "                          oder glut (hell auf Schwarz)    --colours inferno\n"
    "  --contrast STUFE        normal: das meistbesuchte Pixel am kräftigsten;\n"
    "                          hoch, maximal: die meistbesuchten 1 % oder 5 %\n"
    "                                                          --contrast hoch\n"
    "  --orbit XO YO           noch eine Bahn von XO YO mit n Punkten in der nächsten\n"
    "                          Farbe, ein Kreuz am Start       --orbit 0.5 3\n"
    "                          (auch mehrmals)\n"
    "  --projector             große Darstellung: Punkte aus 3 x 3 Pixeln, Texte mit\n"
    "                          hellem Rand (für den Beamer)\n",
    "  zyrkola --render orgel.png --map martin --axes --grid --parameter-text\n"
    "  zyrkola --render toda.png --map toda --n 5000000 --density --colours inferno\n"
    "  zyrkola --render lebkuchen.png --map gingerbreadman --orbit 0.5 3 --orbit 1.2 1.2\n"
    "  zyrkola --render zoom.png --settings fund.zyrkola --window 0.2 0.4 -0.1 0.1\n",
    {&options::WindowText, &options::ParameterText, &options::Orbit, &options::Colours,
     &options::Contrast, &options::Projector, &options::Size},
    1000,
    nullptr,
    build,
    run,
};

} // namespace commandline
