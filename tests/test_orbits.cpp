// Several orbits in one picture, orbits that go on, kept pictures, and density in colour: the
// drawn picture against the one a single run draws, in the core and in the window.
#include "Catalogue.h"
#include "ColourTables.h"
#include "Density.h"
#include "PictureActions.h"
#include "Render.h"
#include "Scene.h"
#include "SettingsFile.h"
#include "UGrafikK.h"
#include "WindowFixture.h"

#include <QAction>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr QSize Size(701, 701);

// A canvas of its own for a scene, as the command line has one.
struct Canvas {
    gfx::Surface surface{Size};
    gfx::Surface* before = UGrafikK::CurrentCanvas;
    Canvas() {
        render::startCanvas(surface);
        render::clearCanvas();
    }
    ~Canvas() { UGrafikK::CurrentCanvas = before; }
    QImage image() const { return surface.image().copy(); }
};

Picture presetPicture(int kind, std::int32_t n, bool density) {
    Picture p;
    p.kind = kind;
    catalogue::applyPreset(kind, p.settings);
    p.settings.n = n;
    p.axes = p.grid = true;
    p.density = density;
    return p;
}

QImage rendered(Picture p) {
    return render::renderPicture(p, Size);
}

int pixelsOf(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

TEST(Orbits, GoingOnGivesThePictureOfOneLongerRun) {
    const struct {
        const char* what;
        int kind;
        std::int32_t n;
    } cases[] = {
        {"Henon", 1, 20000},
        {"Toda: the step depends on its number", 10, 20000},
        {"Lineares System: a fixed point reached", 7, 3000},
        {"Lissajous: a curve", 8, 5000},
        {"Tapete: columns of a grid", 5, 150},
    };
    for (const auto& c : cases)
        for (const bool density : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (density ? ", density" : ", black"));
            Picture p = presetPicture(c.kind, c.n, density);
            Canvas canvas;
            scene::Scene s;
            Settings live = p.settings;
            s.draw(p, live);
            ASSERT_TRUE(s.canGoOn());
            EXPECT_EQ(s.goOn(c.n).outcome, run::Outcome::Done);
            EXPECT_EQ(s.picture().points, 2 * c.n);
            Picture twice = p;
            twice.settings.n = 2 * c.n;
            EXPECT_TRUE(canvas.image() == rendered(twice));
        }
}

TEST(Orbits, AStoppedOrbitGoesOnAsIfItHadNeverStopped) {
    for (const bool density : {false, true}) {
        SCOPED_TRACE(density ? "density" : "black");
        Picture p = presetPicture(1, 400'000'000, density);
        Canvas canvas;
        scene::Scene s;
        Settings live = p.settings;
        EXPECT_EQ(s.draw(p, live, [](double) { return false; }).outcome, run::Outcome::Stopped);
        EXPECT_FALSE(s.complete());
        ASSERT_TRUE(s.canGoOn());
        s.goOn(100000);
        const std::int32_t points = s.picture().points;
        EXPECT_GT(points, 100000);
        EXPECT_LT(points, 400'000'000);
        // The overlay comes with the end of the orbit, as after a run that was not stopped.
        Picture once = p;
        once.settings.n = points;
        EXPECT_TRUE(canvas.image() == rendered(once));
    }
}

