/*
 * Shows one grid analysis in a window of its own, with controls, a picture, a readout and a status
 * line. m_picture is the shared state: controls, zooms, the range dialog and resizes change it,
 * and compute() then starts a fresh computation from it as a job. While the job runs, a timer
 * calls tick(), which draws the new cells into the view's image and reports the end. The main
 * window supplies the settings and takes values back, but only while both windows have the same
 * map. Resizes go through a delayed check, so that the picture is computed anew once the size has
 * settled.
 */
#include "GridWindow.h"

#include "AnalysisWindows.h"
#include "Axes.h"
#include "Catalogue.h"
#include "Faults.h"
#include "Figure.h"
#include "FileDialogs.h"
#include "Files.h"
#include "FlowLayout.h"
#include "HelpWindow.h"
#include "MainWindowLink.h"
#include "Mapping.h"
#include "NumText.h"
#include "PlotView.h"
#include "RangeDialog.h"
#include "Task.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPicture>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

GridWindow::GridWindow(MainWindowLink& main, const WindowRow& row)
    : QWidget(main.window(), Qt::Window), m_main(main), m_row(row), m_analysis(*row.core->grid),
      m_title(QStringLiteral("Zyrkola – ") + m_analysis.title()) {
    setWindowTitle(m_title);
    auto* layout = new QVBoxLayout(this);
    // The controls in rows that wrap where the window is narrow, each with its label.
    auto* bar = new FlowLayout;
    bar->setSpacing(12);
    layout->addLayout(bar);
    // The analysis's own controls, each bound to a part of its view.
    const std::vector<GridAnalysis::Control> controls = m_analysis.controls();
    // The loop index is the control's number for valueOf(), choices() and set(). The widgets go
    // into m_controls in the same order, so an entry left out here would shift the numbers in
    // fillControls().
    for (int i = 0; i < static_cast<int>(controls.size()); ++i) {
        const GridAnalysis::Control& c = controls[static_cast<std::size_t>(i)];
        auto* group = new QWidget(this);
        auto* row = new QHBoxLayout(group);
        row->setContentsMargins(0, 0, 0, 0);
        if (c.type != GridAnalysis::Control::Flag) row->addWidget(new QLabel(c.label, group));
        QWidget* w = nullptr;
        switch (c.type) {
        case GridAnalysis::Control::Choice: {
            auto* box = new QComboBox(this);
            // activated() comes only from the user's choice, not from the setCurrentIndex() in
            // fillControls().
            connect(box, &QComboBox::activated, this,
                    [this, i](int index) { handleFaults([&] { setControl(i, index); }); });
            w = box;
            break;
        }
        case GridAnalysis::Control::Whole: {
            auto* edit = new QLineEdit(this);
            // Room for ten digits however narrow the window is made.
            const int digits = edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000000"));
            edit->setMinimumWidth(digits + 12);
            edit->setMaximumWidth(std::max(80, digits + 12));
            connect(edit, &QLineEdit::editingFinished, this, [this, i, edit] {
                handleFaults([&] {
                    std::int32_t v = 0;
                    // Text that is no 32-bit whole number is dropped: fillControls() puts the
                    // picture's value back into the field.
                    if (numtext::parseInt(edit->text().toStdString(), v))
                        setControl(i, v);
                    else
                        fillControls();
                });
            });
            w = edit;
            break;
        }
        case GridAnalysis::Control::Flag: {
            auto* box = new QCheckBox(c.label, this);
            // toggled() also fires when fillControls() sets the box; setControl() ignores that
            // through m_filling.
            connect(box, &QCheckBox::toggled, this,
                    [this, i](bool on) { handleFaults([&] { setControl(i, on ? 1 : 0); }); });
            w = box;
            break;
        }
        }
        w->setToolTip(c.toolTip);
        row->addWidget(w);
        bar->addWidget(group);
        m_controls.push_back(w);
    }
    // The room of the picture: as large as the user makes the window; the picture at its top
    // left, computed anew for the room once the user has resized it.
    m_room = new Room(this);
    m_view = new PlotView(m_room);
    m_room->setView(m_view);
    m_view->setToolTip(row.viewTip);
    layout->addWidget(m_room, 1);
    // Every resize scales the picture at once and restarts this timer, so roomSettled() runs once,
    // 300 ms after the last resize, and not for each step of dragging the window's edge.
    m_fitTimer.setSingleShot(true);
    m_fitTimer.setInterval(300);
    connect(&m_fitTimer, &QTimer::timeout, this, [this] { handleFaults([&] { roomSettled(); }); });
    connect(m_room, &Room::resized, this, [this] {
        showFitted();
        m_fitTimer.start();
    });
    m_readout = new QLabel(QStringLiteral(" "), this);
    layout->addWidget(m_readout);
    m_status = new QLabel(this);
    layout->addWidget(m_status);

    m_menu = new QMenu(this);
    // Each action belongs to the window as well as to the menu, so its shortcut works while the
    // menu is closed, and an action taken out of the menu again below keeps its key. Everything
    // started this way runs inside handleFaults().
    const auto add = [&](const QString& text, const QKeySequence& key, auto fn) {
        auto* a = new QAction(text, this);
        if (!key.isEmpty()) a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setShortcutVisibleInContextMenu(true);
        addAction(a);
        m_menu->addAction(a);
        connect(a, &QAction::triggered, this, [fn] { handleFaults(fn); });
        return a;
    };
    saveAction =
        add(QStringLiteral("Bild speichern …"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] {
            const QString path = filedialogs::askSave(this, QStringLiteral("Bild speichern"),
                                                      QStringLiteral("PNG-Bilder (*.png);;"
                                                                     "PDF-Dateien (*.pdf);;"
                                                                     "SVG-Dateien (*.svg)"),
                                                      fileName(), QStringLiteral("png"));
            if (!path.isEmpty()) savePicture(path);
        });
    copyAction = add(QStringLiteral("Bild kopieren"),
                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] {
                         if (m_computation)
                             QGuiApplication::clipboard()->setImage(m_computation->image());
                         setStatus(QStringLiteral("In die Zwischenablage kopiert"));
                     });
    exportAction =
        // Ctrl+E and Ctrl+R are the main window's (an own map, going on): here with Shift.
        add(QStringLiteral("Daten exportieren …"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
            [this] {
                if (!complete()) {
                    setStatus(QStringLiteral("Die Daten gibt es, wenn alles berechnet ist."));
                    return;
                }
                const QString path = filedialogs::askSave(this, QStringLiteral("Daten exportieren"),
                                                          QStringLiteral("CSV-Dateien (*.csv);;"
                                                                         "NumPy-Arrays (*.npy)"),
                                                          fileName(), QStringLiteral("csv"));
                if (!path.isEmpty()) exportData(path);
            });
    if (!m_analysis.relatedText().isEmpty()) {
        // Made without add(), as it has no key: it needs the pixel the menu was opened on.
        relatedAction = new QAction(m_analysis.relatedText(), this);
        m_menu->addAction(relatedAction);
        connect(relatedAction, &QAction::triggered, this, [this] {
            if (const std::optional<Picture> p = relatedAt(m_menuPixel)) emit pictureWanted(*p);
        });
    }
    m_menu->addSeparator();
    backAction =
        add(QStringLiteral("Zurück"), QKeySequence(Qt::ALT | Qt::Key_Left), [this] { back(); });
    forwardAction =
        add(QStringLiteral("Vor"), QKeySequence(Qt::ALT | Qt::Key_Right), [this] { forward(); });
    homeAction = add(QStringLiteral("Ausgangsfenster"), QKeySequence(Qt::ALT | Qt::Key_Home),
                     [this] { home(); });
    rangeAction = add(QStringLiteral("Bereich …"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
                      [this] { askRange(); });
    recomputeAction = add(QStringLiteral("Neu rechnen mit dem Hauptfenster"),
                          QKeySequence(Qt::Key_F5), [this] { recomputeWithMain(); });
    m_menu->addSeparator();
    // F10, the key of a menu bar, opens the window's menu; F1 lists its keys and mouse actions.
    menuKeyAction = add(QStringLiteral("Menü des Fensters"), QKeySequence(Qt::Key_F10), [this] {
        m_menu->exec(m_view->mapToGlobal(QRect(QPoint(0, 0), m_view->plotSize()).center()));
    });
    // Only the menu entry goes; the window still holds the action, and so F10 works.
    m_menu->removeAction(menuKeyAction);
    // Ctrl+W closes it, as a document window closes.
    closeAction = add(QStringLiteral("Fenster schließen"), QKeySequence(Qt::CTRL | Qt::Key_W),
                      [this] { close(); });
    m_menu->removeAction(closeAction);
    helpAction = add(QStringLiteral("Tasten und Maus"), QKeySequence(Qt::Key_F1), [this] {
        // The help window is built at the first F1 and kept for the next ones.
        if (!m_help) {
            HelpWindow::Rows rows = {
                {QStringLiteral("Ziehen mit der linken Maustaste"),
                 QStringLiteral("Zoomrahmen; beim Loslassen wird der Ausschnitt berechnet")},
                {QStringLiteral("Rechtsklick auf das Bild"), QStringLiteral("Menü des Fensters")},
                {QStringLiteral("Maus über dem Bild"),
                 QStringLiteral("die Werte des Pixels, unten im Fenster")},
                {QStringLiteral("Esc"),
                 QStringLiteral("bricht die Rechnung ab und verwirft einen Zoomrahmen")},
                {QStringLiteral("Eingabe in einem Feld"), QStringLiteral("rechnet mit dem Wert")},
                {QStringLiteral("Strg+W"), QStringLiteral("schließt das Fenster")},
            };
            rows += m_row.mouseHelp;
            m_help = new HelpWindow(this, m_title + QStringLiteral(" – Tasten und Maus"), rows);
        }
        m_help->show();
        m_help->raise();
        m_help->activateWindow();
    });
    m_menu->removeAction(helpAction);

    // Esc drops a zoom frame, else stops the computation.
    auto* esc = new QAction(this);
    esc->setShortcut(QKeySequence(Qt::Key_Escape));
    esc->setShortcutContext(Qt::WindowShortcut);
    addAction(esc);
    connect(esc, &QAction::triggered, this, [this] {
        if (m_view->dragging())
            m_view->dropFrame();
        else
            stop();
    });
    connect(m_view, &PlotView::escape, this, &GridWindow::stop);
    connect(m_view, &PlotView::framed, this, [this](QRect r) { handleFaults([&] { zoom(r); }); });
    connect(m_view, &PlotView::hovered, this,
            [this](QPoint at) { m_readout->setText(readoutAt(at)); });
    connect(m_view, &PlotView::menuRequested, this, [this](QPoint pixel, QPoint global) {
        // Must be set before exec(), which returns only once the menu has closed: the related
        // action reads m_menuPixel while the menu is still running.
        m_menuPixel = pixel;
        if (relatedAction) relatedAction->setEnabled(relatedAt(pixel).has_value());
        backAction->setEnabled(history().canGoBack());
        forwardAction->setEnabled(history().canGoForward());
        m_menu->exec(global);
    });
    connect(m_view, &PlotView::clicked, this,
            [this](QPoint at) { handleFaults([&] { takeOver(at); }); });
    connect(m_view, &PlotView::followed, this,
            [this](QPoint at) { handleFaults([&] { takeOver(at); }); });
    // A change of the main window's settings moves the mark only; the picture is computed again by
    // F5, not by this.
    connect(&main, &MainWindowLink::settingsChanged, this, &GridWindow::showMark);
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, &GridWindow::tick);
}

