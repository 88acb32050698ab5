/*
 * Puts the analyses into the picture's menu and opens one window for each, made at its first use
 * and kept for later ones. A triggered entry goes through open, which asks whether the analysis
 * refuses the main window's map, finds or makes the window, and hands it to present to be placed
 * and shown. m_windows holds these windows by analysis row, and the regulator stands apart in
 * m_regulator. showOpened and addOpenViews are a pair: one opens windows from the views in a
 * picture, the other writes the views of visible windows into it. A window must be in m_windows
 * before present runs, because its stored place is looked up there.
 */
#include "AnalysisActions.h"

#include "Analysis.h"
#include "AnalysisWindows.h"
#include "CyclesWindow.h"
#include "Faults.h"
#include "GridWindow.h"
#include "MainWindowLink.h"
#include "OrbitAnalysisWindow.h"
#include "PictureActions.h"
#include "RegulatorWindow.h"
#include "TForm1.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>

#include <algorithm>

AnalysisActions::AnalysisActions(TForm1& form) : QObject(&form), m_form(form) {
    QMenu& menu = form.pictureActions().menu();
    menu.addSeparator();
    // The click handlers keep a reference to their row, so the rows must stay at their address as
    // long as the entries exist.
    for (const WindowRow& row : windowRows()) {
        auto* a = new QAction(row.menuText, &form);
        a->setShortcut(row.key);
        // A window shortcut works only while a window that holds the action is active; this is why
        // present adds the actions to the analysis windows too.
        a->setShortcutContext(Qt::WindowShortcut);
        a->setShortcutVisibleInContextMenu(true);
        form.addAction(a);
        menu.addAction(a);
        connect(a, &QAction::triggered, this, [this, &row] { handleFaults([&] { open(row); }); });
        m_actions[row.core] = a;
    }
    regulatorAction = new QAction(QStringLiteral("Regler …"), &form);
    regulatorAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    regulatorAction->setShortcutContext(Qt::WindowShortcut);
    regulatorAction->setShortcutVisibleInContextMenu(true);
    form.addAction(regulatorAction);
    menu.addAction(regulatorAction);
    connect(regulatorAction, &QAction::triggered, this, [this] {
        handleFaults([&] {
            // The regulator is not in m_windows, so placeKey finds no key for it: its place is not
            // stored, and its first opening puts it beside the main window.
            const bool fresh = !m_regulator;
            if (fresh) m_regulator = new RegulatorWindow(m_form.link());
            present(m_regulator, fresh);
            m_regulator->followMain();
        });
    });
    // "Große Darstellung": the analysis windows' texts larger.
    connect(&form.pictureActions(), &PictureActions::projectorChanged, this, [this] {
        for (const auto& [row, window] : m_windows)
            applyFont(window);
        if (m_regulator) applyFont(m_regulator);
    });
    arrangeAction = new QAction(QStringLiteral("Fenster anordnen"), &form);
    arrangeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    arrangeAction->setShortcutContext(Qt::WindowShortcut);
    arrangeAction->setShortcutVisibleInContextMenu(true);
    form.addAction(arrangeAction);
    menu.addAction(arrangeAction);
    connect(arrangeAction, &QAction::triggered, this, [this] { handleFaults([&] { arrange(); }); });
}

void AnalysisActions::applyFont(QWidget* window) const {
    // Starts from the application's font each time, not from the window's, so that switching back
    // and forth does not multiply the factor: 10 points give 14, then 10 again.
    QFont f = QApplication::font();
    if (m_form.projector()) f.setPointSizeF(f.pointSizeF() * 1.4);
    window->setFont(f);
}

// Hidden windows are left out. The order is that of the map's keys, the addresses of the rows,
// with the regulator last; arrange stacks the windows from the top in this order.
std::vector<QWidget*> AnalysisActions::openWindows() const {
    std::vector<QWidget*> open;
    for (const auto& [row, window] : m_windows)
        if (window->isVisible()) open.push_back(window);
    if (m_regulator && m_regulator->isVisible()) open.push_back(m_regulator);
    return open;
}

