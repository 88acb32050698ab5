// The settings format: bit-exact round trips through files and PNGs, and what it refuses.
#include "AnalysisRows.h"
#include "Catalogue.h"
#include "SettingsFile.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Compares the bytes because == calls 0.0 and -0.0 equal, so a format that dropped the sign would
// pass unnoticed. expectSame uses this for the ten reals of a picture.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Values whose text form is easy to get wrong.
const double Awkward[] = {
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    2.2250738585072009e-308, // largest subnormal
    -0.0,
    0.0,
    1e308,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::lowest(),
    0.1,
    0.30000000000000004,
    1.2345678901234567e-5,
    -9007199254740993.0,
    123456789012345680000.0,
    21,
};

// The index shifts the list against the fields. The bit-exact round trip below runs i over the
// whole list, so each of the ten reals holds each entry once, and the flags change along with it.
Picture awkwardPicture(std::size_t i) {
    Picture p;
    p.kind = static_cast<int>(i % catalogue::Count);
    Settings& s = p.settings;
    double* reals[] = {&s.xa, &s.xe, &s.ya, &s.ye, &s.xo, &s.yo, &s.a, &s.b, &s.c, &s.d};
    const std::size_t count = sizeof Awkward / sizeof Awkward[0];
    // Ten is the length of the pointer array above. The modulo wraps at the end of the list: for i
    // = 13 the first field, xa, gets the last entry, 21, and xe starts again with the smallest
    // denormal.
    for (std::size_t k = 0; k < 10; ++k)
        *reals[k] = Awkward[(i + k) % count];
    // Both ends of the 32-bit range: odd i takes the smallest value, even i the largest.
    s.n = i % 2 ? std::numeric_limits<std::int32_t>::min() : 2147483647;
    // The three flags run with different periods so that they appear in different mixtures: i = 0
    // sets all of them, 1 none, 2 the axes alone, 3 the density alone, 4 axes and grid.
    p.axes = i % 2 == 0;
    p.grid = i % 4 == 0;
    p.density = i % 3 == 0;
    return p;
}

// The first argument is the picture that was written, the second what came back. The checks are
// EXPECTs, so one run reports every field that differs. Views, points and added orbits are not
// compared here; the tests that use them check them on their own.
void expectSame(const Picture& a, const Picture& b) {
    EXPECT_EQ(a.kind, b.kind);
    const Settings &s = a.settings, &t = b.settings;
    EXPECT_EQ(s.n, t.n);
    // Both arrays must list the fields in the same order, since they are compared by index and a
    // failure names only that index.
    const double as[] = {s.xa, s.xe, s.ya, s.ye, s.xo, s.yo, s.a, s.b, s.c, s.d};
    const double bs[] = {t.xa, t.xe, t.ya, t.ye, t.xo, t.yo, t.a, t.b, t.c, t.d};
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(sameBits(as[k], bs[k])) << k << ": " << as[k] << " became " << bs[k];
    EXPECT_EQ(a.axes, b.axes);
    EXPECT_EQ(a.grid, b.grid);
    EXPECT_EQ(a.density, b.density);
}

TEST(SettingsFile, RoundTripsThroughFilesAndPicturesAreBitExact) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    // One black pixel on white, away from the corner and with different x and y, makes a shifted,
    // mirrored or blank picture unequal to the original.
    image.setPixel(3, 4, 0xFF000000u);
    for (std::size_t i = 0; i < sizeof Awkward / sizeof Awkward[0]; ++i) {
        const Picture p = awkwardPicture(i);
        Picture fromFile, fromPng;
        // The result converts to true when something went wrong, so ASSERT_FALSE means success.
        // Stopping here keeps a failed write from being judged by the file that the previous round
        // left under the same name.
        ASSERT_FALSE(settingsfile::writeSettings(dir.filePath("s.json"), p));
        ASSERT_FALSE(settingsfile::read(dir.filePath("s.json"), fromFile));
        expectSame(p, fromFile);
        ASSERT_FALSE(settingsfile::writePng(dir.filePath("p.png"), image, p));
        ASSERT_FALSE(settingsfile::read(dir.filePath("p.png"), fromPng));
        expectSame(p, fromPng);
        // Embedding the settings must not touch the pixels. The loader may choose another pixel
        // format, so the picture is converted back before the comparison.
        EXPECT_EQ(QImage(dir.filePath("p.png")).convertToFormat(QImage::Format_RGB32), image);
    }
}