GridWindow::~GridWindow() = default;

// Looks the map's history up without adding one: a map that has not been zoomed yet gets a shared
// empty history, which can go neither back nor forward.
const ZoomHistory& GridWindow::history() const {
    static const ZoomHistory none;
    const auto it = m_histories.find(m_picture.kind);
    return it == m_histories.end() ? none : it->second;
}

// The analysis chooses its default view for the main window's picture and the room on the screen.
// In a visible window whose size has settled, that view is then fitted to the room the window has.
void GridWindow::startFromMainWindow() {
    Picture p = m_analysis.defaults(m_main.picture(), roomOnScreen());
    // A window the user has given a size keeps it.
    if (isVisible() && m_roomSettled) m_analysis.fit(p, pictureRoom(m_room->size()));
    showPicture(p);
}

// False, after an error message, where the picture is too large; m_picture and the running
// computation then stay as they were. Otherwise the picture replaces the present one and the
// window may grow once for it, which pictureChanged() does on the way through compute().
bool GridWindow::showPicture(const Picture& p) {
    if (const QString tooLarge = m_analysis.tooLarge(p); !tooLarge.isEmpty()) {
        faults::showError(tooLarge + QLatin1Char('.'));
        return false;
    }
    m_picture = p;
    m_mayGrow = true;
    // A picture larger than the screen has room for is computed at the size that fits, so that
    // the window shows all of it.
    const QSize room = roomOnScreen(), need = m_analysis.pictureSize(p);
    if (need.width() > room.width() || need.height() > room.height()) {
        Picture fitted = p;
        // The smaller size is taken only if the fit succeeds and its result is allowed; otherwise
        // the picture keeps the size asked for and is shown scaled.
        if (m_analysis.fit(fitted, room) && m_analysis.tooLarge(fitted).isEmpty())
            m_picture = fitted;
    }
    fillControls();
    compute();
    return true;
}