TEST(Orbits, AddedOrbitsHaveTheirColoursAndCrossesAndComeBackFromTheirSettings) {
    for (const bool density : {false, true}) {
        SCOPED_TRACE(density ? "density" : "black");
        Picture p = presetPicture(2, 100000, density); // Gingerbreadman
        p.settings.xo = -0.1;                          // the chaotic sea
        Canvas canvas;
        scene::Scene s;
        Settings live = p.settings;
        s.draw(p, live);
        const QImage own = canvas.image();
        ASSERT_TRUE(s.canAdd());
        // Two orbits in the island around the fixed point (1, 1), off the grid lines.
        s.add(1.1, 1.1, 1000);
        s.add(1.2, 1.3, 20000);
        ASSERT_EQ(s.picture().added.size(), 2u);
        const QImage both = canvas.image();
        for (std::size_t i = 0; i < 2; ++i) {
            const QRgb colour = scene::orbitColour(i);
            EXPECT_GT(pixelsOf(both, colour), 2 * scene::CrossArm) << i;
            EXPECT_EQ(pixelsOf(own, colour), 0) << i;
        }
        // The crosses are centred on the starts: (1.1, 1.1) is the pixel (255, 445) of the
        // preset window, 50 pixels to a unit.
        for (int d = -scene::CrossArm; d <= scene::CrossArm; ++d) {
            EXPECT_EQ(both.pixel(255 + d, 445), scene::orbitColour(0)) << d;
            EXPECT_EQ(both.pixel(255, 445 + d), scene::orbitColour(0)) << d;
        }
        // Black or shaded: the picture's own orbit is still there beside them.
        int kept = 0;
        for (int y = 0; y < Size.height(); ++y)
            for (int x = 0; x < Size.width(); ++x)
                kept += own.pixel(x, y) != 0xFFFFFFFFu && both.pixel(x, y) == own.pixel(x, y);
        EXPECT_GT(kept, 10000);

        // The settings bring back the same picture, from the command line as in the window.
        Picture read;
        ASSERT_FALSE(settingsfile::fromJson(settingsfile::toJson(s.picture()), read));
        EXPECT_TRUE(samePicture(read, s.picture()));
        EXPECT_TRUE(rendered(read) == both);

        // The added orbit goes on as a longer one.
        s.goOn(20000);
        Picture longer = p;
        longer.added = {{1.1, 1.1, 1000}, {1.2, 1.3, 40000}};
        EXPECT_TRUE(samePicture(longer, s.picture()));
        EXPECT_TRUE(rendered(longer) == canvas.image());
    }
}

TEST(Orbits, OnlyOrbitMapsTakeAddedOrbits) {
    Canvas canvas;
    for (const int kind : {5, 8}) { // Tapete, Lissajous
        scene::Scene s;
        Picture p = presetPicture(kind, 100, false);
        p.added = {{0.1, 0.1, 100}};
        Settings live = p.settings;
        s.draw(p, live);
        EXPECT_TRUE(s.picture().added.empty());
        EXPECT_FALSE(s.canAdd());
        EXPECT_TRUE(s.canGoOn());
    }
}

TEST(Density, ColourMapsAtTheirEndsAndMiddleAsPublished) {
    // The published tables at entries 0, 128 and 255.
    const struct {
        density::Scale scale;
        const float (*table)[3];
        QRgb first, middle, last;
    } maps[] = {
        {density::Scale::Inferno, colourmaps::InfernoTable, 0xFF000004, 0xFFBC3754, 0xFFFCFFA4},
        {density::Scale::Viridis, colourmaps::ViridisTable, 0xFF440154, 0xFF21918C, 0xFFFDE725},
        {density::Scale::Magma, colourmaps::MagmaTable, 0xFF000004, 0xFFB73779, 0xFFFCFDBF},
    };
    const auto entry = [](const float(*table)[3], int i) {
        return qRgb(qRound(table[i][0] * 255), qRound(table[i][1] * 255),
                    qRound(table[i][2] * 255));
    };
    for (const auto& m : maps) {
        SCOPED_TRACE(density::scaleName(m.scale));
        EXPECT_EQ(entry(m.table, 0), m.first);
        EXPECT_EQ(entry(m.table, 128), m.middle);
        EXPECT_EQ(entry(m.table, 255), m.last);
        // On white: the darkest count the dark end, a single hit the entry Lightest.
        for (const int shade : {0, density::Lightest / 2, density::Lightest})
            EXPECT_EQ(density::colourOf(shade, m.scale), entry(m.table, shade)) << shade;
    }
    // On black the other way round: the darkest count light, a single hit dim but not black.
    EXPECT_EQ(density::colourOf(0, density::Scale::Glow), 0xFFFCFFA4u);
    EXPECT_EQ(density::colourOf(density::Lightest, density::Scale::Glow),
              entry(colourmaps::InfernoTable, density::GlowFaintest));
    EXPECT_EQ(density::colourOf(density::Lightest, density::Scale::Grey), 0xFFD0D0D0u);
}

TEST(Density, HighContrastTakesAPercentileAsTheDarkest) {
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    density::HitCounts hits;
    hits.reset(gfx::rasterOf(image));
    // One hot pixel; of the others, counts 1 to 1000.
    for (int i = 0; i < 1000; ++i)
        hits.set(i % 100, i / 100, static_cast<std::uint32_t>(i + 1));
    hits.set(99, 99, 1'000'000);
    const struct {
        density::Contrast contrast;
        std::uint32_t darkest; // the count shaded darkest: all above it are as dark
    } cases[] = {{density::Contrast::Normal, 1'000'000},
                 {density::Contrast::High, 991},
                 {density::Contrast::Highest, 951}};
    for (const auto& c : cases) {
        SCOPED_TRACE(density::contrastName(c.contrast));
        hits.setAppearance({density::Scale::Grey, c.contrast});
        hits.shade(gfx::rasterOf(image));
        for (const std::uint32_t count : {1u, 10u, 100u, 500u, 990u, 1000u}) {
            const int g = density::shadeOf(std::min(count, c.darkest), c.darkest);
            EXPECT_EQ(
                image.pixel(static_cast<int>(count - 1) % 100, static_cast<int>(count - 1) / 100),
                qRgb(g, g, g))
                << count;
        }
        EXPECT_EQ(image.pixel(99, 99), 0xFF000000u);
    }
}