TEST(SettingsFile, APictureCarriesSoftwareAndADescription) {
    QTemporaryDir dir;
    Picture p;
    p.kind = 4;
    catalogue::applyPreset(4, p.settings);
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_FALSE(settingsfile::writePng(dir.filePath("p.png"), image, p));
    // Loaded with plain QImage instead of the settings reader: the texts have to be readable as
    // ordinary PNG text entries.
    const QImage back(dir.filePath("p.png"));
    EXPECT_TRUE(back.text("Software").startsWith("Zyrkola"));
    // Only the beginning is pinned down: entry name, iteration count and the x window, as the
    // preset of entry 4 gives them. Changing that preset means changing this text.
    EXPECT_TRUE(back.text("Description")
                    .startsWith("Martin (Organ), n = 900000, window x [-950, "
                                "950]"))
        << back.text("Description").toStdString();
}

TEST(SettingsFile, RealsReadInEveryFormThatIsADouble) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"1e-3", true, 1e-3}, {"-0.25", true, -0.25},   {"1.5E+2", true, 150},
                 {"+2", true, 2},      {"5e-324", true, 5e-324}, {"1e309", false, 0},
                 {"1,5", false, 0},    {"", false, 0},           {"inf", false, 0},
                 {"nan", false, 0},    {"0x10", false, 0},       {"1.5 ", false, 0}};
    // The accepted edge is 5e-324, which reads as the smallest denormal, while 1e309 overflows and
    // is refused instead of becoming infinity.
    for (const auto& c : cases) {
        // 7 is no value of the table, so finding it afterwards proves that a refused text left the
        // variable alone.
        double v = 7;
        EXPECT_EQ(settingsfile::parseRealText(QString::fromLatin1(c.text), v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 7) << c.text;
    }
}

TEST(SettingsFile, ForeignDamagedAndOutOfRangeTextsChangeNothing) {
    using P = settingsfile::Problem;
    // The replacements below look for literal pieces of this preset's text, such as n = 900000 and
    // xa = -4, so they depend on entry 2 keeping these values.
    Picture good;
    good.kind = 2;
    catalogue::applyPreset(2, good.settings);
    const QByteArray valid = settingsfile::toJson(good);
    // Replaces the first occurrence only. The check on the position makes a case fail when its
    // piece no longer appears in the text, rather than testing an unchanged file.
    const auto with = [&](const char* from, const char* to) {
        QByteArray j = valid;
        const int at = j.indexOf(from);
        EXPECT_GE(at, 0) << from;
        return j.replace(at, static_cast<int>(std::strlen(from)), to);
    };
    // Integers are stored as JSON numbers and reals as strings. A missing field or one of the
    // wrong JSON type is Damaged: n as a string, xa as a bare number. The right type with an
    // unusable value is OutOfRange: 2147483648 is one more than a 32-bit integer holds, 1e400 more
    // than a double holds, and catalogue::Count is one past the last entry.
    const struct {
        QByteArray json;
        P::Kind kind;
    } cases[] = {
        {"", P::NotSettings},
        {"[1, 2]", P::NotSettings},
        {"{\"format\": \"something-else\"}", P::NotSettings},
        {valid.left(valid.size() / 2), P::NotSettings},
        {with("\"version\": 1", "\"version\": 2"), P::OutOfRange},
        {with("\"entry\": 2", "\"entry\": " + QByteArray::number(catalogue::Count)), P::OutOfRange},
        {with("\"entryName\": \"Gingerbreadman\"", "\"entryName\": \"Henon\""), P::OutOfRange},
        {with("\"n\": 900000", "\"n\": 2147483648"), P::OutOfRange},
        {with("\"n\": 900000", "\"n\": 1.5"), P::OutOfRange},
        {with("\"n\": 900000", "\"n\": \"900000\""), P::Damaged},
        {with("\"xa\": \"-4\"", "\"xa\": \"1e400\""), P::OutOfRange},
        {with("\"xa\": \"-4\"", "\"xa\": -4"), P::Damaged},
        {with("\"xa\": \"-4\",", ""), P::Damaged},
        {with("\"axes\": false", "\"axes\": 0"), P::Damaged},
        // What goes beyond a plain picture.
        {with("\"axes\": false", "\"axes\": false, \"points\": 0"), P::OutOfRange},
        {with("\"axes\": false", "\"axes\": false, \"orbits\": {}"), P::Damaged},
        {with("\"axes\": false", "\"axes\": false, \"orbits\": [{\"xo\": \"1\"}]"), P::Damaged},
        {with("\"axes\": false", "\"axes\": false, \"orbits\": [{\"xo\": \"1\", \"yo\": \"x\", "
                                 "\"points\": 5}]"),
         P::OutOfRange},
        {with("\"axes\": false", "\"axes\": false, \"colours\": \"rot\""), P::OutOfRange},
        {with("\"axes\": false", "\"axes\": false, \"contrast\": 2"), P::Damaged},
    };
    for (const auto& c : cases) {
        Picture p;
        // 42 marks the target, so a reader that filled in fields before it found the fault would
        // be noticed below.
        p.settings.xa = 42;
        const P problem = settingsfile::fromJson(c.json, p);
        EXPECT_EQ(problem.kind, c.kind) << c.json.toStdString();
        EXPECT_EQ(p.settings.xa, 42);
    }
    Picture p;
    // The counterpart to the cases: the unedited text is accepted, so each refusal above comes
    // from its edit.
    EXPECT_FALSE(settingsfile::fromJson(valid, p));
    EXPECT_EQ(p.settings.n, 900000);
    // A plain picture says nothing of orbits or colours; one that has them keeps them.
    EXPECT_FALSE(valid.contains("orbits") || valid.contains("colours") || valid.contains("points"));
    Picture more = good;
    more.points = 2'000'000;
    // The first orbit starts at a negative zero and the second has the largest 32-bit count, the
    // two values here that a careless conversion would change.
    more.added = {{-0.0, 1.5, 7}, {0.1, 0.2, 2147483647}};
    more.appearance = {density::Scale::Magma, density::Contrast::Highest};
    Picture read;
    EXPECT_FALSE(settingsfile::fromJson(settingsfile::toJson(more), read));
    EXPECT_TRUE(samePicture(read, more));
    // Asked separately because an ordinary comparison of doubles does not tell -0.0 from 0.0.
    EXPECT_TRUE(std::signbit(read.added[0].xo));
    EXPECT_EQ(read.appearance.scale, density::Scale::Magma);
}