// Another map: its own view. The same: the other settings as the main window has them now; the
// axes and ranges stay.
void GridWindow::recomputeWithMain() {
    if (!otherMap().isEmpty()) return startFromMainWindow();
    Picture p = m_main.picture();
    // The views carry the axes and ranges. They must be copied from the old picture before
    // m_picture is overwritten.
    p.views = m_picture.views;
    m_picture = p;
    fitBeforeComputing();
    compute();
}

// Writes the values of m_picture into the widgets. The choices are filled in anew each time
// because they are asked for with the picture and can differ with it. m_filling is set meanwhile,
// as setting a check box emits toggled(), which would otherwise come back as a user's change and
// start a computation.
void GridWindow::fillControls() {
    m_filling = true;
    for (int i = 0; i < static_cast<int>(m_controls.size()); ++i) {
        QWidget* w = m_controls[static_cast<std::size_t>(i)];
        const long long v = m_analysis.valueOf(i, m_picture);
        if (auto* box = qobject_cast<QComboBox*>(w)) {
            box->clear();
            box->addItems(m_analysis.choices(i, m_picture));
            box->setCurrentIndex(static_cast<int>(v));
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setText(QString::number(v));
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            check->setChecked(v != 0);
        }
    }
    m_filling = false;
}

// The analysis applies the value to m_picture and says what follows from it. All controls are then
// filled again, since the value may have been adjusted or other controls may depend on it.
// Recompute starts a new job; Redraw keeps the computed cells and only colours them anew, and
// needs a computation to do so.
void GridWindow::setControl(int control, long long value) {
    if (m_filling) return;
    const GridAnalysis::Effect effect = m_analysis.set(control, m_picture, value);
    fillControls();
    if (effect == GridAnalysis::Effect::Recompute) {
        compute();
    } else if (effect == GridAnalysis::Effect::Redraw && m_computation) {
        m_computation->restyle(m_picture);
        redraw();
    }
}

