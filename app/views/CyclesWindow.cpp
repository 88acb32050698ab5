/*
 * Finds the cycles of the main window's map within a region, lists them and grows the stable and
 * unstable manifolds of a chosen saddle. A search or growth starts in searchNow() or growNow(),
 * runs through startJob() on a worker that sees only copies, and is collected by poll() on the
 * window's own thread. The result goes into m_found or into a new m_skeleton, which publish()
 * hands to the main window together with m_of, the picture the search was started from. Table
 * rows, orbits in m_found and the marked index share one numbering. Selecting a row runs choose(),
 * and growNow() reads that selection, so a row must be selected before growth starts.
 */
#include "CyclesWindow.h"

#include "Catalogue.h"
#include "Faults.h"
#include "FileDialogs.h"
#include "HelpWindow.h"
#include "MainWindowLink.h"
#include "NumText.h"
#include "Texts.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {} // namespace

// The parent owns this window, though Qt::Window makes it a separate one on the screen. m_skeleton
// starts as an empty object and is not null, because choose(), view() and shown() dereference it
// without a check.
CyclesWindow::CyclesWindow(MainWindowLink& main)
    : QWidget(main.window(), Qt::Window), m_main(main),
      m_skeleton(std::make_shared<skeleton::Skeleton>()) {
    setWindowTitle(QStringLiteral("Zyrkola – Zyklen"));
    auto* layout = new QVBoxLayout(this);
    auto* search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("Perioden bis"), this));
    m_longest = new QSpinBox(this);
    // QSpinBox clamps to this range, so a period set by showView() that lies outside 1 to
    // LongestPeriod is brought to the nearer end.
    m_longest->setRange(1, cycles::LongestPeriod);
    m_longest->setValue(8);
    m_longest->setToolTip(QStringLiteral("Jeder Zyklus der Perioden 1 bis zu dieser"));
    search->addWidget(m_longest);
    const char* names[] = {"x von", "bis", "y von", "bis"};
    for (int i = 0; i < 4; ++i) {
        search->addWidget(new QLabel(QString::fromUtf8(names[i]), this));
        m_region[i] = new QLineEdit(this);
        m_region[i]->setMinimumWidth(70);
        m_region[i]->setToolTip(
            QStringLiteral("Der Bereich: nur Zyklen, deren Punkte alle darin liegen"));
        search->addWidget(m_region[i]);
    }
    auto* window = new QPushButton(QStringLiteral("Zeichenfenster"), this);
    window->setToolTip(QStringLiteral("Der Bereich wird das Zeichenfenster des Hauptfensters"));
    search->addWidget(window);
    auto* find = new QPushButton(QStringLiteral("Suchen"), this);
    find->setToolTip(QStringLiteral("Sucht die Zyklen (F5)"));
    find->setDefault(true);
    search->addWidget(find);
    layout->addLayout(search);

    m_table = new QTableWidget(0, 5, this);
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Periode"), QStringLiteral("Art"), QStringLiteral("Erster Punkt (x | y)"),
         QStringLiteral("Multiplikatoren"), QStringLiteral("Residuum")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With one whole row selected at most, the first selected item is enough to tell the row; both
    // the selection handler below and growNow() rely on that.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setToolTip(QStringLiteral("Eine Zeile markiert den Zyklus im Hauptfenster; "
                                       "Doppelklick auf einen Sattel: seine Mannigfaltigkeiten"));
    layout->addWidget(m_table, 1);
    m_counts = new QLabel(this);
    m_counts->setWordWrap(true);
    layout->addWidget(m_counts);

    auto* grow = new QHBoxLayout;
    grow->addWidget(new QLabel(QStringLiteral("Bogenlänge"), this));
    m_length = new QLineEdit(this);
    m_length->setToolTip(QStringLiteral("So lang wird jeder Zweig der Mannigfaltigkeiten"));
    grow->addWidget(m_length);
    m_grow = new QPushButton(QStringLiteral("Mannigfaltigkeiten"), this);
    m_grow->setToolTip(QStringLiteral("Die stabile (blau) und die instabile (rot) "
                                      "Mannigfaltigkeit des gewählten Sattels; Umschalt+Klick "
                                      "im Hauptfenster wählt den nächsten Sattel"));
    m_grow->setEnabled(false);
    grow->addWidget(m_grow);
    grow->addStretch(1);
    auto* data = new QPushButton(QStringLiteral("Daten speichern …"), this);
    data->setToolTip(QStringLiteral("Die Punkte der Zyklen und der Mannigfaltigkeiten als CSV "
                                    "oder als NumPy-Array"));
    grow->addWidget(data);
    auto* picture = new QPushButton(QStringLiteral("Bild speichern …"), this);
    picture->setToolTip(QStringLiteral("Das Bild des Hauptfensters mit den Zyklen und den "
                                       "Mannigfaltigkeiten"));
    grow->addWidget(picture);
    layout->addLayout(grow);
    m_status = new QLabel(this);
    layout->addWidget(m_status);
    resize(sizeHint());

    connect(window, &QPushButton::clicked, this, [this] { handleFaults([&] { takeRegion(); }); });
    connect(find, &QPushButton::clicked, this, [this] { handleFaults([&] { searchNow(); }); });
    connect(m_grow, &QPushButton::clicked, this, [this] { handleFaults([&] { growNow(); }); });
    connect(data, &QPushButton::clicked, this, [this] { handleFaults([&] { saveData(); }); });
    connect(picture, &QPushButton::clicked, this, [this] { handleFaults([&] { savePicture(); }); });
    // Fires for a click, for selectRow() and for clearSelection() alike. An empty selection
    // becomes row -1, which choose() takes as no cycle marked.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem*> items = m_table->selectedItems();
        handleFaults([&] { choose(items.isEmpty() ? -1 : items.front()->row()); });
    });
    // The first click of a double click has usually selected the row already, so choose() then
    // sees the same row and keeps its branches. The button's enabled state, set by choose(), tells
    // whether the row is a saddle; on a node the double click only marks.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        handleFaults([&] {
            choose(row);
            if (m_grow->isEnabled()) growNow();
        });
    });
    // Clicks count only while the window is visible, has cycles, and these are of the map and
    // parameters the main window has now; otherwise a click is ignored without a message. The
    // index from nearestSaddle() is an orbit index and so also a table row.
    connect(&m_main, &MainWindowLink::shiftClicked, this, [this](maps::Point at) {
        if (!isVisible() || !m_found) return;
        handleFaults([&] {
            const Picture main = m_main.picture();
            if (!sameMapAndParameters(main, m_of)) return;
            const int saddle =
                skeleton::nearestSaddle(m_found->orbits, at, main.settings, m_main.pictureSize());
            if (saddle < 0) {
                m_status->setText(QStringLiteral("In der Liste ist kein Sattel."));
                return;
            }
            // Selecting the row runs choose() at once through the selection signal, which marks
            // the saddle; growNow() then finds it as the selected row. In the other order it would
            // grow the row selected before.
            m_table->selectRow(saddle);
            growNow();
        });
    });
    connect(&m_main, &MainWindowLink::settingsChanged, this,
            [this] { handleFaults([&] { followMain(); }); });
    // The worker must not touch widgets, so the window asks every 50 ms whether the job has ended.
    // The timer runs only from startJob() until poll() has taken the result.
    m_poll.setInterval(50);
    connect(&m_poll, &QTimer::timeout, this, [this] { handleFaults([&] { poll(); }); });

    auto* again = new QAction(QStringLiteral("Suchen"), this);
    again->setShortcut(QKeySequence(Qt::Key_F5));
    // As a window shortcut F5 works whichever field or table has the focus; the action must be
    // added to the widget for the key to reach it.
    again->setShortcutContext(Qt::WindowShortcut);
    addAction(again);
    connect(again, &QAction::triggered, this, [this] { handleFaults([&] { searchNow(); }); });
    closeAction = addCloseAction(this);
    helpAction = addHelpAction(
        this, QStringLiteral("Zyrkola – Zyklen – Tasten und Maus"),
        {{QStringLiteral("F5, Suchen"),
          QStringLiteral("sucht jeden Zyklus bis zur Periode im Bereich")},
         {QStringLiteral("Zeile wählen"),
          QStringLiteral("markiert den Zyklus im Hauptfenster, seine Punkte verbunden")},
         {QStringLiteral("Doppelklick, Mannigfaltigkeiten"),
          QStringLiteral("stabile (blau) und instabile (rot) Mannigfaltigkeit des "
                         "Sattels")},
         {QStringLiteral("Umschalt+Klick im Hauptfenster"),
          QStringLiteral("der Sattel dort am nächsten, mit seinen Mannigfaltigkeiten")},
         {QStringLiteral("Zeichen"),
          QStringLiteral("Raute Sattel, Kreis Knoten oder Strudel (gefüllt: stabil), "
                         "Dreieck neutral; die Farbe nach der Periode")},
         {QStringLiteral("Esc"), QStringLiteral("bricht ab")},
         {QStringLiteral("Strg+W"), QStringLiteral("schließt das Fenster")}});
    // Fills the region and length fields from the main window, so that searchNow(), view() and
    // growNow() have numbers to read from the start.
    takeRegion();
}