// A plane or a diagram that the command line would refuse for the map, a file may not ask for.
TEST(SettingsFile, ViewsTheCommandLineRefusesAreRefused) {
    // Builds the file through Picture itself; toJson writes a view the map does not allow without
    // objecting, so the refusal is left to fromJson.
    const auto withView = [](int kind, std::optional<PlaneView> plane,
                             std::optional<DiagramView> diagram) {
        Picture p;
        p.kind = kind;
        catalogue::applyPreset(kind, p.settings);
        if (plane) p.show(*plane);
        if (diagram) p.show(*diagram);
        return settingsfile::toJson(p);
    };
    // The ranges are plain 0 to 1, so the choice of values is the only thing left to refuse.
    const auto plane = [](Value p, Value q) {
        PlaneView v;
        v.p = p, v.q = q;
        v.pRange = v.qRange = {0, 1};
        return v;
    };
    const auto diagram = [](Value p) {
        DiagramView v;
        v.p = p;
        v.pRange = v.vRange = {0, 1};
        return v;
    };
    // The detail names the single field when one value is at fault, as in plane.q, and the whole
    // view when that map cannot have it at all.
    const struct {
        QByteArray json;
        const char* detail;
    } cases[] = {
        {withView(1, plane(Value::A, Value::C), std::nullopt), "plane.q"},
        {withView(5, plane(Value::Xo, Value::Yo), std::nullopt), "plane"},
        {withView(1, std::nullopt, diagram(Value::Xo)), "diagram.p"},
        {withView(2, std::nullopt, diagram(Value::A)), "diagram"},
    };
    for (const auto& c : cases) {
        Picture p;
        const settingsfile::Problem problem = settingsfile::fromJson(c.json, p);
        EXPECT_EQ(problem.kind, settingsfile::Problem::OutOfRange) << c.detail;
        EXPECT_EQ(problem.detail, QString::fromLatin1(c.detail));
    }
    // Entry 1 takes a plane and a diagram together here, and its diagram runs over A, which entry
    // 2 was refused above. What is allowed thus depends on both the map and the value.
    Picture fine;
    EXPECT_FALSE(
        settingsfile::fromJson(withView(1, plane(Value::A, Value::Xo), diagram(Value::A)), fine));
}