// Starts the computation of m_picture from the beginning and shows a blank image at once, which
// poll() then fills. The image must be in the view before pictureChanged(), which works out the
// window's size from what the room and the view report. Callers bring m_picture to its final size
// first, as nothing is fitted here.
void GridWindow::compute() {
    m_computation = m_analysis.start(m_picture);
    // Nothing of the picture before stays in the readout.
    m_readout->setText(QStringLiteral(" "));
    const QSize size = m_analysis.pictureSize(m_picture);
    // The image has device pixels, while the sizes of the analysis are logical ones: 600 x 400 at
    // a ratio of 2 gives 1200 x 800. Its memory starts undefined, so it is filled before it is
    // shown.
    QImage image(size * m_view->pixelRatio(), QImage::Format_RGB32);
    image.setDevicePixelRatio(m_view->pixelRatio());
    image.fill(Qt::white);
    m_view->setImage(image, m_analysis.plotSize(m_picture));
    pictureChanged();
    showMark();
    // Taken on this thread and handed to the job, because the floating-point control state belongs
    // to a thread and the worker would not have this one's.
    const pool::FpuControl control = pool::FpuControl::current();
    // The job holds its own copy of the pointer, so it stays with its computation when
    // m_computation is set to the next one.
    startJob([c = m_computation, control](const std::atomic<bool>& cancel) {
        c->compute(0, control, cancel, true);
    });
}