// Overwrites whatever was typed, the arc length too, as its default is derived from the same
// settings as the region. The order of the values, x from, x to, y from, y to, is the order of
// m_region everywhere.
void CyclesWindow::takeRegion() {
    const Settings s = m_main.picture().settings;
    const double values[] = {s.xa, s.xe, s.ya, s.ye};
    for (int i = 0; i < 4; ++i)
        m_region[i]->setText(fieldText(values[i]));
    m_length->setText(fieldText(skeleton::defaultLength(s)));
}

// The saddle is stored only where branches have grown and a cycle is marked. It is kept as the
// coordinates of the orbit's first point and not as a row, because a later search may list the
// cycles in another order; poll() looks for the nearest cycle again.
CyclesView CyclesWindow::view() const {
    CyclesView v;
    v.longest = m_longest->value();
    double r[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        numtext::parseReal(m_region[i]->text().trimmed().toStdString(), r[i]);
    v.x = {r[0], r[1]};
    v.y = {r[2], r[3]};
    const int marked = m_skeleton->marked;
    if (m_found && !m_skeleton->branches.empty() && marked >= 0) {
        const maps::WidePoint q = m_found->orbits[static_cast<std::size_t>(marked)].points[0];
        v.saddle = true;
        v.sx = static_cast<double>(q.x);
        v.sy = static_cast<double>(q.y);
        double length = 0;
        numtext::parseReal(m_length->text().trimmed().toStdString(), length);
        // A length of 0, a negative one or NaN fails this comparison and is replaced by the
        // default for the settings searched, so a stored saddle comes with a length growth can
        // use.
        v.length = length > 0 ? length : skeleton::defaultLength(m_of.settings);
    }
    return v;
}

// The fields must be filled before searchNow(), which reads them. The manifolds have to wait for
// the cycles, so the saddle's point is only noted here and poll() selects and grows it when the
// search has ended.
void CyclesWindow::showView(const CyclesView& v) {
    m_longest->setValue(v.longest);
    const double r[4] = {v.x.from, v.x.to, v.y.from, v.y.to};
    for (int i = 0; i < 4; ++i)
        m_region[i]->setText(fieldText(r[i]));
    if (v.saddle) m_length->setText(fieldText(v.length));
    searchNow();
    m_pendingSaddle.reset();
    // After a started search busy() is true even if the worker has finished already, since the
    // poll timer stays active until poll() runs, and that cannot happen before this method
    // returns. Where there was nothing to start, no saddle is left waiting.
    if (v.saddle && busy()) m_pendingSaddle = maps::Point{v.sx, v.sy};
}

// Closing takes the markers off the main picture but keeps m_found and m_skeleton, so reopening on
// the same map and parameters needs only publish(). On the first opening m_found is null and the
// search runs.
void CyclesWindow::refresh() {
    if (m_found && sameMapAndParameters(m_main.picture(), m_of)) {
        publish();
        return;
    }
    takeRegion();
    searchNow();
}

void CyclesWindow::searchNow() {
    const Picture main = m_main.picture();
    const int longest = m_longest->value();
    if (const QString no = cycles::refusal(main.kind, longest); !no.isEmpty()) {
        m_status->setText(no);
        return;
    }
    // The fields are parsed afresh for each search. Infinity and NaN are refused along with text
    // that is no number, and the focus goes to the first field that fails.
    double v[4];
    for (int i = 0; i < 4; ++i)
        if (!numtext::parseReal(m_region[i]->text().trimmed().toStdString(), v[i]) ||
            !std::isfinite(v[i])) {
            m_status->setText(
                QStringLiteral("Der Bereich: „%1“ ist keine Zahl.").arg(m_region[i]->text()));
            m_region[i]->setFocus();
            return;
        }
    // Only equal bounds count as empty. From 2 to 2 is refused, while from 2 to -2 goes on to
    // cycles::search in that order.
    if (!(v[0] != v[1]) || !(v[2] != v[3])) {
        m_status->setText(QStringLiteral("Der Bereich ist leer."));
        return;
    }
    const cycles::Region region{v[0], v[1], v[2], v[3]};
    // The search below takes its map and settings from this same copy, so changes in the main
    // window while it runs leave m_of describing what was searched. Later comparisons with the
    // main window are made against it.
    m_of = main;
    // Each search gets a result object of its own, shared by the worker and m_pendingFound. A job
    // that was replaced can then only write into its own object, not into that of its successor.
    auto pending = std::make_shared<cycles::Found>();
    m_pendingFound = pending;
    const MapKind kind = main.kind;
    const Settings s = main.settings;
    startJob(QStringLiteral("Ich suche …"), true,
             [kind, s, longest, region, pending](const std::atomic<bool>& cancel) {
                 *pending = cycles::search(kind, s, longest, region, 0, cancel);
             });
}

// Search and growth share one job, so starting either cancels the other. m_searching tells poll()
// which pending result to collect and must match the work passed in.
void CyclesWindow::startJob(const QString& doing, bool searching,
                            std::function<void(const std::atomic<bool>&)> work) {
    m_job.cancel();
    m_searching = searching;
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
    m_status->setText(doing + QStringLiteral("  (Esc bricht ab)"));
    m_job.start(std::move(work));
    m_poll.start();
}

QString CyclesWindow::staleText() {
    return QStringLiteral("Die Zyklen gehören zu anderen Parametern: F5 sucht neu.");
}

// Works on the selected row and returns silently where there is none. The checks run from the
// orbit, through the typed length, to the main window's parameters, and the first that fails
// leaves its message in the status line.
void CyclesWindow::growNow() {
    const QList<QTableWidgetItem*> chosen = m_table->selectedItems();
    const int row = chosen.isEmpty() ? -1 : chosen.front()->row();
    if (!m_found || row < 0 || row >= static_cast<int>(m_found->orbits.size())) return;
    const cycles::Orbit& saddle = m_found->orbits[static_cast<std::size_t>(row)];
    if (const QString no = manifolds::refusal(saddle); !no.isEmpty()) {
        m_status->setText(no);
        return;
    }
    double length = 0;
    // Written as not greater than 0 so that NaN is refused as well: 0, -1 and NaN fail here,
    // infinity fails the last test.
    if (!numtext::parseReal(m_length->text().trimmed().toStdString(), length) || !(length > 0) ||
        !std::isfinite(length)) {
        m_status->setText(QStringLiteral("Die Bogenlänge muss eine Zahl größer als 0 sein."));
        m_length->setFocus();
        return;
    }
    const Picture main = m_main.picture();
    // The orbit was computed for m_of. With other parameters its points would no longer be a cycle
    // of the map, and manifolds grown from them would mean nothing.
    if (!sameMapAndParameters(main, m_of)) {
        m_status->setText(staleText());
        return;
    }
    auto pending = std::make_shared<std::vector<manifolds::Branch>>();
    m_pendingBranches = pending;
    const MapKind kind = m_of.kind;
    const Settings s = main.settings;
    // `saddle` refers into m_found, which poll() replaces after a new search; the worker therefore
    // takes a copy of the orbit.
    const cycles::Orbit o = saddle;
    // A point a pixel of the paint area apart; its size as the main window's picture has it.
    const QSize size = m_main.pictureSize();
    const manifolds::Options options = skeleton::optionsFor(s, size, length);
    startJob(QStringLiteral("Die Mannigfaltigkeiten wachsen …"), false,
             [kind, s, o, options, pending](const std::atomic<bool>& cancel) {
                 *pending = manifolds::grow(kind, s, o, options, cancel);
             });
}

// Does nothing until the job has ended, then handles its result exactly once. Where the work was
// not completed, the reason is shown and the cycles and manifolds on display stay as they were.
void CyclesWindow::poll() {
    if (!m_job.finished()) return;
    // Stopped before the result is handled: growNow() further down may start the next job and with
    // it the timer, which a later stop would end again.
    m_poll.stop();
    if (const QString why = faults::unfinished(m_job); !why.isEmpty()) {
        m_status->setText(why);
        return;
    }
    const qint64 ms = QDateTime::currentMSecsSinceEpoch() - m_startedMs;
    if (m_searching) {
        // Must be in place before showFound(), which reads m_found itself and, through
        // clearSelection(), may run choose() on it.
        m_found = std::make_unique<cycles::Found>(*m_pendingFound);
        showFound();
        m_status->setText(
            QStringLiteral("Fertig nach %1 ms: %2 Zyklen").arg(ms).arg(m_found->orbits.size()));
        if (m_pendingSaddle) {
            // The stored point is matched to the nearest cycle found, as the new list need not
            // hold the same digits or order. The saddle is reset before growNow(), so it is used
            // for one search only; a negative index means the list is empty.
            const int nearest = cycles::nearest(m_found->orbits, *m_pendingSaddle).first;
            m_pendingSaddle.reset();
            if (nearest >= 0) {
                m_table->selectRow(nearest);
                growNow();
            }
        }
        return;
    }
    // A published skeleton is never changed: the main window draws it as it was given.
    auto k = std::make_shared<skeleton::Skeleton>(*m_skeleton);
    // The copy keeps the cycles and the marked row; only the branches are exchanged.
    k->branches = *m_pendingBranches;
    m_skeleton = std::move(k);
    long points = 0, unresolved = 0;
    for (const manifolds::Branch& b : m_skeleton->branches) {
        points += static_cast<long>(b.points.size());
        unresolved += static_cast<long>(b.unresolved.size());
    }
    publish();
    m_status->setText(QStringLiteral("Fertig nach %1 ms: %2 Punkte, %3 davon mit zu großem "
                                     "Abstand oder Knick (schwarze Kreuze)")
                          .arg(ms)
                          .arg(points)
                          .arg(unresolved));
}

// Row i is filled from orbit i, and choose(), growNow() and view() index the orbits by row.
// Sorting the table would break that link.
void CyclesWindow::showFound() {
    const cycles::Found& f = *m_found;
    // Drops the old selection first. A row left selected from the previous list would give no
    // signal when selectRow() picked the same number again, and choose() would not mark the new
    // cycle.
    m_table->clearSelection();
    m_table->setRowCount(static_cast<int>(f.orbits.size()));
    for (std::size_t i = 0; i < f.orbits.size(); ++i) {
        const cycles::Orbit& o = f.orbits[i];
        const int row = static_cast<int>(i);
        QString kind = analysis::cycleTypeText(o.type);
        const QStringList cells{QString::number(o.period), kind,
                                QStringLiteral("%1 | %2").arg(shortText(o.points[0].x, 10),
                                                              shortText(o.points[0].y, 10)),
                                QStringLiteral("%1 und %2")
                                    .arg(analysis::multiplierText(o.multipliers[0]),
                                         analysis::multiplierText(o.multipliers[1])),
                                shortText(o.residual, 2)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setForeground(c == 0 ? QBrush(skeleton::periodColour(o.period)) : QBrush());
            // The table takes ownership of the item and deletes the one that was in the cell, so
            // refilling a longer or shorter list leaks nothing.
            m_table->setItem(row, c, item);
        }
    }
    m_table->resizeColumnsToContents();
    m_counts->setText(counts());
    // A fresh skeleton and not a copy: a marked row or branches of the previous search would refer
    // to orbits that are gone.
    auto k = std::make_shared<skeleton::Skeleton>();
    k->cycles = f.orbits;
    m_skeleton = std::move(k);
    m_grow->setEnabled(false);
    publish();
}

// The second sentence rests on a count: the fixed points of f^p are the points of the cycles whose
// period divides p. With two fixed points and one cycle of period 2, f^2 must have 2·1 + 1·2 = 4.
QString CyclesWindow::counts() const {
    if (!m_found) return {};
    QStringList per;
    for (const int c : m_found->counts)
        per << QString::number(c);
    return QStringLiteral("Zyklen je Periode 1, 2, …: %1. Fixpunkte von f^p: %2")
        .arg(per.join(QStringLiteral(", ")),
             m_found->consistent()
                 ? QStringLiteral("so viele, wie die Zyklen der Teiler von p geben.")
                 : QStringLiteral("nicht so viele, wie die Zyklen der Teiler von p geben: die "
                                  "Suche hat Zyklen verfehlt."));
}

// A published skeleton may be in use by the main window, so the change is made in a copy that then
// replaces it. Branches belong to the marked saddle and go when another row is chosen; choosing
// the same row again keeps them. Row -1 removes the mark and disables the growth button.
void CyclesWindow::choose(int row) {
    if (!m_found) return;
    auto k = std::make_shared<skeleton::Skeleton>(*m_skeleton);
    k->marked = row;
    if (row != m_skeleton->marked) k->branches.clear();
    m_skeleton = std::move(k);
    m_grow->setEnabled(row >= 0 && m_found->orbits[static_cast<std::size_t>(row)].type.kind ==
                                       analysis::CycleKind::Saddle);
    publish();
}

void CyclesWindow::publish() {
    m_main.showSkeleton(m_skeleton, m_of);
}

// Only tells that the cycles are of other parameters. It starts no search, so moving a parameter
// in the main window does not set off one computation after another.
void CyclesWindow::followMain() {
    if (!m_found || !isVisible()) return;
    if (!sameMapAndParameters(m_main.picture(), m_of)) m_status->setText(staleText());
}

void CyclesWindow::saveData() {
    if (!m_found) {
        m_status->setText(QStringLiteral("Noch keine Zyklen: F5 sucht sie."));
        return;
    }
    const QString path = filedialogs::askSave(this, QStringLiteral("Daten speichern"),
                                              QStringLiteral("CSV (*.csv);;NumPy-Array (*.npy)"),
                                              QStringLiteral("zyklen.csv"), QStringLiteral(".csv"));
    if (path.isEmpty()) return;
    // The format follows the ending of the path, in either case of letters, so typing zyklen.NPY
    // gives a NumPy array whatever filter was chosen.
    const bool numpy = path.endsWith(QStringLiteral(".npy"), Qt::CaseInsensitive);
    // The cycles; the manifolds beside them, where they have grown.
    const std::vector<std::pair<QString, QByteArray>> files = [&] {
        std::vector<std::pair<QString, QByteArray>> f{{path, cycles::dataOf(*m_found, numpy)}};
        if (!m_skeleton->branches.empty()) {
            // The suffix goes before the last dot: zyklen.csv is joined by
            // zyklen-mannigfaltigkeiten.csv.
            const int dot = path.lastIndexOf(QLatin1Char('.'));
            f.emplace_back(path.left(dot) + QStringLiteral("-mannigfaltigkeiten") + path.mid(dot),
                           manifolds::dataOf(m_skeleton->branches, numpy));
        }
        return f;
    }();
    for (const auto& [name, bytes] : files) {
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
        // leaves an existing file of that name as it was. Comparing with the full size catches
        // both the -1 of an error and a short write.
        QSaveFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            filedialogs::report(this, name,
                                {settingsfile::Problem::CannotWrite, file.errorString()});
            return;
        }
    }
    filedialogs::remember(path);
    m_status->setText(files.size() > 1
                          ? QStringLiteral("Gespeichert: die Zyklen und die Mannigfaltigkeiten")
                          : QStringLiteral("Gespeichert: die Zyklen"));
}

