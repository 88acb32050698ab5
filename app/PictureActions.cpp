/*
 * Builds the paint area's context menu and the window's shortcuts and carries out their commands.
 * The constructor makes the actions and hangs the menu's entries on the window too, so key and
 * menu entry take the same path; commands that may compute a picture run inside handleFaults. The
 * commands read the shared IterationSettings and change the picture through TForm1, while the zoom
 * history and the last clicked point are kept here. refresh() brings the actions in step and has
 * to follow a change of history, map, scene or appearance. File commands end in report(), and a
 * path is remembered only on success.
 */
#include "PictureActions.h"

#include "SizeChooser.h"
#include "Task.h"

#include "Files.h"

#include "AnalysisActions.h"
#include "AnalysisWindows.h"
#include "Catalogue.h"
#include "ExtMath.h"
#include "FileDialogs.h"
#include "HelpWindow.h"
#include "OwnMapDialog.h"
#include "PaintArea.h"
#include "TForm1.h"
#include "UKosK.h"
#include "ZyrkolaApp.h"
#include "ui_TForm1.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>

namespace {

// The braces follow the order xa, xe, ya, ye used for PlotWindow throughout; two swapped values
// would still compile, since all four are plain numbers.
PlotWindow windowOf(const Settings& s) {
    return {s.xa, s.xe, s.ya, s.ye};
}

} // namespace

const QString SettingsSuffix = QStringLiteral("zyrkola");