// Brings the title and the image up to date with the computation. Cells are drawn at each call,
// the legend only when more than 500 ms have passed, which is about every 13th tick of 40 ms, and
// again when the job is no longer busy.
void GridWindow::poll() {
    if (!m_computation) return;
    showProgress(m_computation->progress());
    QImage& image = m_view->image();
    m_view->changed(m_computation->drawNew(image, false));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!busy() || now - m_legendAt > 500) {
        m_computation->drawLegend(image, !busy());
        m_view->changed(m_view->rect());
        m_legendAt = now;
    }
}

// Everything again from the cells, as after a change of the colouring.
void GridWindow::redraw() {
    QImage& image = m_view->image();
    m_computation->drawNew(image, true);
    m_computation->drawLegend(image, false);
    m_view->changed(m_view->rect());
}

// Marks the main window's values in the picture. With another map there the values have no place
// here, so the mark goes and the status names both maps instead. Runs after each change of the
// main window's settings and for each new picture.
void GridWindow::showMark() {
    if (!m_analysis.shows(m_picture) || m_picture.kind != m_main.picture().kind) {
        m_view->setMark(PlotView::Mark::None);
        if (m_analysis.shows(m_picture)) setStatus(otherMap());
        return;
    }
    const GridAnalysis::Mark m = m_analysis.markOf(m_picture, m_main.picture().settings);
    m_view->setMark(m.kind == GridAnalysis::Mark::Cross  ? PlotView::Mark::Cross
                    : m.kind == GridAnalysis::Mark::Line ? PlotView::Mark::Line
                                                         : PlotView::Mark::None,
                    m.at, m.orbit);
}

// Sends the values under the pixel to the main window and runs it. Refused with another map there,
// as the values belong to this picture's map.
void GridWindow::takeOver(QPoint pixel) {
    if (const QString other = otherMap(); !other.isEmpty()) return setStatus(other);
    m_main.setValuesAndRun(m_analysis.valuesAt(m_picture, pixel));
}

std::optional<Picture> GridWindow::relatedAt(QPoint pixel) const {
    return m_analysis.relatedAt(m_picture, pixel);
}

QString GridWindow::readoutAt(QPoint pixel) const {
    if (const QString other = otherMap(); !other.isEmpty()) return other;
    return m_computation ? m_computation->readout(pixel) : QString();
}

// The suggested name for saving, without an ending: the map's catalogue name, a space and the
// analysis's title.
QString GridWindow::fileName() const {
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(catalogue::entryName(m_picture.kind)),
                                       m_analysis.title());
}

QString GridWindow::readout() const {
    return m_readout->text();
}

QString GridWindow::status() const {
    return m_status->text();
}

void GridWindow::setStatus(const QString& text) {
    m_status->setText(text);
}

// The timer started here is what draws the results; tick() stops it once the job has finished.
void GridWindow::startJob(std::function<void(const std::atomic<bool>& cancel)> work) {
    m_job.start(std::move(work));
    setStatus(QStringLiteral("Ich rechne …  (Esc bricht ab)"));
    showProgress(0);
    m_timer.start();
}

// A closed window computes nothing: its work is cancelled, and done again when it opens.
void GridWindow::closeEvent(QCloseEvent* e) {
    if (busy()) {
        m_job.cancel();
        m_closedBusy = true;
    }
    QWidget::closeEvent(e);
}

void GridWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, as when a minimised window is restored.
    // Only a show by the program follows a close, so only that one starts the cancelled work
    // again, from the beginning.
    if (m_closedBusy && !e->spontaneous()) {
        m_closedBusy = false;
        handleFaults([this] { compute(); });
    }
}

// Only asks the job to end. The timer goes on until tick() sees the end, draws what was done by
// then and writes "Abgebrochen".
void GridWindow::stop() {
    if (!m_job.running()) return;
    m_job.cancel();
}