void CyclesWindow::savePicture() {
    const QString path = filedialogs::askSave(this, QStringLiteral("Bild speichern"),
                                              QStringLiteral("PNG-Bild (*.png)"),
                                              QStringLiteral("zyklen.png"), QStringLiteral(".png"));
    if (path.isEmpty()) return;
    Picture p = m_main.picture();
    // The view goes into the picture's settings only where the cycles are of the map and
    // parameters being saved; otherwise the file would describe cycles that do not belong to it.
    if (m_found && sameMapAndParameters(p, m_of)) p.show(view());
    if (!filedialogs::report(this, path, settingsfile::writePng(path, m_main.shownImage(), p)))
        return;
    filedialogs::remember(path);
    m_status->setText(QStringLiteral("Gespeichert: das Bild mit den Zyklen"));
}

QString CyclesWindow::status() const {
    return m_status->text();
}

// Cancels running work and takes the markers off the main picture. The cycles themselves are kept
// for refresh().
void CyclesWindow::closeEvent(QCloseEvent* e) {
    m_job.cancel();
    m_main.showSkeleton(nullptr, m_of);
    QWidget::closeEvent(e);
}

// Esc stops the job and leaves the window open. The message about the stop comes from poll(), once
// the job has ended.
void CyclesWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        m_job.cancel();
        return;
    }
    QWidget::keyPressEvent(e);
}
