/*
 * Drives a background computation and turns the user's gestures into new axis ranges. A subclass
 * starts its work through startJob(); tick() then runs every 40 ms on the GUI thread, lets poll()
 * show what is there and writes the outcome to the status line once the job has ended. Zoom, range
 * dialog and home record the ranges being left in m_history before setRanges() replaces them.
 * Resizing takes its own path: m_fitTimer waits until the room stops changing, then roomSettled()
 * decides whether fitTo() has to compute for the new size.
 */
#include "AnalysisWindow.h"

#include <QResizeEvent>
#include <QScreen>

#include "HelpWindow.h"
#include "RangeDialog.h"
#include "Task.h"

#include "Catalogue.h"

#include "FileDialogs.h"
#include "Files.h"
#include "MainWindowLink.h"
#include "Mapping.h"
#include "NumText.h"
#include "PlotView.h"
#include "ZyrkolaApp.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

AnalysisWindow::AnalysisWindow(MainWindowLink& main, const QString& title)
    : QWidget(main.window(), Qt::Window), m_main(main), m_title(title) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    m_controls = new QHBoxLayout;
    layout->addLayout(m_controls);
    // The room of the picture: as large as the user makes the window; the picture at its top
    // left, computed anew for the room once the user has resized it.
    m_room = new Room(this);
    m_view = new PlotView(m_room);
    m_room->setView(m_view);
    layout->addWidget(m_room, 1);
    // Each resize starts the single-shot timer again, so dragging the window's edge leads to one
    // call of roomSettled(), 300 ms after the last change, and not to a computation per step.
    m_fitTimer.setSingleShot(true);
    m_fitTimer.setInterval(300);
    connect(&m_fitTimer, &QTimer::timeout, this, [this] { handleFaults([&] { roomSettled(); }); });
    connect(m_room, &Room::resized, this, [this] { m_fitTimer.start(); });
    m_readout = new QLabel(QStringLiteral(" "), this);
    layout->addWidget(m_readout);
    m_status = new QLabel(this);
    layout->addWidget(m_status);

    m_menu = new QMenu(this);
    // Each action is added to the window as well as to the menu: the window makes its shortcut
    // work while the menu is closed. The function runs inside handleFaults, so a fault in it ends
    // in the error box.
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
                                                      QStringLiteral("PNG-Bilder (*.png)"),
                                                      fileName(), QStringLiteral("png"));
            if (!path.isEmpty()) savePicture(path);
        });
    copyAction = add(QStringLiteral("Bild kopieren"),
                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] {
                         QGuiApplication::clipboard()->setImage(savedImage());
                         setStatus(QStringLiteral("In die Zwischenablage kopiert"));
                     });
    exportAction =
        add(QStringLiteral("Daten exportieren …"), QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
            // Checked before the dialog opens, so that the user is not asked for a name when there
            // is nothing whole to write.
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
    m_menu->addSeparator();
    backAction =
        add(QStringLiteral("Zurück"), QKeySequence(Qt::ALT | Qt::Key_Left), [this] { back(); });
    forwardAction =
        add(QStringLiteral("Vor"), QKeySequence(Qt::ALT | Qt::Key_Right), [this] { forward(); });
    homeAction = add(QStringLiteral("Ausgangsfenster"), QKeySequence(Qt::ALT | Qt::Key_Home),
                     [this] { home(); });
    rangeAction = add(QStringLiteral("Bereich …"), QKeySequence(Qt::CTRL | Qt::Key_R),
                      [this] { askRange(); });
    recomputeAction = add(QStringLiteral("Neu rechnen mit dem Hauptfenster"),
                          QKeySequence(Qt::Key_F5), [this] { recomputeWithMain(); });
    m_menu->addSeparator();
    // F10, the key of a menu bar, opens the window's menu; F1 lists its keys and mouse actions.
    menuKeyAction = add(QStringLiteral("Menü des Fensters"), QKeySequence(Qt::Key_F10), [this] {
        m_menu->exec(m_view->mapToGlobal(QRect(QPoint(0, 0), m_view->plotSize()).center()));
    });
    // Taken out of the menu again, since an entry that opens the menu is of no use in it. The
    // shortcut goes on working because the action still belongs to the window.
    m_menu->removeAction(menuKeyAction);
    helpAction = add(QStringLiteral("Tasten und Maus"), QKeySequence(Qt::Key_F1), [this] {
        // Built at the first F1 and kept, so later calls bring the same window to the front. The
        // subclass's rows come after the common ones; ownMouseHelp() is virtual and can be called
        // here because construction is long over.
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
            };
            rows += ownMouseHelp();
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
    connect(m_view, &PlotView::escape, this, &AnalysisWindow::stop);
    connect(m_view, &PlotView::framed, this, [this](QRect r) { handleFaults([&] { zoom(r); }); });
    connect(m_view, &PlotView::hovered, this,
            [this](QPoint at) { m_readout->setText(readoutAt(at)); });
    // menuAt() runs before the menu opens, so that a subclass can note the pixel and enable its
    // own entries for it. The history entries are brought up to date here too.
    connect(m_view, &PlotView::menuRequested, this, [this](QPoint pixel, QPoint global) {
        menuAt(pixel);
        backAction->setEnabled(m_history.canGoBack());
        forwardAction->setEnabled(m_history.canGoForward());
        m_menu->exec(global);
    });
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, &AnalysisWindow::tick);
}

