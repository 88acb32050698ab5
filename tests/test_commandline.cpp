// The command line, run as a user runs it (the program itself, without a display): the same
// pixels as the window, exit codes, and no file after an error. Also Qt's German texts and the
// window's place on a small screen.
#include "Analysis.h"
#include "AnalysisRows.h"
#include "Catalogue.h"
#include "CommandLine.h"
#include "Files.h"
#include "PictureActions.h"
#include "Plane.h"
#include "ProgramRun.h"
#include "SettingsFile.h"
#include "Tiles.h"
#include "WindowFixture.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <set>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Brings both sides of a comparison to one pixel format without alpha. QImage calls two images
// unequal when their formats differ, so a picture loaded from a PNG and the surface's own image
// could not be compared directly.
QImage rgb(const QImage& i) {
    return i.convertToFormat(QImage::Format_RGB32);
}

// Joins the running window of WindowTest with a folder for the files of the program under test.
// Googletest builds a new fixture for each test, so each one starts with an empty folder, and
// QTemporaryDir deletes it with the fixture; no test may rely on files of another.
class CommandLineTest : public WindowTest {
  protected:
    QTemporaryDir dir;
    // Only joins a path and creates nothing, so it also names files that must not exist and
    // folders that are never made, such as no/such/dir/out.png. The name is read as Latin-1.
    QString file(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
    PictureActions& actions() { return form->pictureActions(); }
};

// Draws each entry of the catalogue twice, once by clicking through the window and once with the
// program given nothing but the map's number. Equal pixels therefore also mean that both start
// from the same preset values.
TEST_F(CommandLineTest, EveryPresetGivesThePixelsOfTheWindow) {
    for (int kind = 0; kind < catalogue::Count; ++kind) {
        pick(kind);
        QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
        const QString out = file("p.png");
        const Result r = zyrkola({"--render", out, "--map", QString::number(kind)});
        // Every round writes the same p.png, so a failed run has to end the test here; otherwise
        // the picture of the previous map would be loaded and compared.
        ASSERT_EQ(r.code, 0) << kind << r.err.toStdString();
        // A successful rendering is silent on both streams; a warning printed with exit code 0
        // fails here.
        EXPECT_TRUE(r.out.isEmpty() && r.err.isEmpty()) << r.err.toStdString();
        const QImage cli = rgb(QImage(out)), window = rgb(surface().image());
        EXPECT_TRUE(cli == window) << catalogue::entryName(kind);
    }
}

// Puts the window into a state that differs from the preset, hands the same state to the program
// as options, and then draws once more from the settings stored in the first picture. All three
// pictures have to agree.
TEST_F(CommandLineTest, OverlayTextsDensityAndSettingsAsInTheWindow) {
    pick(4);
    ui().CheckBoxKOS->click();
    ui().CheckBoxRaster->click();
    form->setDensity(true);
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton);
    drag({200, 200}, {500, 450});
    ui().ButtonIntervalle->click();
    ui().ButtonParameter->click();
    // Read after the drag, so the limits passed to --window are those the surface was last drawn
    // with.
    const Settings& s = IterationSettings;
    // The limits must survive the way through text unchanged: one differing last bit would move
    // points to other pixels and break the exact comparison of xe further down.
    const auto real = [](double v) { return settingsfile::realText(v); };
    const Result r = zyrkola({"--render", file("a.png"), "--map", "MARTIN (organ)", "--window",
                              real(s.xa), real(s.xe), real(s.ya), real(s.ye), "--axes", "--grid",
                              "--density", "--window-text", "--parameter-text"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(rgb(QImage(file("a.png"))), rgb(surface().image()));

    // The picture carries its settings; read back, they give the same picture again.
    Picture saved;
    // read returns something that tests true on failure, hence the ASSERT_FALSE on what is meant
    // to succeed.
    ASSERT_FALSE(settingsfile::read(file("a.png"), saved));
    EXPECT_EQ(saved.kind, 4);
    EXPECT_EQ(saved.settings.xe, s.xe);
    EXPECT_TRUE(saved.axes && saved.grid && saved.density);
    // Only the two texts are asked for again. The map, the plot window, the axes, the grid and the
    // density have to come out of a.png, which serves as the settings file here.
    ASSERT_EQ(zyrkola({"--render", file("b.png"), "--settings", file("a.png"), "--window-text",
                       "--parameter-text"})
                  .code,
              0);
    EXPECT_EQ(rgb(QImage(file("b.png"))), rgb(surface().image()));
}

TEST_F(CommandLineTest, AddedOrbitsAndColoursAsInTheWindow) {
    pick(2);
    ui().CheckBoxKOS->click();
    // The actions are indexed by the value of the enumeration, so their order in scaleActions has
    // to follow density::Scale.
    actions().scaleActions[static_cast<int>(density::Scale::Viridis)]->trigger();
    // Each press with Ctrl adds an orbit to the picture instead of replacing the one shown. The
    // two points lie close together but differ, which the count of two below depends on.
    for (const QPoint at : {QPoint(250, 450), QPoint(262, 431)}) {
        press(at, Qt::LeftButton, Qt::ControlModifier);
        release(at);
    }
    const Picture p = form->picture();
    // Has to stop the test when an orbit is missing, because added[0] and added[1] are read
    // without a further check.
    ASSERT_EQ(p.added.size(), 2u);
    const auto real = [](double v) { return settingsfile::realText(v); };
    // The orbits are passed in the order in which they were added, and the list read back from the
    // picture is compared as a whole, order included.
    const Result r =
        zyrkola({"--render", file("o.png"), "--map", "2", "--axes", "--density", "--colours",
                 "viridis", "--orbit", real(p.added[0].xo), real(p.added[0].yo), "--orbit",
                 real(p.added[1].xo), real(p.added[1].yo)});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(rgb(QImage(file("o.png"))), rgb(surface().image()));
    Picture back;
    ASSERT_FALSE(settingsfile::read(file("o.png"), back));
    EXPECT_TRUE(back.added == p.added);
    EXPECT_TRUE(back.appearance == p.appearance);
}

// Writes a settings file for map 1 and overrides some of its values by single options. The
// picture's own settings then show which source won for each value.
TEST_F(CommandLineTest, SingleOptionsOverrideTheSettingsFile) {
    Picture p;
    p.kind = 1;
    catalogue::applyPreset(1, p.settings);
    ASSERT_FALSE(settingsfile::writeSettings(file("s.json"), p));
    // The map is the exception to the rule: --map 0 stands beside a file that says 1, and the
    // file's map is expected below. The value -0 after --start begins like an option but has to be
    // taken as a number.
    ASSERT_EQ(zyrkola({"--render", file("o.png"), "--map", "0", "--settings", file("s.json"), "--a",
                       "1.3", "--n", "5000", "--start", "0.1", "-0", "--size", "300x200"})
                  .code,
              0);
    Picture back;
    ASSERT_FALSE(settingsfile::read(file("o.png"), back));
    EXPECT_EQ(back.kind, 1);
    EXPECT_EQ(back.settings.a, 1.3);
    EXPECT_EQ(back.settings.n, 5000);
    EXPECT_EQ(back.settings.xo, 0.1);
    // An ordinary comparison with 0 would also accept +0, since both zeros compare equal; only the
    // sign bit shows that -0 kept its sign through the command line and the file.
    EXPECT_TRUE(std::signbit(back.settings.yo));
    // No option touched this value, so it still has to be the one the preset put into the file.
    EXPECT_EQ(back.settings.xa, -1.5);
    EXPECT_EQ(QImage(file("o.png")).size(), QSize(300, 200));
}

// Standard output that cannot take the text, a plane too large for the memory, a picture and its
// data that are replaced together or not at all, and the temporary files of a killed save.
TEST_F(CommandLineTest, OutputMemoryAndFilesThatBelongTogether) {
    for (const QStringList& args : {QStringList{"--analyse", "--steps", "5"},
                                    QStringList{"--list-maps"}, QStringList{"--help"}}) {
        // The second argument is where standard output goes. Every write to /dev/full fails with
        // "no space left", and as short texts sit in a buffer, the failure may only show when the
        // buffer is flushed. The program therefore has to check the end of its output and not just
        // each call.
        const Result r = zyrkola(args, QStringLiteral("/dev/full"));
        EXPECT_EQ(r.code, 4) << args.join(' ').toStdString();
        // The message itself still arrives, because only standard output is redirected and errors
        // go to the other stream.
        EXPECT_TRUE(r.err.startsWith("zyrkola: die Ausgabe lässt sich nicht schreiben: "))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("kein Speicherplatz")) << r.err.toStdString();
    }

    // Under a limit of 4 GB of address space: refused before it starts. (AddressSanitizer maps
    // terabytes of shadow memory at the start, so a program built with it cannot run there.)
#ifndef __SANITIZE_ADDRESS__
    const rlim_t fourGb = rlim_t(4) << 30;
    // The limit is 4 * 2^30 = 4294967296 bytes, and the plane has 16384 * 16384 = 268435456
    // pixels. That leaves 16 bytes for each pixel even if the program itself needed none. Exit
    // code 2 and the estimate in the message show a refusal in advance rather than a failed
    // allocation.
    const Result big = zyrkola({"--plane", file("big.png"), "--size", "16384x16384"}, {}, fourGb);
    EXPECT_EQ(big.code, 2) << big.err.toStdString();
    EXPECT_TRUE(big.err.contains("Parameterebene von 16384 x 16384 Pixeln bräuchte"))
        << big.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file("big.png")));