// Needs the form's controls to exist already, as setProjector() and refresh() below reach the
// paint area and the chooser. It runs before the canvas is set up, which works because no zoom
// frame is active and no scene is shown yet, so setProjector() draws nothing.
PictureActions::PictureActions(TForm1& form) : QObject(&form), m_form(form) {
    m_menu = new QMenu(&form);
    const auto add = [&](const QString& text, const QKeySequence& key,
                         void (PictureActions::*fn)()) {
        // The form is the parent, so Qt deletes the action together with the window.
        auto* a = new QAction(text, &form);
        if (!key.isEmpty()) a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setShortcutVisibleInContextMenu(true);
        // Hanging the action on the window makes its shortcut work while the menu is closed.
        // RunGuard also looks through the window's actions when it replays a key held back during
        // a run.
        form.addAction(a);
        m_menu->addAction(a);
        // A null fn means that the caller connects the action itself, because the command needs a
        // dialog, an argument or a method of the form.
        if (fn)
            connect(a, &QAction::triggered, this,
                    [this, fn] { handleFaults([&] { (this->*fn)(); }); });
        return a;
    };
    savePictureAction =
        add(QStringLiteral("Bild speichern …"), QKeySequence(Qt::CTRL | Qt::Key_S), nullptr);
    connect(savePictureAction, &QAction::triggered, this, [this] {
        // The size beneath the names: the window's (the picture as shown) or another one, for
        // which the picture is drawn again.
        const QSize shown = m_form.controls().PaintBox1->size();
        SizeChooser sizes(shown);
        const QString path = askFileName(
            QStringLiteral("Bild speichern"), QStringLiteral("png"),
            QStringLiteral("PNG-Bilder (*.png);;PDF-Dateien (*.pdf);;SVG-Dateien (*.svg)"), true,
            &sizes);
        if (path.isEmpty()) return;
        const QSize size = sizes.size(commandline::LargestSide);
        // An empty size must not go on from here, because savePicture() takes an empty size to
        // mean the window's own.
        if (size.isEmpty()) {
            m_form.showStatus(QStringLiteral("Bildgröße: Breite und Höhe von 1 bis %1 Pixeln")
                                  .arg(commandline::LargestSide));
            return;
        }
        handleFaults([&] { savePicture(path, size); });
    });
    copyPictureAction = add(QStringLiteral("Bild kopieren"),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), nullptr);
    connect(copyPictureAction, &QAction::triggered, this, [this] {
        // This is the surface's own image, the same one that savePicture() writes when the size is
        // the window's.
        QGuiApplication::clipboard()->setImage(m_form.controls().PaintBox1->surface().image());
        m_form.showStatus(QStringLiteral("In die Zwischenablage kopiert"));
    });
    m_menu->addSeparator();
    saveSettingsAction = add(QStringLiteral("Einstellungen speichern …"),
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), nullptr);
    connect(saveSettingsAction, &QAction::triggered, this, [this] {
        const QString path =
            askFileName(QStringLiteral("Einstellungen speichern"), SettingsSuffix,
                        QStringLiteral("Zyrkola-Einstellungen (*.zyrkola *.json)"), true);
        if (!path.isEmpty()) saveSettings(path);
    });
    openSettingsAction =
        add(QStringLiteral("Einstellungen öffnen …"), QKeySequence(Qt::CTRL | Qt::Key_O), nullptr);
    connect(openSettingsAction, &QAction::triggered, this, [this] {
        // The empty suffix is never looked at: for opening, askFileName() uses the title and the
        // filter alone.
        const QString path = askFileName(
            QStringLiteral("Einstellungen öffnen"), QString(),
            QStringLiteral(
                "Zyrkola-Einstellungen und Bilder (*.zyrkola *.json *.png);;Alle Dateien (*)"),
            false);
        if (!path.isEmpty()) handleFaults([&] { open(path); });
    });
    ownMapAction = add(QStringLiteral("Eigene Abbildung …"), QKeySequence(Qt::CTRL | Qt::Key_E),
                       &PictureActions::ownMap);
    m_menu->addSeparator();
    backAction =
        add(QStringLiteral("Zurück"), QKeySequence(Qt::ALT | Qt::Key_Left), &PictureActions::back);
    forwardAction =
        add(QStringLiteral("Vor"), QKeySequence(Qt::ALT | Qt::Key_Right), &PictureActions::forward);
    homeAction = add(QStringLiteral("Ausgangsfenster"), QKeySequence(Qt::ALT | Qt::Key_Home),
                     &PictureActions::home);
    m_menu->addSeparator();
    startHereAction =
        add(QStringLiteral("Hier starten"), QKeySequence(), &PictureActions::startHere);
    addOrbitAction =
        add(QStringLiteral("Bahn hinzufügen"), QKeySequence(), &PictureActions::addOrbit);
    goOnAction = add(QStringLiteral("Weiter rechnen"), QKeySequence(Qt::CTRL | Qt::Key_R), nullptr);
    connect(goOnAction, &QAction::triggered, this,
            [this] { handleFaults([&] { m_form.goOn(); }); });
    m_menu->addSeparator();
    densityAction = add(QStringLiteral("Dichte zeigen"),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), nullptr);
    densityAction->setCheckable(true);
    // Connected to triggered, not toggled: refresh() calls setChecked() to follow the form, and
    // that must not start a run.
    connect(densityAction, &QAction::triggered, this, [this](bool on) {
        m_form.setDensity(on);
        handleFaults([&] { m_form.runAgain(); });
    });
    // Large points and texts with a halo for a projector, kept from one start to the next.
    projectorAction = add(QStringLiteral("Große Darstellung"), QKeySequence(), nullptr);
    projectorAction->setCheckable(true);
    // Without a stored value the QVariant is invalid and toBool() gives false, so the first start
    // has the normal view. The box is set before toggled is connected, so the start neither writes
    // the setting back nor emits projectorChanged; that is why setProjector() is called by hand
    // next.
    projectorAction->setChecked(QSettings().value(QStringLiteral("Darstellung/gross")).toBool());
    m_form.setProjector(projectorAction->isChecked());
    connect(projectorAction, &QAction::toggled, this, [this](bool on) {
        // Stored before it is applied, so the choice survives even when redrawing ends in a fault.
        QSettings().setValue(QStringLiteral("Darstellung/gross"), on);
        handleFaults([&] { m_form.setProjector(on); });
        emit projectorChanged(on);
    });
    // The colours and the contrast of the density, each a choice of one.
    coloursMenu = m_menu->addMenu(QStringLiteral("Farbskala"));
    contrastMenu = m_menu->addMenu(QStringLiteral("Kontrast"));
    // Makes one checkable entry of a submenu. Each entry calls the same chooseAppearance(), which
    // finds out from the check marks what was picked.
    const auto choice = [&](QMenu* menu, const QString& text) {
        auto* a = menu->addAction(text);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this,
                [this] { handleFaults([&] { chooseAppearance(); }); });
        return a;
    };
    // A QActionGroup is exclusive by default: checking one action unchecks the others, so
    // refresh() only has to check the right one. The index in the array is the enum's value, which
    // requires the enumerators to run from 0 without gaps.
    auto* scales = new QActionGroup(this);
    for (int i = 0; i < density::ScaleCount; ++i)
        scales->addAction(
            scaleActions[i] =
                choice(coloursMenu, density::germanScaleName(static_cast<density::Scale>(i))));
    auto* contrasts = new QActionGroup(this);
    for (int i = 0; i < density::ContrastCount; ++i)
        contrasts->addAction(
            contrastActions[i] = choice(
                contrastMenu, density::germanContrastName(static_cast<density::Contrast>(i))));

    // F10, the key of a menu bar, which this window has none of, opens the picture's menu
    // whatever control has the focus; F1 lists every key and mouse action.
    menuKeyAction = new QAction(QStringLiteral("Menü des Bildes"), &form);
    menuKeyAction->setShortcut(QKeySequence(Qt::Key_F10));
    menuKeyAction->setShortcutContext(Qt::WindowShortcut);
    form.addAction(menuKeyAction);
    // Opened by key, the menu has no click to go by, so the middle of the picture becomes the
    // clicked point: for an area of 600 by 400 pixels that is (299, 199). "Hier starten" and "Bahn
    // hinzufügen" then start from there.
    connect(menuKeyAction, &QAction::triggered, this,
            [this] { showMenu(m_form.controls().PaintBox1->rect().center()); });
    helpAction = new QAction(QStringLiteral("Tasten und Maus"), &form);
    helpAction->setShortcut(QKeySequence(Qt::Key_F1));
    helpAction->setShortcutContext(Qt::WindowShortcut);
    form.addAction(helpAction);
    connect(helpAction, &QAction::triggered, this, &PictureActions::showHelp);

    // Esc ends a zoom frame drag; it is no entry of the menu.
    auto* cancel = new QAction(&form);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    cancel->setShortcutContext(Qt::WindowShortcut);
    form.addAction(cancel);
    // While a run goes on, RunGuard's event filter takes Esc first to stop the run, so this slot
    // only sees it outside runs.
    connect(cancel, &QAction::triggered, &form,
            [&form] { handleFaults([&] { form.cancelZoomFrame(); }); });

    // The signal carries the window being left and comes before the form changes its settings.
    connect(&form, &TForm1::zoomAccepted, this, [this](const PlotWindow& left) {
        m_history.record(left);
        refresh();
    });
    // Earlier windows belong to the map or picture that was shown before, so stepping back to them
    // would make no sense after a new choice.
    connect(&form, &TForm1::entryChosen, this, [this] {
        m_history.clear();
        refresh();
    });
    // Whether the last orbit can go on changes with every run.
    connect(&form, &TForm1::runFinished, this, &PictureActions::refresh);
    connect(form.controls().PaintBox1, &PaintArea::contextMenuRequested, this,
            &PictureActions::showMenu);
    // Comes last because it indexes scaleActions and contrastActions, which must be filled by
    // then.
    refresh();
}