void GridWindow::tick() {
    // Read once, before poll(): cells finished up to the end are then still drawn in this last
    // round. Asked afterwards, a job ending in between would stop the timer with its last cells
    // undrawn.
    const bool ended = m_job.finished();
    if (ended) m_timer.stop();
    poll();
    if (ended) {
        // Must follow poll(), which writes the percentage into the title.
        setWindowTitle(m_title);
        const QString failure = QString::fromStdString(m_job.failure());
        setStatus(!failure.isEmpty()  ? failure + QLatin1Char('.')
                  : m_job.cancelled() ? QStringLiteral("Abgebrochen")
                                      : QStringLiteral("Fertig"));
    }
}

void GridWindow::showProgress(double share) {
    // Rounded down, so that 100 % stands for a full share only: 0.999 shows as 99 %.
    setWindowTitle(
        QStringLiteral("%1 – %2 %").arg(m_title).arg(static_cast<int>(std::floor(share * 100))));
}

// The ranges at the frame's edge pixels, in the present picture. Pixel rows count downwards, so
// the bottom row gives the lower end of the vertical range. It reads the ranges of m_picture, and
// so has to run before they are replaced.
PlotWindow GridWindow::framedRanges(QRect pixels) const {
    using U = xmath::Unchecked;
    const PlotWindow w = m_analysis.ranges(m_picture);
    const QSize size = m_view->plotSize();
    const auto x = [&](int px) {
        return static_cast<double>(mapping::worldX<U>(px, w.xa, w.xe, size.width()));
    };
    const auto y = [&](int py) {
        return static_cast<double>(mapping::worldY<U>(py, w.ya, w.ye, size.height()));
    };
    return {x(pixels.left()), x(pixels.right()), y(pixels.bottom()), y(pixels.top())};
}

// Common end of zoom, back, forward, home and the range dialog. It does not touch the history;
// each caller records or exchanges the old ranges before it comes here.
void GridWindow::setRanges(const PlotWindow& w) {
    m_analysis.setRanges(m_picture, w);
    fitBeforeComputing();
    compute();
}

void GridWindow::zoom(QRect pixels) {
    history(m_picture.kind).record(m_analysis.ranges(m_picture));
    setRanges(framedRanges(pixels));
}

// The present ranges are handed to the history in exchange for the earlier ones, so that forward()
// can return to them.
void GridWindow::back() {
    if (history(m_picture.kind).canGoBack())
        setRanges(history(m_picture.kind).back(m_analysis.ranges(m_picture)));
}

void GridWindow::forward() {
    if (history(m_picture.kind).canGoForward())
        setRanges(history(m_picture.kind).forward(m_analysis.ranges(m_picture)));
}

// Recorded like a zoom, so "Zurück" leads from the home window to the ranges left.
void GridWindow::home() {
    history(m_picture.kind).record(m_analysis.ranges(m_picture));
    setRanges(m_analysis.homeRanges(m_picture));
}

// The path decides the format: where figure::kindOf() knows it, a figure with vectors is written,
// otherwise a PNG together with the settings of the picture. Both ways end in saved().
bool GridWindow::savePicture(const QString& path) {
    const std::optional<figure::Kind> kind = figure::kindOf(path);
    if (kind && m_computation) {
        // A figure: the pixels, the axes and the legend as vectors over them.
        QPicture vectors;
        QImage pixels;
        {
            // The recorder lives in a block of its own because a QPainter has to end before its
            // QPicture is complete and can be encoded.
            QPainter recorder(&vectors);
            pixels = m_computation->figure(recorder);
        }
        files::SafeFile file(QFile::encodeName(path));
        file.write(figure::encode(*kind, pixels, vectors));
        settingsfile::Problem problem;
        if (!file.commit()) problem = {settingsfile::Problem::CannotWrite, file.failure()};
        return saved(path, problem);
    }
    const QImage image = m_computation ? m_computation->image() : QImage();
    return saved(path, settingsfile::writePng(QFile::encodeName(path), image, m_picture));
}