#endif

    // A data file that cannot be written leaves the picture as it was.
    const QByteArray old = "the picture before";
    // The old content need not be an image; it only has to be recognisable, so that the comparison
    // after the failed run shows whether the file was touched.
    ASSERT_TRUE(files::writeAll(QFile::encodeName(file("p.png")), old).isEmpty());
    // The picture's path could be written, only the folder of the data is absent. The picture must
    // not be replaced before it is certain that its data can be written too.
    const Result pair = zyrkola({"--plane", file("p.png"), "--size", "8x8", "--steps", "10",
                                 "--data", file("no/such/dir/p.csv")});
    EXPECT_EQ(pair.code, 4);
    EXPECT_TRUE(pair.err.contains("p.csv")) << pair.err.toStdString();
    EXPECT_EQ(files::readAll(QFile::encodeName(file("p.png")), 1000).data, old);

    // A save removes what a killed save on this machine left in its folder, but not what a
    // running one writes.
    const QString here = QString::fromLatin1(files::SafeFile::origin());
    // The name holds a process number and the origin of the machine. 999999999 lies above the
    // highest process number Linux gives out, so no running process can own this file, while the
    // origin marks it as one of this machine.
    const QString dead = file(".p.png.zyrkola-999999999-%1-Ab3dEf").arg(here);
    // The test's own process number stands for a save in progress: this process certainly runs
    // while the program looks at the folder.
    const QString alive = file(".p.png.zyrkola-%1-%2-Ab3dEf").arg(::getpid()).arg(here);
    for (const QString& name : {dead, alive})
        ASSERT_TRUE(files::writeAll(QFile::encodeName(name), "x").isEmpty());
    const Result saved = zyrkola(
        {"--plane", file("p.png"), "--size", "8x8", "--steps", "10", "--data", file("p.csv")});
    EXPECT_EQ(saved.code, 0) << saved.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(alive));
    // Completes the check of the failed pair above: with a data path that can be written, the
    // picture is really replaced.
    EXPECT_NE(files::readAll(QFile::encodeName(file("p.png")), 1 << 20).data, old);
    EXPECT_TRUE(QFileInfo::exists(file("p.csv")));
}

// Runs a table of wrong calls. Each must give its exit code, exactly one line on standard error
// holding the expected fragment, nothing on standard output and no picture. A new message is
// covered by a new row.
TEST_F(CommandLineTest, ErrorsGiveTheirExitCodesAndWriteNoFile) {
    // Valid JSON that is no settings file, so the refusal has to come from its content and not
    // from the parser.
    QFile foreign(file("foreign.json"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("{}");
    foreign.close();
    // The tasks --steps belongs to, as the registry says.
    QStringList stepsOwners;
    // Collects the owners from the registry instead of listing them here, so the expected sentence
    // follows when a task gains or loses --steps.
    for (const analyses::Row* row : analyses::rows())
        for (const commandline::Option* o : row->task.options)
            if (QByteArray(o->name) == "--steps") stepsOwners << QLatin1String(row->task.option);
    // Splits off the last name for the German list form "A, B oder C". takeLast needs a list that
    // is not empty, and the sentence only reads properly with two owners or more.
    const QString lastOwner = stepsOwners.takeLast();
    // These two byte arrays must be declared before the table and outlive the loop, since the rows
    // keep only the pointers of constData().
    const QByteArray stepsBelong =
        ("--steps gehört zu " + stepsOwners.join(", ") + " oder " + lastOwner).toUtf8();
    // The first number that names no entry.
    const QString beyond = QString::number(catalogue::Count);
    const QByteArray noEntry = "keine Abbildung mit der Nummer " + beyond.toLatin1();
    // Code 2 stands for a call that cannot be carried out as given, 3 for a fault in the
    // calculation, 4 for output that cannot be written. Some numbers sit just past a limit:
    // 2147483648 is one more than a 32-bit int holds, 1099511627776 is 2^40 and would become 0 if
    // cut to 32 bits, and 2000000000 + 200000000 passes the int range only as a sum.
    const struct {
        QStringList args;
        int code;
        const char* says;
    } cases[] = {
        {{"--map", "1"}, 2, "es fehlt, was zu tun ist"},
        {{"--render"}, 2, "--render braucht einen Wert"},
        {{"--render", "OUT", "--bogus"}, 2, "unbekannte Option „--bogus“"},
        {{"--help", "--x"}, 2, "unbekannte Option „--x“"},
        {{"--render", "OUT", "--map", beyond}, 2, noEntry.constData()},
        {{"--render", "OUT", "--map", "Nope"}, 2, "keine Abbildung „Nope“"},
        {{"--render", "OUT", "--map", "m"}, 2, "passt auf mehrere Abbildungen"},
        {{"--render", "OUT", "--n", "2.5"}, 2, "keine ganze Zahl"},
        {{"--render", "OUT", "--n", "2147483648"}, 2, "„2147483648“ ist zu groß"},
        {{"--plane", "OUT", "--threads", "1099511627776"}, 2, "„1099511627776“ ist zu groß"},
        {{"--plane", "OUT", "--data", "OUT"}, 2, "ist das Bild selbst"},
        {{"--plane", "OUT", "--data", "x.txt"}, 2, "als CSV (.csv) oder als NumPy-Array (.npy)"},
        {{"--render", "OUT", "--a", "1,5"}, 2, "„1,5“ ist keine Zahl"},
        {{"--render", "OUT", "--a", "+-1.5"}, 2, "„+-1.5“ ist keine Zahl"},
        {{"--render", "OUT", "--n", "+-3"}, 2, "keine ganze Zahl"},
        {{"--render", "OUT", "--a", "1e400"}, 2, "keine Zahl"},
        {{"--render", "OUT", "--window", "0", "1", "0"}, 2, "--window braucht 4 Werte"},
        {{"--render", "OUT", "--size", "0x10"}, 2, "--size"},
        {{"--render", "OUT", "--size", "100"}, 2, "--size"},
        {{"--render", "OUT", "--size", "1x1", "--axes"}, 2, "zu klein"},
        {{"--render", "OUT", "--grid"}, 2, "--grid braucht --axes"},
        {{"--render", "OUT", "--settings", "FOREIGN"}, 2, "weder eine Einstellungsdatei"},
        {{"--render", "OUT", "--settings", "MISSING"}, 2, "lässt sich nicht lesen"},
        {{"--render", "OUT", "--settings", "/dev/zero"}, 2, "keine gewöhnliche Datei"},
        {{"--render", "OUT", "--map", "Tapete", "--d", "0"}, 3, "Gleitkommadivision durch Null."},
        // An empty plot window is said as such (the window itself shows its fault).
        {{"--render", "OUT", "--map", "1", "--window", "1", "1", "0", "1", "--axes"},
         2,
         "--window: das Zeichenfenster ist leer (xa ist gleich xe)"},
        {{"--render", "OUT", "--window", "0", "1", "2", "2"},
         2,
         "das Zeichenfenster ist leer (ya ist gleich ye)"},
        {{"--render", "OUT", "--formula", "x", "y", "--formula", "y", "x"},
         2,
         "--formula steht zweimal da"},
        {{"--render", "OUT", "--formula", "1e-4950*x", "y"},
         2,
         "Die Zahl 1e-4950 ist zu nahe an 0"},
        {{"--render", "NODIR"}, 4, "lässt sich nicht schreiben"},
        {{"--analyse", "--map", "tapete"}, 2, "Für Tapete gibt es keine Bahnanalyse."},
        {{"--basins", "OUT", "--map", "martin2"},
         2,
         "Martin2 erhält Flächen: ohne Attraktoren gibt es keine Einzugsgebiete."},
        {{"--basins", "OUT", "--map", "henon", "--range", "1", "1", "0", "1"},
         2,
         "--range: ein Bereich ist leer"},
        {{"--basins", "OUT", "--map", "henon", "--range", "1", "2"},
         2,
         "--range braucht für --basins vier Zahlen"},
        {{"--cycles", "0", "--map", "henon"}, 2, "die Periode muss zwischen 1 und 20 liegen"},
        {{"--cycles", "21", "--map", "henon"}, 2, "die Periode muss zwischen 1 und 20 liegen"},
        {{"--cycles", "x"}, 2, "keine ganze Zahl"},
        {{"--cycles", "3", "--map", "toda"}, 2, "Toda hängt von der Schrittzahl ab"},
        {{"--cycles", "3", "--map", "tapete"}, 2, "Tapete ist eine Kurve"},
        {{"--cycles", "3", "--region", "0", "0", "0", "1"}, 2, "--region: ein Bereich ist leer"},
        {{"--cycles", "3", "--region", "0", "1"}, 2, "--region braucht vier Zahlen"},
        {{"--analyse", "--steps", "0"}, 2, "--steps: 0 ist zu klein"},
        {{"--analyse", "--transient", "-1"}, 2, "--transient: -1 ist zu klein"},
        {{"--analyse", "--transient", "2000000000", "--steps", "200000000"}, 2, "zusammen"},
        {{"--render", "OUT", "--steps", "5"}, 2, stepsBelong.constData()},
        {{"--analyse", "--size", "9x9"}, 2, "--size gehört zu --render"},
        {{"--analyse", "--render", "OUT"}, 2, "geht nicht zusammen"},
        {{"--plane", "OUT", "--vary", "a", "z"}, 2, "„z“ ist keine der Größen"},
        {{"--plane", "OUT", "--map", "ginger", "--vary", "a", "xo"},
         2,
         "Gingerbreadman liest a nicht"},
        {{"--plane", "OUT", "--map", "henon", "--vary", "a", "a"}, 2, "zweimal a"},
        {{"--plane", "OUT", "--range", "1", "1", "0", "1"}, 2, "ein Bereich ist leer"},
        {{"--plane", "OUT", "--range", "1", "2"}, 2, "vier Zahlen"},
        {{"--plane", "OUT", "--vary", "a"}, 2, "zwei Größen, nicht 1"},
        {{"--plane", "OUT", "--map", "lissajous"}, 2, "Für Lissajous gibt es keine Bahnanalyse."},
        {{"--plane", "OUT", "--colour", "red"}, 2, "erlaubt sind period, lyapunov und area"},
        {{"--plane", "OUT", "--threads", "0"}, 2, "--threads: 0 ist zu klein"},
        {{"--render", "OUT", "--vary", "a", "b"}, 2, "--vary gehört zu --plane"},
        {{"--diagram", "OUT", "--vary", "a", "b"}, 2, "nur eine Größe, nicht 2"},
        {{"--diagram", "OUT", "--vary", "xo"}, 2, "xo ist kein Parameter"},
        {{"--diagram", "OUT", "--map", "ginger"}, 2, "Gingerbreadman hat keinen Parameter"},
        {{"--diagram", "OUT", "--coordinate", "z"}, 2, "erlaubt sind x und y"},
        {{"--diagram", "OUT", "--range", "1", "1"}, 2, "der Bereich ist leer"},
        {{"--diagram", "OUT", "--range", "1", "2", "3", "4"}, 2, "zwei Zahlen"},
        {{"--plane", "OUT", "--follow"}, 2, "--follow gehört zu --diagram"},
        {{"--render", "OUT", "--colours", "rot"}, 2, "erlaubt sind grau, inferno"},
        {{"--render", "OUT", "--contrast", "3"}, 2, "erlaubt sind normal, hoch und maximal"},
        {{"--render", "OUT", "--map", "tapete", "--orbit", "1", "1"}, 2, "Tapete“ hat keine Bahn"},
        {{"--render", "OUT", "--orbit", "1"}, 2, "--orbit"},
        {{"--plane", "OUT", "--orbit", "1", "1"}, 2, "--orbit gehört zu --render"},
        {{"--render", "/dev/full", "--n", "10"}, 4, "kein Speicherplatz"},
    };
    for (const auto& c : cases) {
        QStringList args;
        // Only a whole argument that equals a placeholder is replaced by a path in the test's
        // folder. Everything else, such as /dev/full or x.txt, goes to the program as written.
        for (const QString& a : c.args)
            args << (a == "OUT"       ? file("out.png")
                     : a == "NODIR"   ? file("no/such/dir/out.png")
                     : a == "FOREIGN" ? file("foreign.json")
                     : a == "MISSING" ? file("missing.json")
                                      : a);
        const Result r = zyrkola(args);
        // Built from the row and not from the replaced arguments, so a failure names the
        // placeholders as they stand in the table.
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.code, c.code) << what << ": " << r.err.toStdString();
        // A fragment is enough, because many messages also quote a path that changes with every
        // run. The table is UTF-8 on account of the German quotation marks and umlauts.
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says)))
            << what << ": " << r.err.toStdString();
        // One line, from the program.
        EXPECT_TRUE(r.err.startsWith("zyrkola: ")) << what;
        EXPECT_EQ(r.err.count('\n'), 1) << what << ": " << r.err.toStdString();
        // The hint at --help belongs to wrong calls only. The rows with codes 3 and 4 are called
        // correctly, and the test does not ask for a hint there.
        if (c.code == 2) {
            EXPECT_TRUE(r.err.contains("zyrkola --help")) << what;
        }
        EXPECT_TRUE(r.out.isEmpty()) << what;
        // Checked after each row, whether or not it names OUT. As the rows share this path, a
        // picture left by one of them would also fail the ones after it.
        EXPECT_FALSE(QFileInfo::exists(file("out.png"))) << what;
    }
}