// Every analysis that keeps a view keeps all of it: its default view for a map, and the same with
// a depth of its own, written and read back give the same file.
TEST(SettingsFile, EveryRowsViewComesBackAsItWasWritten) {
    for (const analyses::Row* row : analyses::rows()) {
        // Rows without a key or without a grid have no default view that could be built and
        // written.
        if (!row->key || !row->grid) continue;
        Picture main;
        main.kind = 1;
        catalogue::applyPreset(main.kind, main.settings);
        Picture p = row->grid->defaults(main, QSize(500, 400));
        // Taken before the depth is changed, so that the loop below has the file with the default
        // depth as well as the one with its own.
        const QByteArray plain = settingsfile::toJson(p);
        Depth d;
        d.transient = 17, d.steps = 12345, d.periodTolerance = 3e-7, d.chaosThreshold = -0.25;
        std::visit(
            [&](auto& v) {
                using V = std::decay_t<decltype(v)>;
                // The condition is decided at compile time, so view types without a depth member
                // still compile. They would keep their view unchanged and then fail the check for
                // chaosThreshold below, so a new kind of grid view with a depth has to be added
                // here.
                if constexpr (std::is_same_v<V, PlaneView> || std::is_same_v<V, DiagramView> ||
                              std::is_same_v<V, BasinsView>)
                    v.depth = d;
            },
            p.views.front());
        for (const QByteArray& json : {plain, settingsfile::toJson(p)}) {
            Picture back;
            ASSERT_FALSE(settingsfile::fromJson(json, back)) << row->key;
            EXPECT_TRUE(row->shows(back)) << row->key;
            // Comparing the whole text covers every field that is written, without listing the
            // fields of each view type.
            EXPECT_EQ(settingsfile::toJson(back), json) << row->key;
        }
        EXPECT_TRUE(settingsfile::toJson(p).contains("\"chaosThreshold\": \"-0.25\""));
        // Where the depth is the default, the file says nothing of the two tolerances.
        EXPECT_FALSE(plain.contains("periodTolerance")) << row->key;
    }
}

// The cycles' view, with and without a chosen saddle, comes back as it was written (a length of
// the manifolds that is not positive is refused), and the orbit analysis's.
TEST(SettingsFile, TheCyclesViewComesBackAsItWasWritten) {
    Picture p;
    p.kind = 1;
    catalogue::applyPreset(p.kind, p.settings);
    CyclesView v;
    v.longest = 12;
    v.x = {-1.5, 1.25};
    v.y = {-0.5, 0.5};
    for (const bool saddle : {false, true}) {
        v.saddle = saddle;
        v.sx = 0.631354477089505, v.sy = 0.189406343126851, v.length = 37.5;
        // Showing the view again replaces the one from the previous round: in the second round the
        // view read back has its saddle set.
        p.show(v);
        const QByteArray json = settingsfile::toJson(p);
        Picture back;
        ASSERT_FALSE(settingsfile::fromJson(json, back));
        ASSERT_NE(back.view<CyclesView>(), nullptr);
        EXPECT_EQ(back.view<CyclesView>()->saddle, saddle);
        EXPECT_EQ(settingsfile::toJson(back), json);
    }
    // After the loop the picture still holds the view with the saddle, whose length is the text
    // replaced here. If nothing were replaced, the file would be read and the check of the detail
    // would fail.
    QByteArray bad = settingsfile::toJson(p);
    bad.replace("\"length\": \"37.5\"", "\"length\": \"0\"");
    Picture refused;
    EXPECT_EQ(settingsfile::fromJson(bad, refused).detail, "cycles.length");

    // The orbit analysis's depth alike.
    p.show(OrbitAnalysisView{123, 45678});
    const QByteArray json = settingsfile::toJson(p);
    Picture back;
    ASSERT_FALSE(settingsfile::fromJson(json, back));
    ASSERT_NE(back.view<OrbitAnalysisView>(), nullptr);
    EXPECT_EQ(back.view<OrbitAnalysisView>()->steps, 45678);
    EXPECT_EQ(settingsfile::toJson(back), json);
}

} // namespace