void PictureActions::refresh() {
    const MapKind kind = m_form.picture().kind;
    backAction->setEnabled(m_history.canGoBack());
    forwardAction->setEnabled(m_history.canGoForward());
    homeAction->setEnabled(catalogue::isMap(kind));
    // A start point can be chosen only for a map whose preset leaves the xo field open for input.
    // The isMap() test comes first so that row() is asked only for a map.
    startHereAction->setEnabled(catalogue::isMap(kind) &&
                                (catalogue::row(kind).preset.enabled & catalogue::InXo) != 0);
    addOrbitAction->setEnabled(catalogue::isOrbit(kind));
    goOnAction->setEnabled(m_form.scene().canGoOn());
    // setChecked() emits toggled but not triggered, so no run or change of appearance follows from
    // here.
    densityAction->setChecked(m_form.density());
    const density::Appearance a = m_form.appearance();
    scaleActions[static_cast<int>(a.scale)]->setChecked(true);
    contrastActions[static_cast<int>(a.contrast)]->setChecked(true);
}

void PictureActions::showMenu(QPoint pos) {
    // A right click during a left drag belongs to the drag.
    if (zoomActive) return;
    // Stored before exec(), which returns only when the menu has closed: startHere() and
    // addOrbit() read the point while it is open. Neither has a shortcut, so from the keyboard
    // they cannot meet an outdated point without the menu.
    m_clickedAt = pos;
    refresh();
    m_menu->exec(m_form.controls().PaintBox1->mapToGlobal(pos));
}