// A message is one whole line, whatever a quoted text holds.
TEST(CommandLineMessages, ANulOrALineBreakCutsNoMessage) {
    // An unnamed temporary file takes the message, so that its exact bytes can be read back; the C
    // library removes it when it is closed.
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    commandline::say(f, QStringLiteral("vor%1mitten\nnach").arg(QChar(0)));
    // Besides going back to the start, this makes the change from writing to reading legal: C
    // requires a flush or a repositioning between the two on the same stream.
    std::rewind(f);
    char buffer[128] = {};
    // The length comes from fread and not from the terminating zero, so a raw NUL in the output
    // would show up in the comparison instead of ending the text early.
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    // The doubled backslashes are one character each in the output: the NUL appears as a backslash
    // and 0, the inner line break as a backslash and n. The only real line break is the one at the
    // end.
    EXPECT_EQ(QByteArray(buffer, static_cast<qsizetype>(n)), "zyrkola: vor\\0mitten\\nnach\n");
}

TEST_F(CommandLineTest, HelpVersionAndTheListOfMapsWithoutADisplay) {
    const Result help = zyrkola({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith("Aufruf: zyrkola --render BILD.png"));
    // Each option is searched with two blanks before it and one after it. Without the last blank,
    // --a would already be found in --axes and a missing line for it would go unnoticed.
    for (const char* option :
         {"--map", "--settings", "--n", "--window", "--start", "--a", "--axes", "--grid",
          "--density", "--window-text", "--parameter-text", "--size", "--list-maps"})
        EXPECT_TRUE(help.out.contains(QStringLiteral("  %1 ").arg(QLatin1String(option))))
            << option;
    // --help wins over a complete task beside it and prints the same text as on its own.
    EXPECT_EQ(zyrkola({"--render", file("x.png"), "--help"}).out, help.out);
    const Result version = zyrkola({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "zyrkola " ZYRKOLA_VERSION "\n");
    EXPECT_TRUE(version.err.isEmpty());

    const Result list = zyrkola({"--list-maps"});
    EXPECT_EQ(list.code, 0);
    const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), catalogue::Count);
    EXPECT_EQ(lines[4], "4\tMartin (Organ)\tmartin");
    EXPECT_EQ(lines[12], "12\tHenon2 (sincos)\thenon2");
}

// Runs --analyse for one orbit of each class and compares its JSON with the result of
// analysis::analyse called directly with the same numbers. The program's defaults for the steps
// and the transient must therefore equal those of analysis::Options.
TEST_F(CommandLineTest, TheAnalysisAsJson) {
    // The rows have a fixed layout that the code below relies on: --map and its name come first,
    // then pairs of an option and its value.
    const struct {
        QStringList args;
        const char* orbitClass;
    } cases[] = {
        {{"--map", "henon", "--a", "0.2"}, "periodic"},
        {{"--map", "henon", "--a", "1.5"}, "escape"},
        {{"--map", "mira", "--transient", "10", "--steps", "5000"}, "chaotic"},
        {{"--map", "henon", "--a", "0.36749"}, "converging"},
        {{"--map", "henon", "--a", "0.3675"}, "undecided"},
    };
    for (const auto& c : cases) {
        const Result r = zyrkola(QStringList{"--analyse"} + c.args);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.count('\n'), 1);
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        // QJsonObject returns its keys sorted, so the list is alphabetical. It is the same for
        // every class: a value that does not apply is null, but its key is still there, and a
        // reader need not test for missing keys.
        EXPECT_EQ(o.keys(), (QStringList{"class",
                                         "cycle",
                                         "detLogError",
                                         "detLogMean",
                                         "escapeStep",
                                         "kaplanYorke",
                                         "kaplanYorkeError",
                                         "kind",
                                         "label",
                                         "lambda1",
                                         "lambda1Error",
                                         "lambda2",
                                         "lambda2Error",
                                         "last",
                                         "multipliers",
                                         "period",
                                         "reason",
                                         "running",
                                         "steps",
                                         "transient",
                                         "transientChaos"}));
        EXPECT_EQ(o["class"].toString(), c.orbitClass);
        // The numbers of the analysis itself, read back bit for bit.
        Picture p;
        p.kind = commandline::mapOf(c.args[1].toUtf8()).value();
        catalogue::applyPreset(p.kind, p.settings);
        analysis::Options options;
        // Starts behind --map and its name and goes on in pairs. For the row of mira, i = 2 sets
        // the transient to 10 and i = 4 the steps to 5000; values not named keep their defaults.
        for (int i = 2; i + 1 < c.args.size(); i += 2) {
            if (c.args[i] == "--a") p.settings.a = c.args[i + 1].toDouble();
            if (c.args[i] == "--transient") options.transient = c.args[i + 1].toInt();
            if (c.args[i] == "--steps") options.steps = c.args[i + 1].toInt();
        }
        const analysis::Result a = analysis::analyse(p.kind, p.settings, options);
        EXPECT_EQ(o["label"].toString(), analysis::label(a));
        EXPECT_EQ(o["kaplanYorke"].isNull(), a.orbitClass != analysis::OrbitClass::Chaotic);
        EXPECT_EQ(o["cycle"].toArray().size(), static_cast<qsizetype>(a.cycle.size()));
        if (!a.cycle.empty()) {
            // The points are arrays of x and y, so [0][1] is the y of the first point of the
            // cycle. Exact equality requires that the JSON carries enough digits to give back the
            // same double.
            EXPECT_EQ(o["cycle"][0][1].toDouble(), a.cycle[0].y);
        }
        // An escaping orbit is left out here, since its end and its estimates along the way are
        // not compared; its own step is checked further down.
        if (a.orbitClass != analysis::OrbitClass::Escape) {
            EXPECT_EQ(o["last"][0].toDouble(), a.end.x);
            const QJsonArray running = o["running"].toArray();
            ASSERT_EQ(running.size(), 5);
            // Integer division: with the 5000 steps of the row of mira, the first of the five
            // estimates stands at step 5000 / 16 = 312.
            EXPECT_EQ(running[0]["step"].toInt(), options.steps / 16);
            // The finite-time estimate (a periodic orbit's lambda1 is its cycle's).
            EXPECT_EQ(running[4]["lambda1"].toDouble(), a.running.back().lambda1);
            EXPECT_EQ(o["lambda2Error"].toDouble(), a.lambda2Error);
        }
        EXPECT_EQ(o["transient"].toInt(), options.transient);
        EXPECT_EQ(o["steps"].toInt(), options.steps);
        if (a.orbitClass == analysis::OrbitClass::Escape) {
            EXPECT_EQ(o["escapeStep"].toInteger(), a.escapeStep);
            EXPECT_TRUE(o["lambda1"].isNull() && o["period"].isNull());
        } else {
            EXPECT_TRUE(o["escapeStep"].isNull());
            EXPECT_EQ(o["lambda1"].toDouble(), a.lambda1);
            EXPECT_EQ(o["lambda2"].toDouble(), a.lambda2);
            EXPECT_EQ(o["detLogMean"].toDouble(), a.detLogMean);
            EXPECT_EQ(o["lambda1Error"].toDouble(), a.lambda1Error);
        }
        // A periodic orbit and one converging to a cycle: that cycle's period, multipliers
        // and kind.
        if (a.orbitClass == analysis::OrbitClass::Periodic ||
            a.orbitClass == analysis::OrbitClass::Converging) {
            EXPECT_EQ(o["period"].toInt(), a.period);
            const QJsonArray m = o["multipliers"].toArray();
            ASSERT_EQ(m.size(), 2);
            EXPECT_EQ(m[1].toObject()["re"].toDouble(), a.multipliers[1].re);
            // The kind is the text shown to the user and not a code, so a change of the wording in
            // cycleTypeText changes the JSON as well.
            EXPECT_EQ(o["kind"].toString(), analysis::cycleTypeText(a.cycleType));
        } else {
            EXPECT_TRUE(o["multipliers"].isNull());
            EXPECT_TRUE(o["kind"].isNull());
        }
        // Only an undecided orbit states a reason; for the other classes the key is present but
        // null.
        EXPECT_EQ(o["reason"].isNull(), a.orbitClass != analysis::OrbitClass::Undecided);
    }
}