AnalysisWindow::~AnalysisWindow() = default;

QString AnalysisWindow::readout() const {
    return m_readout->text();
}

QString AnalysisWindow::status() const {
    return m_status->text();
}

void AnalysisWindow::setStatus(const QString& text) {
    m_status->setText(text);
}

// Puts the window into its computing state: status text, 0 % in the title, and the timer that will
// notice the end. Without the timer neither poll() nor the final status would come.
void AnalysisWindow::startJob(std::function<void(const std::atomic<bool>& cancel)> work) {
    m_job.start(std::move(work));
    setStatus(QStringLiteral("Ich rechne …  (Esc bricht ab)"));
    showProgress(0);
    m_timer.start();
}

// A closed window computes nothing: its work is cancelled, and done again when it opens.
void AnalysisWindow::closeEvent(QCloseEvent* e) {
    // The flag is set just for a job that was running; a window closed after its work had ended
    // keeps its picture and does not compute when it opens again.
    if (busy()) {
        m_job.cancel();
        m_closedBusy = true;
    }
    QWidget::closeEvent(e);
}

void AnalysisWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored; they are no reopening and must not start the work again.
    if (m_closedBusy && !e->spontaneous()) {
        m_closedBusy = false;
        handleFaults([this] { recompute(); });
    }
}

// Asks the job to end and returns at once. The timer keeps running: tick() sees the end later,
// polls a last time and writes "Abgebrochen".
void AnalysisWindow::stop() {
    if (!m_job.running()) return;
    m_job.cancel();
}

// The end is read before poll(). Read after it, a job that ended in between would stop the timer
// with its last results still undrawn; this way the final poll() comes after all the work. The
// title loses its percentage only then, because poll() may have set it again.
void AnalysisWindow::tick() {
    const bool ended = m_job.finished();
    if (ended) m_timer.stop();
    poll();
    if (ended) {
        setWindowTitle(m_title);
        const QString failure = QString::fromStdString(m_job.failure());
        // A failure goes before a cancellation: a job that both failed and was cancelled shows the
        // reason for the failure.
        setStatus(!failure.isEmpty()  ? failure + QLatin1Char('.')
                  : m_job.cancelled() ? QStringLiteral("Abgebrochen")
                                      : QStringLiteral("Fertig"));
    }
}