TEST(Density, ShadingAgainNeedsNoRun) {
    Picture p = presetPicture(10, 300000, true); // Toda
    Canvas canvas;
    scene::Scene s;
    Settings live = p.settings;
    s.draw(p, live);
    s.writeText({false, p.kind, live});
    for (const density::Appearance a :
         {density::Appearance{density::Scale::Viridis, density::Contrast::High},
          density::Appearance{density::Scale::Glow, density::Contrast::Normal},
          density::Appearance{}}) {
        SCOPED_TRACE(density::scaleName(a.scale));
        s.setAppearance(a);
        Picture fresh = p;
        fresh.appearance = a;
        EXPECT_TRUE(canvas.image() == render::renderPicture(fresh, Size, {false, true}));
    }
    EXPECT_TRUE(s.complete()); // the orbit is where it was
}

class OrbitsWindowTest : public WindowTest {
  protected:
    PictureActions& actions() { return form->pictureActions(); }
    QImage shown() { return surface().image().copy(); }
    void key(int k, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(form->windowHandle(), static_cast<Qt::Key>(k), mods);
    }
    void ctrlClick(QPoint p) {
        press(p, Qt::LeftButton, Qt::ControlModifier);
        release(p);
    }
    QImage runOf(std::int32_t n) {
        typeInto(ui().Edit_n, QString::number(n));
        tab();
        ui().ButtonIteriere->click();
        return shown();
    }
};

TEST_F(OrbitsWindowTest, CtrlClickAddsOrbitsThatTheSettingsAndTheZoomKeep) {
    QTemporaryDir dir;
    pick(2);
    ui().CheckBoxKOS->click();
    ui().ButtonIteriere->click();
    const int black = blackPixels();
    ctrlClick({250, 450});
    ctrlClick({260, 435});
    EXPECT_EQ(form->picture().added.size(), 2u);
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    EXPECT_GT(pixelsOf(shown(), scene::orbitColour(1)), 0);
    // The first is the fixed point (1, 1), the second visits 6 pixels around it: a few single
    // pixels each, which get circles over the picture (not in it).
    const std::vector<QPoint>& marks = ui().PaintBox1->marks();
    EXPECT_EQ(marks.size(), 7u);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), QPoint(250, 450)), 1);
    for (const QPoint& at : marks)
        EXPECT_TRUE(shown().pixel(at) == scene::orbitColour(0) ||
                    shown().pixel(at) == scene::orbitColour(1));
    EXPECT_GT(blackPixels(), black / 2); // not cleared
    const QImage both = shown();

    ASSERT_TRUE(actions().saveSettings(dir.filePath("zwei.zyrkola")));
    QTest::mouseClick(ui().ButtonIteriere, Qt::LeftButton); // a run of its own forgets them
    EXPECT_TRUE(form->picture().added.empty());
    EXPECT_EQ(pixelsOf(shown(), scene::orbitColour(0)), 0);
    ASSERT_TRUE(actions().open(dir.filePath("zwei.zyrkola")));
    EXPECT_EQ(form->picture().added.size(), 2u);
    EXPECT_TRUE(shown() == both);

    // A zoom draws them again in the new window.
    drag({200, 400}, {300, 500});
    EXPECT_EQ(form->picture().added.size(), 2u);
    EXPECT_GT(pixelsOf(shown(), scene::orbitColour(0)), 2 * scene::CrossArm);

    // Tapete has no orbit to add.
    pick(5);
    ui().ButtonIteriere->click();
    ctrlClick({100, 100});
    EXPECT_TRUE(form->picture().added.empty());
    EXPECT_FALSE(actions().addOrbitAction->isEnabled());
}

TEST_F(OrbitsWindowTest, TheMenusAddOrbitAddsAtTheClickedPoint) {
    pick(2);
    ui().ButtonIteriere->click();
    QTimer::singleShot(50, [&] {
        actions().addOrbitAction->trigger();
        if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
    });
    actions().showMenu({250, 450});
    ASSERT_EQ(form->picture().added.size(), 1u);
    EXPECT_EQ(form->picture().added[0].xo, 1);
    EXPECT_EQ(form->picture().added[0].yo, 1);
}