// The main window at the top left of its screen, as large as it is where that fits (a new size
// would erase its picture); the open analysis windows one above the other in the room right of
// it, each as tall as its share, at least wide enough for a small picture.
void AnalysisActions::arrange() {
    const QScreen* screen = m_form.screen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    // resize takes a size without the frame while move places the frame, so the frame's share is
    // worked out apart and taken off before each resize.
    const auto frameOf = [](const QWidget* w) { return w->frameGeometry().size() - w->size(); };
    const QSize mainFrame = frameOf(&m_form);
    const QSize mainSize = m_form.size().boundedTo(free.size() - mainFrame);
    if (mainSize != m_form.size()) m_form.resize(mainSize);
    m_form.move(free.topLeft());
    const std::vector<QWidget*> open = openWindows();
    if (open.empty()) return;
    constexpr int Gap = 4, NarrowestColumn = 360;
    const int right = free.left() + mainSize.width() + mainFrame.width() + Gap;
    // QRect::right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919, a main
    // window 1000 wide with its frame gives right 1004 and width 916. One 1800 wide would leave
    // 116, so the column takes 360, starts at 1560 and overlaps the main window.
    const int width = std::max(NarrowestColumn, free.right() + 1 - right);
    const int left = std::max(free.left(), free.right() + 1 - width);
    const int count = static_cast<int>(open.size());
    // Three windows in a height of 1040 get (1040 - 8) / 3 = 344 each and start 0, 348 and 696
    // below the top. The early return above keeps count from being zero.
    const int share = (free.height() - Gap * (count - 1)) / count;
    for (int i = 0; i < count; ++i) {
        QWidget* w = open[static_cast<std::size_t>(i)];
        const QSize frame = frameOf(w);
        w->resize(QSize(width, share) - frame);
        w->move(left, free.top() + i * (share + Gap));
        // Only after the resize, so that the grid is fitted to the new size.
        if (auto* grid = qobject_cast<GridWindow*>(w)) grid->fitToWindow();
        w->raise();
    }
}

QAction* AnalysisActions::action(const analyses::Row& row) const {
    // Throws std::out_of_range for a row that has no menu entry, where window() gives null.
    return m_actions.at(&row);
}

// Null until the analysis is first opened. A closed window is still returned, since entries are
// not removed; the windows must therefore outlive their closing.
QWidget* AnalysisActions::window(const analyses::Row& row) const {
    const auto at = m_windows.find(&row);
    return at == m_windows.end() ? nullptr : at->second;
}

GridWindow* AnalysisActions::gridWindow(const analyses::Row& row) const {
    // The cast gives null both for no window and for a window of another type, so callers need
    // just one test.
    return qobject_cast<GridWindow*>(window(row));
}

CyclesWindow* AnalysisActions::cyclesWindow() const {
    return qobject_cast<CyclesWindow*>(window(analyses::CyclesRow));
}

OrbitAnalysisWindow* AnalysisActions::orbitWindow() const {
    return qobject_cast<OrbitAnalysisWindow*>(window(analyses::OrbitAnalysisRow));
}

// An empty text means that the analysis accepts the map. Otherwise the box blocks until it is
// closed, and the result true tells the caller to stop.
bool AnalysisActions::refused(const QString& why) {
    if (why.isEmpty()) return false;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Zyrkola"), why, QMessageBox::NoButton,
                    &m_form);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    return true;
}

// A new window starts beside the main window where the screen has room for it.
void AnalysisActions::place(QWidget* window) {
    const QRect main = m_form.frameGeometry();
    const QScreen* screen = m_form.screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    // The size the window asks for, within the screen (adjustSize would stop at two thirds).
    window->resize(free.isEmpty() ? window->sizeHint()
                                  : window->sizeHint().boundedTo(free.size() - QSize(8, 32)));
    QPoint at = main.topRight() + QPoint(8, 0);
    if (!free.isEmpty()) {
        const QSize size = window->frameGeometry().size();
        // With the screen's right edge at 1919 and the main window's at 1499, a window 600 wide
        // would start at 1507 and reach 2107; it moves back to 1319 and covers part of the main
        // window. The outer max keeps the left edge visible when the window is wider than the
        // screen.
        if (at.x() + size.width() > free.right())
            at.setX(std::max(free.left(), free.right() - size.width()));
        if (at.y() + size.height() > free.bottom())
            at.setY(std::max(free.top(), free.bottom() - size.height()));
    }
    window->move(at);
}