// Rounded down, so that 0.999 shows 99 % and 100 % appears only when the whole share is done.
void AnalysisWindow::showProgress(double share) {
    setWindowTitle(
        QStringLiteral("%1 – %2 %").arg(m_title).arg(static_cast<int>(std::floor(share * 100))));
}

// Turns a frame of pixels into ranges in the order xa, xe, ya, ye. Rows count downwards while
// values grow upwards, hence the bottom row gives ya and the top row ye. QRect's right() and
// bottom() are the last pixels inside: a frame from column 10 with a width of 100 ends at column
// 109.
PlotWindow AnalysisWindow::framedRanges(QRect pixels) const {
    using U = xmath::Unchecked;
    const PlotWindow w = ranges();
    const QSize size = m_view->plotSize();
    const auto x = [&](int px) {
        return static_cast<double>(mapping::worldX<U>(px, w.xa, w.xe, size.width()));
    };
    const auto y = [&](int py) {
        return static_cast<double>(mapping::worldY<U>(py, w.ya, w.ye, size.height()));
    };
    return {x(pixels.left()), x(pixels.right()), y(pixels.bottom()), y(pixels.top())};
}

// The old ranges are recorded first; after setRanges() ranges() would already return the new ones,
// and Zurück would lead nowhere.
void AnalysisWindow::zoom(QRect pixels) {
    m_history.record(ranges());
    setRanges(framedRanges(pixels));
}

// The ranges being left are handed over in exchange for the earlier ones, so that Vor can return
// to them.
void AnalysisWindow::back() {
    if (m_history.canGoBack()) setRanges(m_history.back(ranges()));
}

void AnalysisWindow::forward() {
    if (m_history.canGoForward()) setRanges(m_history.forward(ranges()));
}

// Going home counts as a zoom of its own: Zurück leads back to the section shown before.
void AnalysisWindow::home() {
    m_history.record(ranges());
    setRanges(homeRanges());
}

// The folder and the status change only after report() has found no problem, so a failed save
// leaves the start folder of the next dialog alone.
bool AnalysisWindow::savePicture(const QString& path) {
    const auto problem = settingsfile::writePng(QFile::encodeName(path), savedImage(), picture());
    if (!filedialogs::report(this, path, problem)) return false;
    filedialogs::remember(path);
    setStatus(QStringLiteral("Gespeichert: ") + QFileInfo(path).fileName());
    return true;
}

// The format follows from the path and not from the filter chosen in the dialog. Errors while
// writing are not looked at one by one; commit() tells at the end whether the file is complete,
// and its failure becomes a CannotWrite problem.
bool AnalysisWindow::exportData(const QString& path) {
    files::SafeFile out(QFile::encodeName(path));
    writeData(out, commandline::isNpy(QFile::encodeName(path)));
    settingsfile::Problem problem;
    if (!out.commit()) problem = {settingsfile::Problem::CannotWrite, out.failure()};
    if (!filedialogs::report(this, path, problem)) return false;
    filedialogs::remember(path);
    setStatus(QStringLiteral("Gespeichert: ") + QFileInfo(path).fileName());
    return true;
}

// Text that is no number, a T below 0 or a K below 1 falls back to the value before. The sum is
// formed in 64 bits, since it could overflow in 32: T = 2147483647 with K = 1 gives 2147483648,
// one too many, and T becomes 0 while K stays. The fields are rewritten even when nothing changed,
// which removes a rejected entry from view.
bool AnalysisWindow::takeDepth(QLineEdit* transient, QLineEdit* steps, std::int32_t& t,
                               std::int32_t& k) {
    std::int32_t nt = t, nk = k;
    if (!numtext::parseInt(transient->text().toStdString(), nt) || nt < 0) nt = t;
    if (!numtext::parseInt(steps->text().toStdString(), nk) || nk < 1) nk = k;
    if (static_cast<std::int64_t>(nt) + nk > 2147483647) nt = 0;
    const bool changed = nt != t || nk != k;
    t = nt;
    k = nk;
    transient->setText(QString::number(t));
    steps->setText(QString::number(k));
    return changed;
}