TEST_F(OrbitsWindowTest, GoingOnWithCtrlRIsOneLongerRun) {
    pick(1);
    ui().CheckBoxKOS->click();
    const QImage longer = runOf(60000);
    runOf(30000);
    EXPECT_TRUE(actions().goOnAction->isEnabled());
    key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(ui().LabelFertig->text().startsWith("Fertig !     "));
    EXPECT_EQ(form->picture().points, 60000);
    EXPECT_TRUE(shown() == longer);

    // Changed settings are no longer the picture's: nothing goes on.
    typeInto(ui().Edit_a, "1,3");
    tab();
    key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(form->picture().points, 60000);
    EXPECT_TRUE(shown() == longer);
    EXPECT_EQ(ui().LabelFertig->text(),
              "Die Einstellungen sind nicht die des Bildes: bitte neu starten");
}

TEST_F(OrbitsWindowTest, BackShowsTheKeptPictureAtOnce) {
    pick(1);
    ui().CheckBoxKOS->click();
    ui().ButtonIteriere->click();
    ui().ButtonParameter->click();
    const QImage first = shown();
    drag({100, 100}, {400, 300});
    EXPECT_FALSE(shown() == first);
    QStringList during;
    surface().setTextObserver([&](int, int, const QString& t) { during << t; });
    actions().backAction->trigger();
    surface().setTextObserver(nullptr);
    EXPECT_TRUE(during.isEmpty()); // nothing drawn: no tick labels, no texts
    EXPECT_TRUE(shown() == first);
    EXPECT_EQ(ui().LabelFertig->text(), "Fertig !     Bild aus dem Speicher");
    EXPECT_EQ(form->keptPictures().size(), 2u); // the first and the zoomed one
    // Forward comes back the same way; each picture is kept once.
    actions().forwardAction->trigger();
    EXPECT_EQ(ui().LabelFertig->text(), "Fertig !     Bild aus dem Speicher");
    EXPECT_EQ(form->keptPictures().size(), 2u);
}

TEST_F(OrbitsWindowTest, ColoursReshadeAndTheReadoutShowsHits) {
    pick(10);
    actions().scaleActions[static_cast<int>(density::Scale::Inferno)]->trigger();
    EXPECT_TRUE(form->density()); // switched on with its colours
    Picture p = form->picture();
    EXPECT_EQ(p.appearance.scale, density::Scale::Inferno);
    EXPECT_TRUE(shown() == render::renderPicture(p, surface().image().size()));
    actions().contrastActions[static_cast<int>(density::Contrast::Highest)]->trigger();
    EXPECT_EQ(ui().LabelFertig->text().left(9), "Fertig ! "); // no new run said so
    p.appearance.contrast = density::Contrast::Highest;
    EXPECT_TRUE(shown() == render::renderPicture(p, surface().image().size()));

    // The hits of the pixel under the mouse.
    const QImage image = shown();
    QPoint hit(-1, -1);
    for (int y = 0; y < image.height() && hit.x() < 0; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != 0xFFFFFFFFu) {
                hit = {x, y};
                break;
            }
    ASSERT_GE(hit.x(), 0);
    move(hit, {});
    const auto hits = form->scene().hitsAt(hit.x(), hit.y());
    ASSERT_TRUE(hits);
    EXPECT_GT(*hits, 0u);
    EXPECT_TRUE(ui().LabelMauspos->text().endsWith(QStringLiteral("Treffer: %1").arg(*hits)))
        << ui().LabelMauspos->text().toStdString();
}

} // namespace

// A picture kept before "Große Darstellung" was switched on is not shown for it: Zurück draws it
// again with large points.
TEST_F(OrbitsWindowTest, BackInTheLargeViewDoesNotShowTheSpecifiedPictureKept) {
    pick(1);
    ui().ButtonIteriere->click();
    const QImage first = shown().copy();
    drag({100, 100}, {400, 300});
    actions().projectorAction->trigger();
    actions().backAction->trigger();
    EXPECT_NE(ui().LabelFertig->text(), "Fertig !     Bild aus dem Speicher");
    EXPECT_FALSE(shown() == first);
    actions().projectorAction->trigger();
    actions().forwardAction->trigger();
    actions().backAction->trigger();
    EXPECT_TRUE(shown() == first);
}