namespace {

// Where the place of a window is kept: by the option of its analysis.
QString placeKey(const std::map<const analyses::Row*, QWidget*>& windows, const QObject* w) {
    // Gives an empty key for a window that is not in the map. The option's first two characters
    // are left out of the key, so each option needs at least two.
    for (const auto& [row, window] : windows)
        if (window == w)
            return QStringLiteral("Fenster/") + QString::fromLatin1(row->task.option + 2);
    return {};
}

} // namespace

bool AnalysisActions::restorePlace(QWidget* window) {
    const QString key = placeKey(m_windows, window);
    const QByteArray kept = QSettings().value(key).toByteArray();
    // restoreGeometry already moves the window, even if the check below then fails; present calls
    // place in that case, which sets size and position again.
    if (key.isEmpty() || kept.isEmpty() || !window->restoreGeometry(kept)) return false;
    // On a screen as they are now, or not at all.
    const QRect frame = window->frameGeometry();
    // The top left corner must lie on a screen with more than half the width beside it. On a
    // screen 1920 wide, a frame of 800 at x = 1500 shows 420 and is kept; at 1600 it shows 320 and
    // is not.
    for (const QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().contains(frame.topLeft()) &&
            s->availableGeometry().intersected(frame).width() > frame.width() / 2)
            return true;
    return false;
}

bool AnalysisActions::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize || e->type() == QEvent::Hide) {
        const auto* w = qobject_cast<QWidget*>(watched);
        const QString key = placeKey(m_windows, watched);
        // Changes to a window that is not visible are not stored, so setting it up before it is
        // shown leaves the stored place alone. The event is passed on in every case.
        if (w && w->isVisible() && !key.isEmpty()) QSettings().setValue(key, w->saveGeometry());
    }
    return QObject::eventFilter(watched, e);
}

// A window opened the first time starts where it was when the program ran last, else beside
// the main window.
void AnalysisActions::present(QWidget* window, bool fresh) {
    if (fresh) {
        // The font comes before the placing, because the size hint that place uses depends on it.
        applyFont(window);
        if (!restorePlace(window)) {
            place(window);
        } else if (auto* grid = qobject_cast<GridWindow*>(window)) {
            // Its picture anew at the size kept.
            grid->fitToWindow();
        }
        // Installed once, on the first opening, and after the placing, so that only later moves
        // and sizes reach the filter.
        window->installEventFilter(this);
    }
    // The keys that open the analyses work from every analysis window too.
    for (const auto& [row, action] : m_actions)
        if (!window->actions().contains(action)) window->addAction(action);
    if (!window->actions().contains(arrangeAction)) window->addAction(arrangeAction);
    window->show();
    window->raise();
    window->activateWindow();
}

void AnalysisActions::open(const WindowRow& row) {
    // Rows that are neither the cycles row nor have a grid go to the orbit analysis; another kind
    // of window needs its own case here.
    if (row.core == &analyses::CyclesRow) return openCycles(row);
    if (!row.core->grid) return openOrbitAnalysis(row);
    const GridAnalysis& g = *row.core->grid;
    // Asked before grid() makes anything, so a refused map leaves no window behind.
    if (refused(g.refusal(m_form.picture().kind))) return;
    bool fresh;
    GridWindow& w = grid(row, fresh);
    // A view of another map starts again with the main window's.
    if (fresh || !g.shows(w.shown()) || w.shown().kind != m_form.picture().kind)
        w.startFromMainWindow();
    present(&w, fresh);
}