bool GridWindow::exportData(const QString& path) {
    // The writer hands over its bytes piece by piece, and only commit() completes the file. The
    // path chooses between NumPy and CSV. Whether everything has been computed is asked by the
    // menu action, not here.
    files::SafeFile out(QFile::encodeName(path));
    if (m_computation)
        m_computation->writeData(commandline::isNpy(QFile::encodeName(path)),
                                 [&](const QByteArray& b) { out.write(b); });
    settingsfile::Problem problem;
    if (!out.commit()) problem = {settingsfile::Problem::CannotWrite, out.failure()};
    return saved(path, problem);
}

// The path is remembered and the status set only after a successful write; otherwise report() has
// the problem and the result is false.
bool GridWindow::saved(const QString& path, const settingsfile::Problem& problem) {
    if (!filedialogs::report(this, path, problem)) return false;
    filedialogs::remember(path);
    setStatus(QStringLiteral("Gespeichert: ") + QFileInfo(path).fileName());
    return true;
}

// Measured on the main window's screen, since this window may not be open yet. An available area
// of 1920 x 1040 leaves 1880 x 890 for the picture.
QSize GridWindow::roomOnScreen() const {
    const QScreen* screen = m_main.window()->screen();
    if (!screen) return {701, 701};
    const QSize free = screen->availableGeometry().size();
    // The bar of controls, the readout and the status, the margins and a window frame.
    return {free.width() - 40, free.height() - 150};
}

void GridWindow::pictureChanged() {
    const QSize whole = m_analysis.pictureSize(m_picture);
    const bool newSize = whole != m_pictureSize;
    m_pictureSize = whole;
    m_room->updateGeometry();
    // Lets the layout take effect now, so that the room's size read below is the present one.
    if (layout()) layout()->activate();
    // A picture of a new size that is shown for itself (opened, from a file, another map's) and
    // larger than the room makes the window larger, within the screen, also while it is hidden
    // (it shows the whole picture when it opens); a picture the window computed for its room
    // after a zoom or a resize leaves the window as the user sized it (and is shown smaller).
    const bool grow = std::exchange(m_mayGrow, false) || !isVisible();
    const QSize room = m_room->size();
    QSize part = partShown(room);
    // An invalid size from partShown() means that the whole picture is shown, legend included.
    if (!part.isValid()) part = whole;
    if (newSize && grow && (room.width() < part.width() || room.height() < part.height())) {
        const QScreen* screen = isVisible() ? this->screen() : m_main.window()->screen();
        const QSize free = screen ? screen->availableGeometry().size() - QSize(8, 32) : sizeHint();
        // A window on the screen grows by what its room lacks; one still to open as its
        // layout asks.
        const QSize grown = isVisible() ? size() + (part - room).expandedTo(QSize(0, 0))
                                        : sizeHint() - m_room->sizeHint() + part;
        // The screen limits the growth, but a visible window never becomes smaller than it is. For
        // a hidden one QSize() is -1 x -1 and so sets no lower limit.
        resize(grown.boundedTo(free).expandedTo(isVisible() ? size() : QSize()));
        keepOnScreen();
    }
    showFitted();
    // The resize just made is the window's own. With the flag cleared, the next roomSettled() only
    // notes the room; otherwise the new picture could at once be computed a second time.
    m_roomSettled = false;
    m_fitTimer.start();
}

bool GridWindow::legendHidden(QSize room) const {
    // The legend needs this much plot beside it to be worth its room.
    constexpr int NarrowPlot = 300;
    const int legend = m_analysis.legendWidth();
    // With a legend 120 wide, a room narrower than axes::BandWidth + 420 hides it. An analysis
    // without a legend hides nothing.
    return legend > 0 && room.width() < axes::BandWidth + legend + NarrowPlot;
}

// The room to fit a picture into. fit() works with the whole picture, so the width of a hidden
// legend is added and the visible plot can fill the room: 350 with a hidden legend of 120 is
// fitted as 470.
QSize GridWindow::pictureRoom(QSize room) const {
    return legendHidden(room) ? room + QSize(m_analysis.legendWidth(), 0) : room;
}

// The plot with its axis bands where the legend is hidden; an invalid size where the picture is
// shown whole.
QSize GridWindow::partShown(QSize room) const {
    if (!legendHidden(room)) return {};
    const QSize plot = m_analysis.plotSize(m_picture);
    return {plot.width() + axes::BandWidth, plot.height() + axes::BandHeight};
}