void PictureActions::showHelp() {
    // Built at the first call and then kept as a child of the form; later calls only show it
    // again.
    if (!m_help) {
        HelpWindow::Rows rows = {
            {"Ziehen mit der linken Maustaste", "Zoomrahmen; beim Loslassen wird hineingezoomt"},
            {"Strg + Klick auf das Bild",
             "Bahn von diesem Punkt hinzufügen, in der nächsten Farbe"},
            {"Rechtsklick auf das Bild", "Menü des Bildes"},
            {"Maus über dem Bild",
             "Mausposition in Weltkoordinaten; in der Dichte auch die Treffer des Pixels"},
            {"Esc", "bricht eine Rechnung ab und verwirft einen Zoomrahmen"},
            {"Tab, Umschalt+Tab", "nächstes, voriges Feld; ein Feld gilt, wenn man es verlässt"},
            {"Eingabe auf einer Schaltfläche", "drückt sie"},
        };
        // The analysis windows, which open from here; F1 in each lists its own keys.
        rows += mainWindowHelp();
        m_help = new HelpWindow(&m_form, QStringLiteral("Zyrkola – Tasten und Maus"), rows);
    }
    // show() alone would leave an already open window behind others, hence raise() and
    // activateWindow().
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

// The dialog is made and placed once, so a position the user gives it later is kept. Each call
// fills it with the own map shown, if there is one, and brings it to the front.
void PictureActions::ownMap() {
    if (!m_ownMap) {
        m_ownMap = new OwnMapDialog(&m_form);
        connect(m_ownMap, &OwnMapDialog::applied, this,
                [this](MapKind kind) { handleFaults([&] { m_form.showOwnMap(kind); }); });
        // Beside the window, where it leaves the picture in view, as far as the screen allows.
        m_ownMap->adjustSize();
        // adjustSize() has to come first, because the limits below use the dialog's width and
        // height.
        QPoint at = m_form.frameGeometry().topRight() + QPoint(8, 0);
        if (const QScreen* screen = m_form.screen()) {
            const QRect free = screen->availableGeometry();
            // On a screen from 0 to 1919 a dialog 400 wide that would start at 1600 is moved to
            // 1919 - 400 = 1519. If it is wider than the screen, the outer max wins and its left
            // edge stays visible.
            at.setX(std::max(free.left(), std::min(at.x(), free.right() - m_ownMap->width())));
            at.setY(std::max(free.top(), std::min(at.y(), free.bottom() - m_ownMap->height())));
        }
        m_ownMap->move(at);
    }
    // The map shown, as it is now, to change it.
    if (const ownmaps::OwnMap* own = ownmaps::find(m_form.kind())) {
        // A copy, so filling in the present values leaves the stored definition alone.
        ownmaps::Definition d = own->definition;
        // The home values become those in use now, including a zoomed window and changed
        // parameters, not the ones the map was defined with.
        d.home = catalogue::presetOf(IterationSettings);
        m_ownMap->show(d);
    }
    // The qualified name reaches QDialog's show() past the dialog's own show() that takes a
    // definition.
    m_ownMap->QDialog::show();
    m_ownMap->raise();
    m_ownMap->activateWindow();
}

// The history gets the window being left, so that forward() can return to it, and hands out the
// one to show. showWindow() does not emit zoomAccepted, so a step back is not recorded as a new
// zoom.
void PictureActions::back() {
    // Asked again here because the action's enabled state is only as fresh as the last refresh().
    if (!m_history.canGoBack()) return;
    m_form.showWindow(m_history.back(windowOf(IterationSettings)));
    refresh();
}

void PictureActions::forward() {
    if (!m_history.canGoForward()) return;
    m_form.showWindow(m_history.forward(windowOf(IterationSettings)));
    refresh();
}

// Returns to the preset's window only; the parameters and the start point stay as they are, unlike
// when the map is chosen anew.
void PictureActions::home() {
    const MapKind kind = m_form.picture().kind;
    if (!catalogue::isMap(kind)) return;
    const catalogue::Preset& p = catalogue::row(kind).preset;
    // Recorded before showWindow() overwrites the settings. With refresh() ahead of the run,
    // "Zurück" is already available should the run end in a fault.
    m_history.record(windowOf(IterationSettings));
    refresh();
    m_form.showWindow({p.xa, p.xe, p.ya, p.ye});
}

// Converts the clicked pixel with the window in IterationSettings, not with the one the picture
// was drawn for.
void PictureActions::startHere() {
    const Settings& s = IterationSettings;
    using E = xmath::Ext<xmath::Checked>;
    const double x = xmath::toDouble(E(UKosK::WorldX(m_clickedAt.x(), s.xa, s.xe)));
    const double y = xmath::toDouble(E(UKosK::WorldY(m_clickedAt.y(), s.ya, s.ye)));
    m_form.startFrom(x, y);
}

void PictureActions::addOrbit() {
    m_form.addOrbitAt(m_clickedAt.x(), m_clickedAt.y());
    refresh();
}

// Reads both groups although only one entry was clicked, since the form takes scale and contrast
// together. The refresh() afterwards matters because setAppearance() may also switch the density
// on.
void PictureActions::chooseAppearance() {
    density::Appearance a;
    for (int i = 0; i < density::ScaleCount; ++i)
        if (scaleActions[i]->isChecked()) a.scale = static_cast<density::Scale>(i);
    for (int i = 0; i < density::ContrastCount; ++i)
        if (contrastActions[i]->isChecked()) a.contrast = static_cast<density::Contrast>(i);
    m_form.setAppearance(a);
    refresh();
}

QString PictureActions::askFileName(const QString& title, const QString& suffix,
                                    const QString& filter, bool forSaving, QWidget* extra) {
    if (!forSaving) return filedialogs::askOpen(&m_form, title, filter);
    // The map's name is suggested as file name; an entry without a name falls back to the
    // program's.
    const QString name = QString::fromUtf8(catalogue::entryName(m_form.picture().kind));
    return filedialogs::askSave(&m_form, title, filter,
                                name.isEmpty() ? QStringLiteral("Zyrkola") : name, suffix, extra);
}

void PictureActions::report(const QString& path, const settingsfile::Problem& problem) {
    filedialogs::report(&m_form, path, problem);
}

// The path decides the format, the size decides whether the surface is copied or the picture drawn
// again. A path for which figure::kindOf() gives no kind is written as PNG, whatever its suffix.
bool PictureActions::savePicture(const QString& path, QSize size) {
    const QSize shown = m_form.controls().PaintBox1->size();
    if (size.isEmpty()) size = shown;
    if (const std::optional<figure::Kind> kind = figure::kindOf(path)) {
        // A figure: the picture drawn again at that size, its axes and texts as vectors.
        files::SafeFile file(QFile::encodeName(path));
        file.write(m_form.shownPictureAsFigure(*kind, size));
        settingsfile::Problem problem;
        // An empty failure means success; problem then stays default-constructed, which saved()
        // takes as no problem.
        if (const files::Failure f = files::commitAll({&file}); !f.isEmpty())
            problem = {settingsfile::Problem::CannotWrite, f};
        return saved(path, problem);
    }
    // The picture exactly as shown, or drawn again at another size.
    const QImage image = size == shown ? m_form.controls().PaintBox1->surface().image()
                                       : m_form.shownPictureAt(size);
    const auto problem = settingsfile::writePng(QFile::encodeName(path), image, m_form.picture());
    return saved(path, problem);
}

// The open analysis views are added to a copy of the picture; open() brings them back through
// showOpened().
bool PictureActions::saveSettings(const QString& path) {
    Picture p = m_form.picture();
    m_form.analysisActions().addOpenViews(p);
    return saved(path, settingsfile::writeSettings(QFile::encodeName(path), p));
}

// The common end of both save commands. report() is called on success too, so
// filedialogs::report() has to cope with an empty problem.
bool PictureActions::saved(const QString& path, const settingsfile::Problem& problem) {
    report(path, problem);
    if (problem) return false;
    filedialogs::remember(path);
    m_form.showStatus(QStringLiteral("Gespeichert: ") + QFileInfo(path).fileName());
    return true;
}

bool PictureActions::open(const QString& path) {
    return open(QFile::encodeName(path));
}

// The file is read under the bytes as they came, so a name that does not survive decoding can
// still be found; the decoded path serves messages and remember().
bool PictureActions::open(const QByteArray& native) {
    const QString path = QFile::decodeName(native);
    Picture p;
    // Reads into a local Picture, so a file that cannot be read leaves the shown picture and the
    // fields untouched.
    const auto problem = settingsfile::read(native, p);
    report(path, problem);
    if (problem) return false;
    filedialogs::remember(path);
    // The picture comes first, so that the analysis views open on settings that are already in
    // force.
    m_form.showPicture(p);
    m_form.analysisActions().showOpened(p);
    return true;
}