// An available area of 1920 x 1080 leaves 1880 x 930 for the picture with its bands; with no
// screen known, 701 x 701 is assumed.
QSize AnalysisWindow::roomOnScreen() const {
    const QScreen* screen = m_main.window()->screen();
    if (!screen) return {701, 701};
    const QSize free = screen->availableGeometry().size();
    // The bar of controls, the readout and the status, the margins and a window frame.
    return {free.width() - 40, free.height() - 150};
}

// To be called after the view has its new image: the room's size hint is the view's size, and the
// layout has to ask for it again. Clearing m_roomSettled makes the next roomSettled() take the
// window's new size as given.
void AnalysisWindow::pictureChanged() {
    m_room->updateGeometry();
    // A picture larger than the room makes the window larger, within the screen.
    if (isVisible() && (m_room->width() < m_view->width() || m_room->height() < m_view->height())) {
        const QScreen* screen = this->screen();
        const QSize free = screen ? screen->availableGeometry().size() - QSize(8, 32) : sizeHint();
        // The screen limits the wanted size, and the present size is the lower bound, so the
        // window grows and does not shrink. With a hint of 900 x 1200, 1912 x 1048 free and a
        // window of 800 x 700 the result is 900 x 1048.
        resize(sizeHint().boundedTo(free).expandedTo(size()));
    }
    m_roomSettled = false;
    m_fitTimer.start();
}

// Runs when the room has been still for 300 ms. The first run after a new picture just notes the
// size; otherwise the window's own growth in pictureChanged() would count as a resize by the user,
// and each picture would call for the next.
void AnalysisWindow::roomSettled() {
    const QSize room = m_room->size();
    if (!m_roomSettled) {
        // The size the window has for the picture just shown: no reason to compute again.
        m_roomSettled = true;
        m_settledRoom = room;
        return;
    }
    // An edge dragged out and back again ends at the old size and costs nothing. A hidden window
    // does not compute, and the noted size stays, so the difference is not lost.
    if (room == m_settledRoom || !isVisible()) return;
    m_settledRoom = room;
    fitTo(room);
}

// A cancelled dialog leaves the history as it was, because the ranges are recorded only after it
// was accepted.
void AnalysisWindow::askRange() {
    const auto [horizontal, vertical] = axisNames();
    RangeDialog dialog(this, horizontal, vertical, ranges());
    if (dialog.exec() != QDialog::Accepted) return;
    m_history.record(ranges());
    setRanges(dialog.ranges());
}

HelpWindow::Rows AnalysisWindow::mouseHelp() {
    return {
        {QStringLiteral("Parameterebene: Klick"),
         QStringLiteral("die beiden Werte des Pixels ins Hauptfenster, das rechnet")},
        {QStringLiteral("Parameterebene: Strg + Ziehen"),
         QStringLiteral("das Hauptfenster folgt der Maus")},
        {QStringLiteral("Bifurkationsdiagramm: Klick"),
         QStringLiteral("der Wert der Spalte ins Hauptfenster, das rechnet")},
        {QStringLiteral("Analysefenster: Ziehen, Strg+R"),
         QStringLiteral("Zoomrahmen; Bereich eintippen")},
        {QStringLiteral("Analysefenster: F5, F1, F10"),
         QStringLiteral("neu rechnen mit dem Hauptfenster; ihre Tasten und Maus; ihr Menü")},
    };
}

// Empty means that both maps agree, and callers test for just that. The second name fills both
// places marked %2: the map the main window has now and the one F5 would compute.
QString AnalysisWindow::otherMap(MapKind shownKind) const {
    const MapKind now = m_main.picture().kind;
    if (shownKind == now) return {};
    return QStringLiteral("Hier %1, im Hauptfenster %2: F5 rechnet für %2")
        .arg(QString::fromUtf8(catalogue::entryName(shownKind)),
             QString::fromUtf8(catalogue::entryName(now)));
}