void AnalysisActions::openOrbitAnalysis(const WindowRow& row) {
    if (refused(analysis::refusal(m_form.picture().kind))) return;
    // The index operator adds a null entry at the first use, and the reference lets the new window
    // fill it before present looks for its key.
    QWidget*& w = m_windows[row.core];
    const bool fresh = !w;
    if (fresh) w = new OrbitAnalysisWindow(m_form.link());
    present(w, fresh);
    // Runs on every opening, also when the window was already there, so that it follows the main
    // window. The lookup goes by OrbitAnalysisRow, so row must be that one.
    orbitWindow()->analyseNow();
}

void AnalysisActions::openCycles(const WindowRow& row) {
    // Asks with a longest of 1, whereas showOpened asks with the longest of the view it is given.
    if (refused(cycles::refusal(m_form.picture().kind, 1))) return;
    QWidget*& w = m_windows[row.core];
    const bool fresh = !w;
    if (fresh) w = new CyclesWindow(m_form.link());
    present(w, fresh);
    static_cast<CyclesWindow*>(w)->refresh();
}

// Finds or makes the window without showing it; fresh tells the caller what to pass to present.
// The signal is connected only on creation, as a second connection would handle each wanted
// picture twice.
GridWindow& AnalysisActions::grid(const WindowRow& row, bool& fresh) {
    QWidget*& w = m_windows[row.core];
    fresh = !w;
    if (fresh) {
        auto* g = new GridWindow(m_form.link(), row);
        connect(g, &GridWindow::pictureWanted, this,
                [this](const Picture& p) { handleFaults([&] { showOpened(p); }); });
        w = g;
    }
    return *static_cast<GridWindow*>(w);
}

// The views are tested one after another, not as alternatives, so one picture can open several
// windows. A refused view is passed over without a message box.
void AnalysisActions::showOpened(const Picture& p) {
    if (const OrbitAnalysisView* v = p.view<OrbitAnalysisView>();
        v && analysis::refusal(p.kind).isEmpty()) {
        QWidget*& w = m_windows[&analyses::OrbitAnalysisRow];
        const bool fresh = !w;
        if (fresh) w = new OrbitAnalysisWindow(m_form.link());
        present(w, fresh);
        orbitWindow()->showView(*v);
    }
    if (const CyclesView* v = p.view<CyclesView>();
        v && cycles::refusal(p.kind, v->longest).isEmpty()) {
        // The row is looked up only for its core; windowRows() must contain the cycles row, as the
        // pointer is used without a test.
        const WindowRow* row = nullptr;
        for (const WindowRow& r : windowRows())
            if (r.core == &analyses::CyclesRow) row = &r;
        QWidget*& w = m_windows[row->core];
        const bool fresh = !w;
        if (fresh) w = new CyclesWindow(m_form.link());
        present(w, fresh);
        static_cast<CyclesWindow*>(w)->showView(*v);
    }
    for (const WindowRow& row : windowRows()) {
        const GridAnalysis* g = row.core->grid;
        if (!g || !g->shows(p) || !g->refusal(p.kind).isEmpty()) continue;
        bool fresh;
        GridWindow& w = grid(row, fresh);
        // The window comes to the front only when it took the picture.
        if (w.showPicture(p)) present(&w, fresh);
    }
}

void AnalysisActions::addOpenViews(Picture& p) const {
    if (const OrbitAnalysisWindow* o = orbitWindow();
        o && o->isVisible() && analysis::refusal(p.kind).isEmpty())
        p.show(o->view());
    if (const CyclesWindow* c = cyclesWindow();
        c && c->isVisible() && c->found() && c->of().kind == p.kind)
        p.show(c->view());
    for (const WindowRow& row : windowRows()) {
        const GridWindow* w = gridWindow(*row.core);
        // The null test comes first, and it also covers the grid pointer: a GridWindow is made
        // only for rows that have a grid.
        if (!w || !w->isVisible() || w->shown().kind != p.kind ||
            !row.core->grid->shows(w->shown()))
            continue;
        row.core->grid->copyView(w->shown(), p);
    }
}