TEST_F(CommandLineTest, ThePlaneWithItsDataTheSameOnAnyNumberOfThreads) {
    const QStringList common = {"--map", "eiffel", "--vary", "b",      "a",     "--range", "1",
                                "2",     "1.2",    "2.2",    "--size", "60x40", "--steps", "200"};
    const Result one = zyrkola(
        QStringList{"--plane", file("one.png"), "--data", file("one.csv"), "--threads", "1"} +
        common);
    ASSERT_EQ(one.code, 0) << one.err.toStdString();
    // Besides the number of threads, this run changes the colouring. The data must still be the
    // same bytes, which shows that the colouring reaches the picture only.
    const Result four = zyrkola(QStringList{"--plane", file("four.png"), "--data", file("four.csv"),
                                            "--threads", "4", "--colour", "lyapunov"} +
                                common);
    ASSERT_EQ(four.code, 0) << four.err.toStdString();
    QFile a(file("one.csv")), b(file("four.csv"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray csv = a.readAll();
    EXPECT_EQ(csv, b.readAll());
    // One line of headings and one for each pixel: 1 + 60 * 40 = 2401.
    EXPECT_EQ(csv.count('\n'), 1 + 60 * 40);
    // The first record has p = 1, the lower end of its range, but q = 2.2, the upper end of the
    // other. The data thus begin at the top left of the picture and go down in q.
    EXPECT_TRUE(csv.startsWith("p,q,class,period,lambda1,lambda1Error,lambda2,lambda2Error,kind,"
                               "reason,transientChaos\n1,2.2,"));
    // The picture carries the plane, and is the plane beside its legend (axes, the legend with
    // two further columns for all of Eiffel's periods).
    EXPECT_EQ(QImage(file("one.png")).size(),
              QSize(60 + 64 + 210 + 2 * plane::PeriodColumnWidth, 340));
    Picture p;
    ASSERT_FALSE(settingsfile::read(file("four.png"), p));
    ASSERT_TRUE(p.view<PlaneView>() != nullptr);
    EXPECT_EQ(p.kind, 3);
    EXPECT_EQ(p.view<PlaneView>()->p, Value::B);
    // The order of the names after --vary decides the axes: b, named first, became p, and a became
    // q, with the second pair of --range as its limits.
    EXPECT_EQ(p.view<PlaneView>()->q, Value::A);
    EXPECT_EQ(p.view<PlaneView>()->qRange.to, 2.2);
    EXPECT_EQ(p.view<PlaneView>()->depth.steps, 200);
    // The transient was not given; the file holds the default that was used, so a later run does
    // not depend on what the default is then.
    EXPECT_EQ(p.view<PlaneView>()->depth.transient, 1000);
    EXPECT_EQ(p.view<PlaneView>()->colouring, PlaneColouring::ByLambda1);
    EXPECT_EQ(p.view<PlaneView>()->width, 60);
}

// The period tolerance and the chaos threshold reach every analysis that decides classes, and its
// file keeps them.
TEST_F(CommandLineTest, TheDepthOptionsChangeTheDataWhereTheyShould) {
    // A row is a task with one depth option. Whether the data should differ is stated for each
    // row, while the check that the file keeps the value holds for all of them.
    struct Case {
        const char* task;
        const char* option;
        const char* value;
        bool changes; // the data, against the same task without the option
    };
    const Case cases[] = {
        {"--plane", "--chaos-threshold", "5", true},
        {"--plane", "--period-tolerance", "0.01", true},
        {"--diagram", "--chaos-threshold", "5", false}, // its data have no classes
    };
    // Runs a task and returns its data and the settings stored in its picture. Each call
    // overwrites the same two files, so both are read into memory before the next call. Inside it
    // are EXPECT checks only, because a fatal ASSERT returns without a value, which does not
    // compile in a lambda that returns one.
    const auto dataOf = [&](const char* task, const QStringList& more) {
        const QString png = file("d.png"), csv = file("d.csv");
        const Result r = zyrkola(QStringList{QLatin1String(task), png, "--data", csv, "--map",
                                             "henon", "--size", "30x20", "--steps", "300"} +
                                 more);
        EXPECT_EQ(r.code, 0) << task << r.err.toStdString();
        QFile f(csv);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        Picture p;
        EXPECT_FALSE(settingsfile::read(png, p));
        return std::pair{f.readAll(), p};
    };
    for (const Case& c : cases) {
        const auto [before, plain] = dataOf(c.task, {});
        const auto [after, p] = dataOf(c.task, {QLatin1String(c.option), QLatin1String(c.value)});
        // Covers both directions: an option that should matter must change the data, and one that
        // should not must leave them identical to the last byte.
        EXPECT_EQ(before != after, c.changes) << c.task << " " << c.option;
        // A picture of these tasks holds either a plane or a diagram. When the first view is
        // absent the second is dereferenced without a check, so a row with another kind of task
        // needs its own case here.
        const Depth& d =
            p.view<PlaneView>() ? p.view<PlaneView>()->depth : p.view<DiagramView>()->depth;
        const double& kept =
            QByteArray(c.option) == "--chaos-threshold" ? d.chaosThreshold : d.periodTolerance;
        EXPECT_EQ(kept, QByteArray(c.value).toDouble()) << c.task << " " << c.option;
    }
}

// Runs the same diagram on one and on four threads with --follow set. The data must not depend on
// the number of threads in this mode either.
TEST_F(CommandLineTest, TheDiagramWithItsData) {
    const QStringList common = {"--map", "henon",  "--range", "1",       "1.4", "--coordinate",
                                "y",     "--size", "50x40",   "--steps", "100", "--follow"};
    const Result one = zyrkola(
        QStringList{"--diagram", file("one.png"), "--data", file("one.csv"), "--threads", "1"} +
        common);
    ASSERT_EQ(one.code, 0) << one.err.toStdString();
    const Result four = zyrkola(
        QStringList{"--diagram", file("four.png"), "--data", file("four.csv"), "--threads", "4"} +
        common);
    ASSERT_EQ(four.code, 0) << four.err.toStdString();
    QFile a(file("one.csv")), b(file("four.csv"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray csv = a.readAll();
    EXPECT_EQ(csv, b.readAll());
    // One heading and 50 columns with 100 points each make 5001 lines; the full count also shows
    // that no orbit in this range was cut short.
    EXPECT_EQ(csv.count('\n'), 1 + 50 * 100);
    EXPECT_TRUE(csv.startsWith("p,x,y,lambda1\n1,"));
    EXPECT_EQ(QImage(file("one.png")).size(), QSize(50 + 64, 40 + 150 + 34)); // axes and strip
    Picture p;
    ASSERT_FALSE(settingsfile::read(file("one.png"), p));
    ASSERT_TRUE(p.view<DiagramView>() != nullptr);
    EXPECT_TRUE(p.view<DiagramView>()->y);
    EXPECT_TRUE(p.view<DiagramView>()->follow);
    // No range for the coordinate was given, so it was taken from the plot window of the map, here
    // the one in y because of --coordinate y.
    EXPECT_EQ(p.view<DiagramView>()->vRange.from, -0.5); // Henon's plot window in y
    EXPECT_EQ(p.view<DiagramView>()->pRange.to, 1.4);
}

// The text of a PDF as poppler's pdftotext reads it.
QString pdfText(const QString& path) {
    // The dash as output name makes pdftotext write to standard output. If the program cannot be
    // started, the result is an empty text, and the callers' searches for expected words then
    // fail.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A picture as a PDF or SVG figure: its tick values and texts are text, the orbit under them;
// a fault or a folder that does not exist leave no file.
TEST_F(CommandLineTest, APictureAsAPdfFigure) {
    // No option names the format; the ending of the file name decides it. The SVG run below has
    // the same arguments apart from that ending.
    const Result r = zyrkola({"--render", file("henon.pdf"), "--map", "henon", "--axes",
                              "--window-text", "--size", "400x300"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QFile f(file("henon.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF-"));
    const QString text = pdfText(file("henon.pdf"));
    EXPECT_TRUE(text.contains("Henon")) << text.toStdString();
    // The tick values are written with a decimal comma. Finding them with pdftotext shows that
    // they are real text in the PDF and not drawn outlines.
    EXPECT_TRUE(text.contains("0,3")) << text.toStdString();
    EXPECT_TRUE(text.contains("-1,2")) << text.toStdString();

    // As SVG: a drawing a viewer opens, its tick values and texts as text elements.
    ASSERT_EQ(zyrkola({"--render", file("henon.svg"), "--map", "henon", "--axes", "--window-text",
                       "--size", "400x300"})
                  .code,
              0);
    EXPECT_TRUE(QSvgRenderer(file("henon.svg")).isValid());
    QFile svg(file("henon.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QStringList texts;
    // Captures the content of each text element without the blanks around it. An element with
    // further tags inside does not match, because the captured part may not contain an opening
    // bracket.
    static const QRegularExpression element(QStringLiteral("<text[^>]*>\\s*([^<]*?)\\s*</text>"));
    for (const auto& m : element.globalMatch(QString::fromUtf8(svg.readAll())))
        texts << m.captured(1);
    EXPECT_TRUE(texts.contains("0,3")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("-1,2")) << texts.join('|').toStdString();
    // Joined before the search, as the texts beside the picture may be spread over several
    // elements; the tick values above must be elements of their own.
    EXPECT_TRUE(texts.join(' ').contains("Henon")) << texts.join('|').toStdString();

    // The division by zero only appears while the map is calculated, after the call was accepted,
    // so no begun PDF may remain.
    EXPECT_EQ(zyrkola({"--render", file("tapete.pdf"), "--map", "tapete", "--d", "0"}).code, 3);
    EXPECT_FALSE(QFile::exists(file("tapete.pdf")));
    EXPECT_EQ(zyrkola({"--render", file("none/henon.pdf"), "--map", "henon"}).code, 4);
}

// A plane with more periods than the legend's two columns hold: the saved picture is wider by a
// column for each further one and lists every period; the same plane as a PDF figure has them as
// text; no picture says "weitere".
TEST_F(CommandLineTest, ASavedPlaneListsEveryPeriod) {
    // The name hides nothing in plane::PeriodColumnWidth below: before a double colon, C++ looks
    // only for namespaces and types and passes over this variable.
    const QStringList plane = {"--map", "henon", "--size", "200x120"};
    ASSERT_EQ(zyrkola(QStringList{"--plane", file("p.png"), "--data", file("p.csv")} + plane).code,
              0);
    ASSERT_EQ(zyrkola(QStringList{"--plane", file("p.pdf")} + plane).code, 0);
    QFile csv(file("p.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    std::set<int> periods;
    // Skips the line of headings.
    csv.readLine();
    while (!csv.atEnd()) {
        // A plain split at the commas is enough here. A quoted kind may hold a comma of its own,
        // but it comes after the class and the period, so the fields 2 and 3 are not shifted.
        const QList<QByteArray> fields = csv.readLine().split(',');
        if (fields[2] == "periodic") periods.insert(fields[3].toInt());
    }
    // Makes sure that the picture is a real case for this test: with 8 periods or fewer, the two
    // ordinary columns would hold them all and no further one would be needed.
    ASSERT_GT(periods.size(), 8u); // more than two columns of four
    const QString text = pdfText(file("p.pdf"));
    // The blank and the bracket after the number belong to the search: "P 1 (" does not occur in
    // "P 12 (", so a missing short period is not hidden by a longer one.
    for (const int period : periods)
        EXPECT_TRUE(text.contains(QStringLiteral("P %1 (").arg(period))) << period;
    EXPECT_FALSE(text.contains("weitere")) << text.toStdString();
    // What remains of the width after the plane (200), its axes (64) and the ordinary legend (210)
    // is counted in whole columns.
    const int columns = static_cast<int>(QImage(file("p.png")).width() - (200 + 64 + 210)) /
                        plane::PeriodColumnWidth;
    EXPECT_GE(columns, 1);
}

// Henon's cycles as JSON and their points as CSV, the same for 1 and 4 threads; the manifolds
// of a saddle over the picture with their points; a cycle that is no saddle refused.
TEST_F(CommandLineTest, CyclesAndManifolds) {
    const Result one =
        zyrkola({"--cycles", "6", "--map", "henon", "--threads", "1", "--data", file("one.csv")});
    ASSERT_EQ(one.code, 0) << one.err.toStdString();
    const Result four =
        zyrkola({"--cycles", "6", "--map", "henon", "--threads", "4", "--data", file("four.csv")});
    EXPECT_EQ(one.out, four.out);
    const QJsonObject o = QJsonDocument::fromJson(one.out.toUtf8()).object();
    // Entry n counts the cycles of period n, and the line below counts the fixed points of the
    // n-th iterate. A cycle of period d adds d points for each n that d divides: for n = 6 that is
    // 2*1 + 1*2 + 0*3 + 2*6 = 16, and for n = 4 it is 2*1 + 1*2 + 1*4 = 8.
    EXPECT_EQ(o.value("counts").toArray(), QJsonArray({2, 1, 0, 1, 0, 2}));
    EXPECT_EQ(o.value("fixedPoints").toArray(), QJsonArray({2, 4, 2, 8, 2, 16}));
    EXPECT_TRUE(o.value("consistent").toBool());
    const QJsonObject first = o.value("cycles").toArray().at(0).toObject();
    EXPECT_EQ(first.value("period").toInt(), 1);
    EXPECT_EQ(first.value("kind").toString(), "Sattel (instabil), mit Umklappen");
    EXPECT_FALSE(first.value("stable").toBool());
    // Doubles near 1.13 lie about 2.2e-16 apart, so this limit asks for a closer solution than
    // ordinary double arithmetic resolves.
    EXPECT_LE(first.value("residual").toDouble(), 1e-17);
    // The fixed points of Henon's map at a = 1.4 and b = 0.3 solve 1.4*x^2 + 0.7*x - 1 = 0. The
    // roots are -1.13135 and 0.63135; the first belongs to this cycle, the second to the saddle
    // whose manifolds are drawn below.
    EXPECT_NEAR(first.value("points").toArray().at(0).toArray().at(0).toDouble(), -1.1313544770895,
                1e-12);
    QFile a(file("one.csv")), b(file("four.csv"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray csv = a.readAll();
    EXPECT_EQ(csv, b.readAll());
    EXPECT_TRUE(csv.startsWith("cycle,period,point,x,y\n1,1,0,-1.13135"));
    // The headings, then one line for each point: two fixed points, one cycle of 2, one of 4 and
    // two of 6 give 1 + 2 + 2 + 4 + 12 = 21.
    EXPECT_EQ(csv.count('\n'), 1 + 2 + 2 + 4 + 12);

    // The point given is only near the saddle at about (0.6314, 0.1894); the program has to find
    // the cycle from there, and the first point of the data shows that it did.
    const Result m =
        zyrkola({"--manifolds", file("m.png"), "--map", "henon", "--cycle", "0.6", "0.2",
                 "--length", "5", "--size", "300x200", "--data", file("m.csv")});
    ASSERT_EQ(m.code, 0) << m.err.toStdString();
    const QJsonObject mo = QJsonDocument::fromJson(m.out.toUtf8()).object();
    EXPECT_EQ(mo.value("cycle").toObject().value("period").toInt(), 1);
    // A saddle has an unstable and a stable manifold, and each leaves it in two directions.
    EXPECT_EQ(mo.value("branches").toArray().size(), 4);
    EXPECT_EQ(QImage(file("m.png")).size(), QSize(300, 200));
    QFile mc(file("m.csv"));
    ASSERT_TRUE(mc.open(QIODevice::ReadOnly));
    const QByteArray points = mc.readAll();
    EXPECT_TRUE(points.startsWith("manifold,branch,x,y\nunstable,1,0.6313544770895"));
    // The line break in front matters: without it the search would also be satisfied by a line
    // that begins with "unstable,2,".
    EXPECT_TRUE(points.contains("\nstable,2,"));

    // This map shrinks x by 0.5 and y by 0.25, so both multipliers at the origin lie inside the
    // unit circle. There is no unstable direction, and the cycle is a stable node whose manifolds
    // are refused before a picture is written.
    const Result node = zyrkola(
        {"--manifolds", file("n.png"), "--formula", "0.5*x", "0.25*y", "--cycle", "0", "0"});
    EXPECT_EQ(node.code, 2);
    EXPECT_TRUE(node.err.contains("Der Zyklus ist kein Sattel (stabiler Knoten)"));
    EXPECT_FALSE(QFile::exists(file("n.png")));
}

// The data as NumPy's .npy: the header as NumPy reads it, then the records, each the values of
// the CSV's line bit for bit; for the plane and the diagram.
TEST_F(CommandLineTest, TheDataAsNumPyArrays) {
    // The expected header of each task. An empty shape stands for a number of records that is only
    // known from the data, and it is then filled in from the lines of the CSV.
    struct Case {
        const char* task;
        QStringList options;
        QByteArray descr, shape;
    };
    const Case cases[] = {
        {"--plane",
         {"--map", "henon", "--size", "23x7", "--steps", "100"},
         "[('p', '<f8'), ('q', '<f8'), ('class', '<U13'), ('period', '<i4'), ('lambda1', '<f8'), "
         "('lambda1Error', '<f8'), ('lambda2', '<f8'), ('lambda2Error', '<f8'), ('kind', "
         "'<U32'), ('reason', '<U11'), ('transientChaos', '|b1')]",
         "(7, 23)"},
        {"--diagram",
         {"--map", "henon", "--size", "9x5", "--steps", "20"},
         "[('p', '<f8'), ('x', '<f8'), ('y', '<f8'), ('lambda1', '<f8')]",
         ""},
    };
    for (const Case& c : cases) {
        // The same view is calculated twice, once for each format, so the comparison also depends
        // on both runs giving the same bits.
        for (const char* data : {"d.npy", "d.csv"}) {
            const Result r =
                zyrkola(QStringList{c.task, file("d.png"), "--data", file(data)} + c.options);
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
        }
        QFile npyFile(file("d.npy")), csvFile(file("d.csv"));
        ASSERT_TRUE(npyFile.open(QIODevice::ReadOnly) && csvFile.open(QIODevice::ReadOnly));
        const QByteArray npy = npyFile.readAll();
        // Six bytes of signature, then the version 1.0. The length 8 has to be given, because the
        // text holds a zero byte at which it would otherwise end.
        ASSERT_TRUE(npy.startsWith(QByteArray("\x93NUMPY\x01\x00", 8)));
        std::uint16_t length = 0;
        // The length of the header stands in the two bytes after the version, low byte first.
        // Copying them as they are gives the right number on a little-endian machine.
        std::memcpy(&length, npy.constData() + 8, 2);
        // 6 bytes of signature, 2 of version and 2 of length come before the header text, and the
        // records follow it directly.
        const qsizetype start = 10 + length;
        // The format pads the header with blanks so that the data begin at a multiple of 64 bytes.
        EXPECT_EQ(start % 64, 0);
        // The records against the CSV's lines, field by field.
        QList<QByteArray> lines = csvFile.readAll().split('\n');
        // Drops the headings at the front and the empty piece that the split leaves behind the
        // last line break, so that one entry remains for each record.
        lines.removeFirst();
        lines.removeLast();
        // The diagram: one record per point, however many its orbits left.
        const QByteArray shape =
            c.shape.isEmpty() ? "(" + QByteArray::number(lines.size()) + ",)" : c.shape;
        const QByteArray dict = npy.mid(10, length);
        EXPECT_TRUE(dict.endsWith('\n'));
        // The shape names the rows first: a plane of size 23x7 is an array of (7, 23).
        EXPECT_EQ(dict.trimmed(),
                  "{'descr': " + c.descr + ", 'fortran_order': False, 'shape': " + shape + ", }");
        const bool plane = std::strcmp(c.task, "--plane") == 0;
        // The fields follow each other without padding: 8 + 8 + 52 + 4 + 32 + 128 + 44 + 1 = 277
        // bytes for the plane and 32 for the diagram. The offsets used below come from the same
        // sum: class at 16, period at 68, the four exponents and errors from 72, kind at 104,
        // reason at 232, transientChaos at 276.
        const qsizetype record = plane ? 8 + 8 + 4 * 13 + 4 + 4 * 8 + 4 * 32 + 4 * 11 + 1 : 4 * 8;
        ASSERT_EQ(npy.size() - start, record * lines.size()) << c.task;
        const char* at = npy.constData() + start;
        // A Unicode field of n characters: four bytes each.
        const auto unicode = [](const char* bytes, int n) {
            QList<uint> ucs4;
            for (int i = 0; i < n; ++i) {
                std::uint32_t u;
                std::memcpy(&u, bytes + 4 * i, 4);
                if (u) ucs4 << u;
            }
            return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.constData()),
                                     ucs4.size());
        };
        for (const QByteArray& line : lines) {
            // The fields; the kind of a cycle in quotes, with a comma in it.
            QList<QByteArray> f;
            bool quoted = false;
            // Starting with one empty field keeps f.back() valid for the first character, and
            // empty fields, also at the end of a line, are counted like the others.
            f << QByteArray();
            for (const char ch : line) {
                // The quotation marks only switch the mode and are not copied, so the text can be
                // compared with the one in the array.
                if (ch == '"')
                    quoted = !quoted;
                else if (ch == ',' && !quoted)
                    f << QByteArray();
                else
                    f.back() += ch;
            }
            // An empty field of the CSV means that there is no value; the array holds NaN in its
            // place.
            const auto real = [&](int i) {
                double v = std::numeric_limits<double>::quiet_NaN();
                if (!f[i].isEmpty()) settingsfile::parseRealText(QString::fromLatin1(f[i]), v);
                return v;
            };
            // Compares the bits, so that +0 and -0 count as different. Two NaNs are accepted
            // whatever their bits, since an empty CSV field cannot say which one was written.
            const auto sameReal = [](double a, const char* bytes) {
                double b;
                std::memcpy(&b, bytes, 8);
                return std::memcmp(&a, &b, 8) == 0 || (std::isnan(a) && std::isnan(b));
            };
            EXPECT_TRUE(sameReal(real(0), at)) << line.toStdString();
            EXPECT_TRUE(sameReal(real(1), at + 8)) << line.toStdString();
            if (plane) {
                // Has to stop the test on a wrong count, because the fields up to f[10] are read
                // below.
                ASSERT_EQ(f.size(), 11) << line.toStdString();
                EXPECT_EQ(unicode(at + 16, 13), QString::fromUtf8(f[2]));
                std::int32_t period;
                std::memcpy(&period, at + 68, 4);
                // An integer has no NaN, so a missing period is stored as 0.
                EXPECT_EQ(period, f[3].isEmpty() ? 0 : f[3].toInt());
                for (int i = 0; i < 4; ++i)
                    EXPECT_TRUE(sameReal(real(4 + i), at + 72 + 8 * i)) << line.toStdString();
                EXPECT_EQ(unicode(at + 104, 32), QString::fromUtf8(f[8]));
                EXPECT_EQ(unicode(at + 232, 11), QString::fromUtf8(f[9]));
                EXPECT_EQ(static_cast<int>(at[276]), f[10].toInt());
            } else {
                EXPECT_TRUE(sameReal(real(2), at + 16)) << line.toStdString();
                EXPECT_TRUE(sameReal(real(3), at + 24)) << line.toStdString();
            }
            at += record;
        }
    }
}

TEST_F(CommandLineTest, MapNames) {
    const QByteArray beyond = QByteArray::number(catalogue::Count); // names no entry
    // Shows the order of the rules. A full name wins over names it begins, so "martin" is 4
    // although martin2 exists; otherwise a beginning is enough if it fits one map only, as "ging"
    // does and "m" does not. Upper and lower case are treated alike, and a number must name an
    // entry.
    const struct {
        const char* text;
        int kind; // -1: refused
    } cases[] = {
        {"4", 4},
        {"martin", 4},
        {"MARTIN (organ)", 4},
        {"martin2", 9},
        {"henon", 1},
        {"henon2", 12},
        {"Henon2 (sincos)", 12},
        {"lineares system", 7},
        {"lineares", 7},
        {"ging", 2},
        {"massen", 6},
        {"Lis", 8},
        {"to", 10},
        {"m", -1},
        {"martin (", 4},
        {beyond.constData(), -1},
        {"-1", -1},
        {"", -1},
        {"x", -1},
    };
    for (const auto& c : cases) {
        const std::optional<int> kind = commandline::mapOf(QByteArray(c.text));
        EXPECT_EQ(kind.value_or(-1), c.kind) << c.text;
    }
    // As the program takes them, and every short name of the list.
    for (int kind = 0; kind < catalogue::Count; ++kind)
        EXPECT_EQ(commandline::mapOf(catalogue::row(kind).shortName).value_or(-1), kind);
    const Result r = zyrkola({"--render", file("m.png"), "--map", "massen", "--n", "10"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    Picture p;
    ASSERT_FALSE(settingsfile::read(file("m.png"), p));
    EXPECT_EQ(p.kind, 6);
}

TEST_F(CommandLineTest, QtsOwnTextsAreGerman) {
    // The cast is unchecked, so the test program has to create a ZyrkolaApp and no plain
    // QApplication.
    auto* app = static_cast<ZyrkolaApp*>(qApp);
    ASSERT_TRUE(app->installQtTranslations()) << "qtbase_de.qm of qt6-translations-l10n";
    // Created after the translations are installed, so that its standard buttons find the German
    // texts in place.
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), "Abbrechen");
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), "Speichern");
}

TEST_F(CommandLineTest, AWindowLargerThanTheScreenKeepsItsCornerOnIt) {
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint at = form->pos();
    // The offscreen screen is narrower than the window, but high enough.
    ASSERT_GT(form->width(), free.width());
    ASSERT_LE(form->height(), free.height());
    // Centring would give left + (free width - window width) / 2, which lies left of the screen
    // for a wider window. The horizontal position is therefore held at the edge, while the height,
    // which fits, is still centred.
    EXPECT_EQ(at.x(), free.left());
    EXPECT_EQ(at.y(), free.top() + (free.height() - form->height()) / 2);
}

} // namespace

// Henon, Peitgen and Martin2 typed as formulas: the same pictures (with and without the
// density), the same analysis, the same plane and diagram data as the built-in maps, bit for bit.
TEST_F(CommandLineTest, MapsTypedAsFormulasGiveWhatTheBuiltInMapsGive) {
    struct Case {
        const char* map;
        const char* x;
        const char* y;
        const char* p; // the parameter of the diagram
        const char* q; // the plane's second axis besides a
    };
    // The second formula of Henon has a decimal comma and that of Peitgen a decimal point; both
    // are understood. The constants in the formulas must equal those of the built-in maps, or the
    // first pixel that differs fails the test.
    const Case cases[] = {{"henon", "1 + y - a*x*x", "0,3*x", "a", "xo"},
                          {"peitgen", "y", "y + 0.5*a*(3*y*(1 - y) - (1 - x)*x)", "a", "yo"},
                          {"martin2", "y - a*sin(x)", "b - x", "b", "b"}};
    const auto bytes = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        const std::optional<int> kind = commandline::mapOf(c.map);
        ASSERT_TRUE(kind);
        Settings s;
        // A typed map has no preset in the catalogue, so the values of the built-in map are read
        // here and passed to both runs as options. Neither side depends on defaults of its own.
        catalogue::applyPreset(*kind, s);
        const auto real = [](double v) { return settingsfile::realText(v); };
        const QStringList settings = {"--window", real(s.xa), real(s.xe), real(s.ya), real(s.ye),
                                      "--start",  real(s.xo), real(s.yo), "--a",      real(s.a),
                                      "--b",      real(s.b),  "--n",      "30000"};
        const QStringList builtIn = QStringList{"--map", c.map} + settings;
        const QStringList typed = QStringList{"--formula", c.x, c.y} + settings;
        const double a = s.a, b = s.b;
        // The middle of the plane's second range, picked by the name of the axis: b gives s.b, xo
        // gives s.xo and anything else s.yo. A further name in the table needs a branch of its
        // own.
        const double q = c.q[0] == 'b' ? s.b : c.q[1] == 'o' && c.q[0] == 'x' ? s.xo : s.yo;
        // The first list of a pair holds the arguments of the run. Of the second only its being
        // empty is used: a filled one marks a picture with captions, of which just the data area
        // is compared.
        const QStringList runs[][2] = {
            {{"--render", "R.png", "--axes"}, {}},
            {{"--render", "D.png", "--density"}, {}},
            {{"--analyse"}, {}},
            {{"--plane", "P.png", "--data", "P.csv", "--size", "40x30", "--steps", "300", "--vary",
              "a", c.q, "--range", real(a - 0.1), real(a + 0.1), real(q - 0.1), real(q + 0.1)},
             {"P.png", "P.csv"}},
            {{"--diagram", "B.png", "--data", "B.csv", "--size", "40x30", "--steps", "200",
              "--vary", c.p, "--range", real((c.p[0] == 'a' ? a : b) * 0.9),
              real(c.p[0] == 'a' ? a : b)},
             {"B.png", "B.csv"}},
        };
        for (const auto& run : runs) {
            // Both runs begin with the same arguments and differ in their file names alone. The
            // prefix has to be added before the names become full paths, or it would land in front
            // of the folder.
            QStringList ours[2] = {run[0], run[0]};
            for (QString& arg : ours[1])
                if (arg.endsWith(QLatin1String(".png")) || arg.endsWith(QLatin1String(".csv")))
                    arg = QStringLiteral("typed-") + arg;
            for (QStringList* l : {&ours[0], &ours[1]})
                for (QString& arg : *l)
                    if (arg.endsWith(QLatin1String(".png")) || arg.endsWith(QLatin1String(".csv")))
                        arg = file(arg.toLatin1().constData());
            // The settings and formulas are appended after the names were rewritten, so the loops
            // above cannot touch them.
            const Result one = zyrkola(ours[0] + builtIn), two = zyrkola(ours[1] + typed);
            ASSERT_EQ(one.code, 0) << one.err.toStdString();
            ASSERT_EQ(two.code, 0) << two.err.toStdString();
            EXPECT_EQ(one.out, two.out) << run[0].join(' ').toStdString();
            for (const QString& name : ours[0]) {
                if (name.endsWith(QLatin1String(".csv"))) {
                    const QString other = QFileInfo(name).dir().filePath(
                        QStringLiteral("typed-") + QFileInfo(name).fileName());
                    EXPECT_EQ(bytes(name), bytes(other)) << name.toStdString();
                } else if (name.endsWith(QLatin1String(".png"))) {
                    const QString other = QFileInfo(name).dir().filePath(
                        QStringLiteral("typed-") + QFileInfo(name).fileName());
                    QImage i = rgb(QImage(name)), j = rgb(QImage(other));
                    // The whole size is compared before the cut, so the frame round the data area
                    // must still agree even though its texts may differ.
                    ASSERT_EQ(i.size(), j.size());
                    // The plane's and the diagram's captions name the map: their data areas.
                    if (!run[1].isEmpty()) {
                        // The data area begins at the top left corner and has the 40x30 pixels
                        // given by --size.
                        i = i.copy(0, 0, 40, 30);
                        j = j.copy(0, 0, 40, 30);
                    }
                    EXPECT_EQ(i, j) << name.toStdString();
                }
            }
        }
    }
}

// A plane and a diagram in 1, 3 and 7 tiles (bands of uneven sizes), merged: the picture and
// the data of the single run, byte for byte; tiles of another view, missing, doubled or damaged
// ones refused without a file; a tile run again replaces its file.
TEST_F(CommandLineTest, TilesMergeIntoTheSingleRunByteForByte) {
    const auto bytes = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    struct Case {
        const char* task;
        QStringList view;
    };
    // The diagram must stay the last case and 7 the last number of tiles: the checks after the
    // loops go on with the files tile1 to tile7 that this round leaves behind.
    const Case cases[] = {
        {"--basins", {"--map", "henon", "--window", "-2", "2", "-2", "2", "--size", "31x23"}},
        // Basins with an attractor that no seed finds: the merge finds it again from its pixels.
        {"--basins",
         {"--formula", "x - 0.5*(x + 1)*(x - 0.9)*(x - 1)", "0.5*y", "--window", "-2", "2", "-1",
          "1", "--size", "9x7"}},
        {"--plane",
         {"--map", "eiffel", "--size", "31x23", "--steps", "200", "--colour", "lyapunov"}},
        {"--diagram", {"--map", "henon", "--size", "29x20", "--steps", "100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view.join(' ').toStdString());
        const QString task = QLatin1String(c.task);
        ASSERT_EQ(
            zyrkola(QStringList{task, file("whole.png"), "--data", file("whole.npy")} + c.view)
                .code,
            0);
        for (const int n : {1, 3, 7}) {
            QStringList merge = {"--merge", file("merged.png")};
            for (int i = 1; i <= n; ++i) {
                const QString tile = file("tile") + QString::number(i);
                const Result r = zyrkola(
                    QStringList{task, tile, "--tile", QString::number(i), QString::number(n)} +
                    c.view);
                ASSERT_EQ(r.code, 0) << r.err.toStdString();
                merge << tile;
            }
            // In any order.
            std::reverse(merge.begin() + 2, merge.end());
            // The merge is given no map, size or depth. Everything about the view has to come from
            // the tiles themselves.
            const Result r = zyrkola(merge + QStringList{"--data", file("merged.npy")});
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
            // Compares the files and not only the pixels, so the settings stored in the picture
            // must be the same as well.
            EXPECT_EQ(bytes(file("merged.png")), bytes(file("whole.png"))) << n;
            EXPECT_EQ(bytes(file("merged.npy")), bytes(file("whole.npy"))) << n;
            // The next merge has to create its picture anew; otherwise one from an earlier round
            // could pass for its result.
            QFile::remove(file("merged.png"));
        }
    }
    // The last tiles are those of the diagram in 7: its 7th is missing, a plane's is foreign.
    const auto tile = [&](int i) { return file("tile") + QString::number(i); };
    // Tile 2 of 7 is a number that would fit beside tile 1, so only the different view can be the
    // reason for refusing it.
    ASSERT_EQ(zyrkola({"--plane", file("foreign"), "--map", "eiffel", "--size", "31x23", "--tile",
                       "2", "7"})
                  .code,
              0);
    // Overwrites a single byte near the end. ReadWrite keeps the rest of the file, and its length
    // does not change, so only the checksum can tell that the tile is damaged. Tile 3 stays in
    // this state until it is calculated again below.
    QFile damaged(tile(3));
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.seek(damaged.size() - 10);
    damaged.write("x");
    damaged.close();
    // Each row has one fault only. The rows about missing and doubled tiles therefore leave out
    // the damaged tile 3, which would otherwise be open to a different message.
    const struct {
        QStringList tiles;
        QString message;
    } refusals[] = {
        {{tile(1), tile(2), tile(4), tile(5)}, "es fehlen die Kacheln 3, 6, 7 von 7"},
        {{tile(1), tile(2), tile(1)}, "die Kachel 1 von 7 kommt zweimal vor"},
        {{tile(1), file("foreign")}, "gehört nicht zum selben Bild wie"},
        {{tile(1), tile(3)}, "ist beschädigt (die Prüfsumme stimmt nicht)"},
        {{tile(1), file("whole.png")}, "ist keine Kachel von Zyrkola"},
        {{tile(1), file("nothing")},
         "lässt sich nicht lesen: Datei oder Verzeichnis nicht gefunden"},
    };
    for (const auto& c : refusals) {
        const Result r = zyrkola(QStringList{"--merge", file("refused.png")} + c.tiles);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(file("refused.png")));
    }
    // Nothing that would harm a tile or wait for ever: the picture or the data naming a tile (by
    // its name or by another name of the same file), a FIFO among the tiles.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("fifo")).constData(), 0600), 0);
    // A second name for tile 2, with the ending of a data file. Comparing paths would not find it
    // out; the program has to recognise the same file behind both names.
    ASSERT_EQ(::symlink(QFile::encodeName(tile(2)).constData(),
                        QFile::encodeName(file("alias.npy")).constData()),
              0);
    // Kept to show after each refused call that the tile was neither emptied nor overwritten.
    const QByteArray second = bytes(tile(2));
    const struct {
        QStringList args;
        QString message;
    } harmful[] = {
        {{"--merge", tile(1), tile(1), tile(2)},
         "ist eine der Kacheln; das Bild gehört in eine andere Datei"},
        {{"--merge", file("m.png"), tile(1), tile(2), "--data", file("alias.npy")},
         "ist eine der Kacheln; die Daten gehören in eine andere Datei"},
        {{"--merge", file("m.png"), tile(1), file("fifo")}, "ist keine gewöhnliche Datei"},
    };
    for (const auto& c : harmful) {
        const Result r = zyrkola(c.args);
        EXPECT_EQ(r.code, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_EQ(bytes(tile(2)), second);
    }
    // A tile replaced between the merge's passes by another valid one of the same size, or
    // written to: the next pass refuses it.
    {
        tiles::Header h;
        // The header is read once, from the untouched tile, and stands for the first pass of a
        // merge. Both changes below are made afterwards and measured against it.
        ASSERT_TRUE(tiles::readHeader(QFile::encodeName(tile(1)), h).isEmpty());
        const QByteArray original = bytes(tile(1));
        ASSERT_EQ(zyrkola({"--diagram", file("other"), "--map", "henon", "--size", "29x20",
                           "--steps", "100", "--coordinate", "y", "--tile", "1", "7"})
                      .code,
                  0);
        const QByteArray other = bytes(file("other"));
        // With files of equal size, a check of the length alone could not find the exchange.
        ASSERT_EQ(other.size(), original.size());
        // First the file is exchanged for another one, then that one is written over in place with
        // the original bytes. The second round is refused although the content is right again: a
        // tile that was touched between the passes does not count as the same.
        for (const bool inPlace : {false, true}) {
            if (inPlace) {
                QFile f(tile(1));
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                ::usleep(20000); // a modification time of its own
                f.write(original);
            } else {
                // QFile::copy does not overwrite an existing file, so the old tile has to go
                // first.
                QFile::remove(tile(1));
                QFile::copy(file("other"), tile(1));
            }
            const QString why = tiles::eachCell(h, 8, [](const char*) {});
            EXPECT_TRUE(why.contains("hat sich während des Zusammensetzens geändert"))
                << why.toStdString();
        }
        QFile::remove(tile(1));
        // Puts the right tile back for the complete merge below. The file is closed at the end of
        // this block, which writes out what is still buffered before the program reads it.
        QFile original1(tile(1));
        ASSERT_TRUE(original1.open(QIODevice::WriteOnly));
        original1.write(original);
    }
    // Run again, a tile replaces the damaged file; the last missing one completes the merge.
    ASSERT_EQ(zyrkola({"--diagram", tile(3), "--map", "henon", "--size", "29x20", "--steps", "100",
                       "--tile", "3", "7"})
                  .code,
              0);
    // The path that stayed empty through the refusals above is written now, with the seven valid
    // tiles.
    EXPECT_EQ(zyrkola({"--merge", file("refused.png"), tile(1), tile(2), tile(3), tile(4), tile(5),
                       tile(6), tile(7)})
                  .code,
              0);
    // What a tile may not be asked for.
    for (const QStringList& args : {
             // In turn: --follow in tiles, 11 tiles for a plane of 10 rows, tile 3 of 2, data
             // beside a single tile, and a map named for a merge. The paths are usable, so the
             // code 2 comes from the combination of options.
             QStringList{"--diagram", tile(1), "--map", "henon", "--follow", "--tile", "1", "2"},
             QStringList{"--plane", tile(1), "--size", "10x10", "--tile", "1", "11"},
             QStringList{"--plane", tile(1), "--tile", "3", "2"},
             QStringList{"--plane", tile(1), "--tile", "1", "2", "--data", file("d.csv")},
             QStringList{"--merge", file("m.png"), tile(1), "--map", "henon"},
         })
        EXPECT_EQ(zyrkola(args).code, 2) << args.join(' ').toStdString();
}

// GNU parallel runs four tiles on the local cores, as the README shows; the merge is the single
// run.
// A tile and a merge refuse beforehand what the memory would not hold, as the single run does;
// more tiles than a view has bands, and tiles of other views, are said at once.
TEST_F(CommandLineTest, TilesAndMergesEstimateTheirMemory) {
#ifndef __SANITIZE_ADDRESS__
    const rlim_t fourGb = rlim_t(4) << 30;
    // Tile 1 of 1 is the whole plane, so it needs as much memory as the single run and must be
    // refused with the same foresight.
    const Result band =
        zyrkola({"--plane", file("t"), "--size", "16384x16384", "--tile", "1", "1"}, {}, fourGb);
    EXPECT_EQ(band.code, 2) << band.err.toStdString();
    EXPECT_TRUE(band.err.contains("--tile: Eine Kachel von 16384 Zeilen bräuchte"))
        << band.err.toStdString();
    for (const char* task : {"--plane", "--diagram"}) {
        // One band of 16384, with one step and no transient, is small and quick to calculate. It
        // carries the size of the whole view, though, and that is all the merge below needs.
        const Result thin = zyrkola({QLatin1String(task), file("thin"), "--size", "16384x16384",
                                     "--steps", "1", "--transient", "0", "--tile", "1", "16384"},
                                    {}, fourGb);
        ASSERT_EQ(thin.code, 0) << thin.err.toStdString();
        // 16383 tiles are missing here, but the expected message is the one about memory: the
        // estimate comes from the header of the first tile, before the set is found to be
        // incomplete.
        const Result merged = zyrkola({"--merge", file("m.png"), file("thin")}, {}, fourGb);
        EXPECT_EQ(merged.code, 2) << task;
        EXPECT_TRUE(merged.err.contains("von 16384 x 16384 Pixeln bräuchte"))
            << merged.err.toStdString();
    }
#endif
    QStringList many = {"--merge", file("m.png")};
    // Counting from 0 to 16384 inclusive gives 16385 names, one too many. The tile run above was
    // refused, so no such file exists, and the message about the number shows that the count is
    // checked before a tile is opened.
    for (int i = 0; i <= 16384; ++i)
        many << file("t");
    const Result tooMany = zyrkola(many);
    EXPECT_EQ(tooMany.code, 2);
    EXPECT_TRUE(tooMany.err.contains("16385 Kacheln, höchstens 16384"))
        << tooMany.err.toStdString();
    // Tiles of maps of formulas of their own, all different: the second is refused, and no map
    // is compiled for the rest.
    QStringList foreign = {"--merge", file("m.png")};
    // The size 4x40 has 40 rows, so 40 tiles of one row each are allowed. The number added to the
    // formula makes each of them a map of its own.
    for (int i = 1; i <= 40; ++i) {
        const QString t = file("f") + QString::number(i);
        ASSERT_EQ(zyrkola({"--plane", t, "--formula", QStringLiteral("1 + y - a*x*x + %1").arg(i),
                           "0.3*x", "--a", "1.4", "--size", "4x40", "--steps", "10", "--tile",
                           QString::number(i), "40"})
                      .code,
                  0);
        foreign << t;
    }
    const Result mixed = zyrkola(foreign);
    EXPECT_EQ(mixed.code, 2);
    // The message names f2, the first tile that does not match the one before it, and not a later
    // one.
    EXPECT_TRUE(mixed.err.contains("f2“ gehört nicht zum selben Bild")) << mixed.err.toStdString();
}

TEST_F(CommandLineTest, GnuParallelRunsTheTiles) {
    const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
    // ./dev.sh installs it; CI must run this test.
    if (parallel.isEmpty() && qEnvironmentVariableIsSet("CI")) FAIL() << "GNU parallel is missing";
    if (parallel.isEmpty()) GTEST_SKIP() << "GNU parallel is not installed";
    const QStringList view = {"--map", "henon", "--size", "40x30", "--steps", "200"};
    ASSERT_EQ(
        zyrkola(QStringList{"--plane", file("whole.png"), "--data", file("whole.csv")} + view).code,
        0);
    QProcess p;
    // The tile names on the command line are relative, so parallel has to run in the test's folder
    // for the merge to find them there.
    p.setWorkingDirectory(dir.path());
    // parallel puts each value after ::: in place of {}, so the first job writes tile-1.kachel
    // with --tile 1 4. With now,fail=1 it ends all jobs at the first failure and returns an exit
    // code other than 0, which is checked below.
    p.start(parallel, QStringList{"--halt", "now,fail=1", QStringLiteral(ZYRKOLA_BINARY), "--plane",
                                  "tile-{}.kachel", "--tile", "{}", "4"} +
                          view + QStringList{":::", "1", "2", "3", "4"});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const Result r =
        zyrkola({"--merge", file("merged.png"), file("tile-1.kachel"), file("tile-2.kachel"),
                 file("tile-3.kachel"), file("tile-4.kachel"), "--data", file("merged.csv")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The picture and the CSV are compared byte for byte, so four separate processes must give the
    // same result as one.
    QFile a(file("whole.png")), b(file("merged.png")), c(file("whole.csv")), d(file("merged.csv"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) &&
                c.open(QIODevice::ReadOnly) && d.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_EQ(c.readAll(), d.readAll());
}