// An own map goes with its picture: its name, formulas and home come back as the same map; a
// file with a bad formula is refused with the formula's message; and no mutation of such a file
// crashes or hangs the reader.
TEST(SettingsFile, OwnMapsTravelWithTheirPictures) {
    using P = settingsfile::Problem;
    ownmaps::Definition d;
    d.name = "Lozi", d.x = "1 + y - a*abs(x)", d.y = "b*x";
    d.home.xa = -1.5, d.home.a = 1.7, d.home.b = 0.5;
    const auto added = ownmaps::add(d);
    // Adding gives either the new map's number or something else, and std::get below would throw
    // on the latter, so the test stops here.
    ASSERT_TRUE(std::holds_alternative<int>(added));
    Picture lozi;
    lozi.kind = std::get<int>(added);
    catalogue::applyPreset(lozi.kind, lozi.settings);
    // Moves the start away from the map's home, so the picture's own settings and the home values
    // differ and must both survive.
    lozi.settings.xo = 0.25;
    const QByteArray json = settingsfile::toJson(lozi);
    Picture read;
    ASSERT_FALSE(settingsfile::fromJson(json, read));
    expectSame(lozi, read);
    EXPECT_EQ(catalogue::entryName(read.kind), std::string("Lozi"));
    EXPECT_EQ(catalogue::row(read.kind).preset.a, 1.7);
    // The uses are those of the formulas: a occurs in x and b in y, and no other parameter does.
    EXPECT_EQ(catalogue::row(read.kind).uses, catalogue::UsesA | catalogue::UsesB);
    // Another name is another map.
    QByteArray renamed = json;
    // Only the name changes. Formulas and home stay the same, yet the reader must give the picture
    // a number of its own.
    renamed.replace("\"Lozi\"", "\"Lozi 2\"");
    ASSERT_FALSE(settingsfile::fromJson(renamed, read));
    EXPECT_NE(read.kind, lozi.kind);
    EXPECT_EQ(catalogue::entryName(read.kind), std::string("Lozi 2"));

    // The first `from` after `after`.
    const auto with = [&](const char* from, const char* to, const char* after = "") {
        QByteArray j = json;
        const int at = j.indexOf(from, j.indexOf(after));
        EXPECT_GE(at, 0) << from;
        return j.replace(at, static_cast<int>(std::strlen(from)), to);
    };
    // Positions in formula messages count from 1: in "1 + y - a*abs(q)" the q is the 15th
    // character. The home case renames the old object to "old" so that the text stays well-formed
    // JSON and only the type of home is wrong.
    const struct {
        QByteArray json;
        P::Kind kind;
        const char* detail;
    } cases[] = {
        {with("1 + y - a*abs(x)", "1 + y - a*abs(q)"), P::BadFormula,
         "Unbekannter Name 'q' an Stelle 15 in x'"},
        {with("\"entry\": -1", "\"entry\": 1"), P::OutOfRange, "entry"},
        {with("\"x\": \"1 + y - a*abs(x)\"", "\"x\": 3"), P::Damaged, "formula.x"},
        {with("\"home\": {", "\"home\": 5, \"old\": {"), P::Damaged, "formula.home"},
        {with("\"a\": \"1.7\"", "\"a\": \"x\"", "\"home\""), P::OutOfRange, "formula.home.a"},
    };
    for (const auto& c : cases) {
        Picture p;
        const P problem = settingsfile::fromJson(c.json, p);
        EXPECT_EQ(problem.kind, c.kind) << c.json.toStdString();
        EXPECT_EQ(problem.detail.toStdString(), c.detail);
    }

    // Mutations of the formulas and of the bytes: each file is read or refused.
    std::mt19937 rng(5);
    // The two characters outside ASCII take several bytes in UTF-8, and single bytes are inserted
    // below, so broken sequences reach the reader too.
    const QByteArray symbols = "xyabcdkn0123456789.,;+-*/^()eπ §sincoatxpqrlfm ";
    int readOk = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray j = json;
        // Within the own map's object (the keys come sorted).
        const int from = j.indexOf("\"formula\""), to = j.indexOf("\"grid\"");
        ASSERT_LT(from, to);
        // The bound is drawn anew before each pass: one change is certain, a second follows with
        // chance 3/4, and four are the most. Each draw also moves the sequence on, so rewriting
        // this loop changes all later rounds.
        for (int m = 0; m < 1 + static_cast<int>(rng() % 4); ++m) {
            // The range stays that of the unchanged text. At most four single-byte changes shift
            // it only slightly, and the rest of the file follows it, so the position stays inside
            // the array.
            const int at = from + static_cast<int>(rng() % static_cast<unsigned>(to - from));
            if (rng() % 3 == 0)
                j.remove(at, 1);
            else
                j.insert(at, symbols[static_cast<int>(rng() % symbols.size())]);
        }
        // Every tenth round also overwrites one byte anywhere in the file with an arbitrary value,
        // which can hit the JSON structure outside the formulas.
        if (round % 10 == 0) j[static_cast<int>(rng() % j.size())] = static_cast<char>(rng());
        Picture p;
        if (!settingsfile::fromJson(j, p)) {
            ++readOk;
            // A mutated file may well be accepted, but the number it yields must then belong to an
            // existing map.
            EXPECT_TRUE(catalogue::isMap(p.kind));
        }
    }
    // If every mutation were refused, the check on accepted files would never have run.
    EXPECT_GT(readOk, 0);
}