void GridWindow::showFitted() {
    const QSize room = m_room->size();
    m_view->fitInto(room, partShown(room));
}

// Gives the next computation the size of the user's window. Left out while the window is hidden or
// its size has not settled, as that size is not yet the user's; a failed or too large fit leaves
// the picture's size alone.
void GridWindow::fitBeforeComputing() {
    if (!isVisible() || !m_roomSettled || !m_analysis.shows(m_picture)) return;
    Picture p = m_picture;
    if (m_analysis.fit(p, pictureRoom(m_room->size())) && m_analysis.tooLarge(p).isEmpty())
        m_picture = p;
}

// Goes through roomSettled() with its three early exits disarmed: the settled flag skips the first
// round, the invalid room differs from the real one, and m_fitAnyway also admits a picture that
// gets smaller.
void GridWindow::fitToWindow() {
    m_fitAnyway = true;
    m_roomSettled = true;
    m_settledRoom = QSize();
    m_fitTimer.start();
}

void GridWindow::keepOnScreen() {
    const QScreen* screen = isVisible() ? this->screen() : m_main.window()->screen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint at = frame.topLeft();
    // Moved only as far as needed and never beyond the left edge: on a screen with columns 0 to
    // 1919, a frame 800 wide at 1300 goes to 1119. The vertical direction works the same way.
    if (frame.right() > free.right()) at.setX(std::max(free.left(), free.right() - frame.width()));
    if (frame.bottom() > free.bottom())
        at.setY(std::max(free.top(), free.bottom() - frame.height()));
    if (at != frame.topLeft()) move(at);
}

// The room after the user resized the window: the view anew at the size that fills it where that
// needs more pixels; a smaller room shows the picture smaller.
void GridWindow::roomSettled() {
    if (isVisible()) keepOnScreen();
    const QSize room = m_room->size();
    showFitted();
    if (!m_roomSettled) {
        // The size the window has for the picture just shown: no reason to compute again.
        m_roomSettled = true;
        m_settledRoom = room;
        return;
    }
    if (room == m_settledRoom || !isVisible()) return;
    m_settledRoom = room;
    const bool anyway = std::exchange(m_fitAnyway, false);
    Picture p = m_picture;
    if (!m_analysis.fit(p, pictureRoom(room))) return;
    const QSize now = m_analysis.plotSize(m_picture), fitted = m_analysis.plotSize(p);
    // One larger side is enough: a plot of 600 x 400 that would fit as 700 x 380 is computed
    // again, one that would fit as 500 x 300 is only scaled.
    if (!anyway && fitted.width() <= now.width() && fitted.height() <= now.height()) return;
    if (const QString tooLarge = m_analysis.tooLarge(p); !tooLarge.isEmpty()) {
        // Only a line in the status, unlike the message in showPicture(): the old picture stays
        // and is still shown scaled.
        setStatus(tooLarge);
        return;
    }
    m_picture = p;
    compute();
}

QSize Room::sizeHint() const {
    // The room exists before its view, which is created as its child, so there may be none yet.
    return m_view ? m_view->naturalSize() : QSize();
}

void GridWindow::askRange() {
    const auto [horizontal, vertical] = m_analysis.axisNames(m_picture);
    RangeDialog dialog(this, horizontal, vertical, m_analysis.ranges(m_picture));
    if (dialog.exec() != QDialog::Accepted) return;
    // Recorded only after the dialog is accepted, so that cancelling adds no step to the history.
    history(m_picture.kind).record(m_analysis.ranges(m_picture));
    setRanges(dialog.ranges());
}

// Empty while the main window has the same map; callers use that as their test. Otherwise the text
// for the status or the readout, which names both maps and the key to press.
QString GridWindow::otherMap() const {
    const MapKind now = m_main.picture().kind;
    if (m_picture.kind == now) return {};
    return QStringLiteral("Hier %1, im Hauptfenster %2: F5 rechnet für %2")
        .arg(QString::fromUtf8(catalogue::entryName(m_picture.kind)),
             QString::fromUtf8(catalogue::entryName(now)));
}
