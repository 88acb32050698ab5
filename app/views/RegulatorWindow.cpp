/*
 * Gives each value of the main window's map a row with a slider and fields for its range and step,
 * and passes slider moves on to the main window. A move only stores the value in m_pending and
 * starts m_apply, which sets it and runs once no older run is in the way. Changes in the main
 * window come back through followMain, which places the sliders again or, for another map, builds
 * new rows. While the code itself sets a slider, m_filling is true, so that moved ignores the
 * signal and no run is started.
 */
#include "RegulatorWindow.h"

#include "Catalogue.h"
#include "Faults.h"
#include "Fields.h"
#include "FilmDialog.h"
#include "HelpWindow.h"
#include "MainWindowLink.h"
#include "NumText.h"
#include "Texts.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Steps of a slider at first, and the most it takes.
constexpr int FirstSteps = 1000;
constexpr int MostSteps = 1000000;

} // namespace

RegulatorWindow::RegulatorWindow(MainWindowLink& main)
    : QWidget(main.window(), Qt::Window), m_main(main) {
    setWindowTitle(QStringLiteral("Zyrkola – Regler"));
    auto* layout = new QVBoxLayout(this);
    m_grid = new QGridLayout;
    layout->addLayout(m_grid);
    int column = 3;
    for (const char* head : {"von", "bis", "Schritt"})
        m_grid->addWidget(new QLabel(QString::fromUtf8(head), this), 0, column++);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    auto* film = new QPushButton(QStringLiteral("Film aufnehmen …"), this);
    film->setToolTip(QStringLiteral("Der zuletzt bewegte Wert von seinem Anfang bis zu seinem "
                                    "Ende als Film (Strg+Umschalt+F)"));
    buttons->addWidget(film);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch(1);
    connect(&m_main, &MainWindowLink::settingsChanged, this,
            [this] { handleFaults([&] { followMain(); }); });
    m_apply.setSingleShot(true);
    // An interval of 0 fires when the event loop has worked off what is waiting, so several moves
    // in one go end in one run with the last value.
    m_apply.setInterval(0);
    connect(&m_apply, &QTimer::timeout, this, [this] {
        if (!m_pending) return;
        // A run for an older value goes on: it ends at once, and this one follows it.
        if (m_main.running()) {
            m_main.stopRun();
            // start(5) also changes the timer's interval, which is why it goes back to 0 once the
            // main window is free. Until then the timer looks again every 5 ms, and a newer move
            // simply replaces m_pending.
            m_apply.start(5);
            return;
        }
        m_apply.setInterval(0);
        // Copied and cleared before the call, so nothing that happens during it can find the old
        // value still waiting.
        const auto [value, v] = *m_pending;
        m_pending.reset();
        handleFaults([&] { m_main.setValuesAndRun({{value, v}}); });
    });

    const auto add = [&](const QString& text, const QKeySequence& key, int steps) {
        auto* a = new QAction(text, this);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this,
                [this, steps] { handleFaults([&] { stepBy(steps); }); });
        stepActions.push_back(a);
    };
    add(QStringLiteral("Einen Schritt höher"), QKeySequence(Qt::ALT | Qt::Key_Up), 1);
    add(QStringLiteral("Einen Schritt tiefer"), QKeySequence(Qt::ALT | Qt::Key_Down), -1);
    add(QStringLiteral("Zehn Schritte höher"), QKeySequence(Qt::ALT | Qt::Key_PageUp), 10);
    add(QStringLiteral("Zehn Schritte tiefer"), QKeySequence(Qt::ALT | Qt::Key_PageDown), -10);
    // The same keys in the main window, which runs what they set.
    for (QAction* a : stepActions)
        m_main.window()->addAction(a);
    filmAction = new QAction(QStringLiteral("Film aufnehmen …"), this);
    filmAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    filmAction->setShortcutContext(Qt::WindowShortcut);
    addAction(filmAction);
    connect(filmAction, &QAction::triggered, this, [this] { handleFaults([&] { openFilm(); }); });
    connect(film, &QPushButton::clicked, filmAction, &QAction::trigger);
    closeAction = addCloseAction(this);
    // Comes last because it needs the grid and the status label. m_kind is still -1 here, so a
    // picture of another kind leads to build().
    followMain();
}

void RegulatorWindow::openFilm() {
    if (m_rows.empty()) return;
    if (m_film && m_film->busy()) {
        m_film->show();
        m_film->raise();
        return;
    }
    // A dialog that is not busy is replaced, not reused, so it starts with the value and range as
    // they are now. The range is the last one takeRange accepted, not text in the fields that it
    // refused.
    delete m_film;
    // The value last moved, over its slider's range.
    const Row* row = &m_rows.front();
    for (const Row& r : m_rows)
        if (r.value == m_chosen) row = &r;
    m_film = new FilmDialog(m_main, this, row->value, row->range.from, row->range.to);
    m_film->show();
    m_film->raise();
    m_film->activateWindow();
}

void RegulatorWindow::build() {
    for (Row& r : m_rows)
        for (QWidget* w :
             std::initializer_list<QWidget*>{r.name, r.slider, r.shown, r.from, r.to, r.step})
            w->deleteLater();
    m_rows.clear();
    const Picture main = m_main.picture();
    // Set before the check, so a picture that is no map is not built again at each change of the
    // settings. Its rows stay empty, and then stepBy and openFilm do nothing.
    m_kind = main.kind;
    if (!catalogue::isMap(m_kind)) {
        m_status->setText(QStringLiteral("%1 hat keine Werte zum Regeln.")
                              .arg(QString::fromUtf8(catalogue::entryName(m_kind))));
        return;
    }
    m_status->setText(QStringLiteral("Ein Regler setzt seinen Wert im Hauptfenster, das rechnet; "
                                     "Alt+↑/↓ und Alt+Bild↑/↓ bewegen den zuletzt bewegten."));
    int row = 1;
    for (const Value v : axesOf(m_kind)) {
        Row r;
        r.value = v;
        r.name = new QLabel(QString::fromLatin1(valueName(v)), this);
        r.slider = new QSlider(Qt::Horizontal, this);
        r.slider->setMinimumWidth(240);
        r.slider->setToolTip(QStringLiteral("Setzt %1 im Hauptfenster, das sofort rechnet")
                                 .arg(QLatin1String(valueName(v))));
        r.shown = new QLabel(this);
        r.shown->setMinimumWidth(110);
        r.range = defaultRange(main.settings, v);
        r.from = new QLineEdit(fieldText(r.range.from), this);
        r.to = new QLineEdit(fieldText(r.range.to), this);
        // For a range from 0 to 2 the first step is 0.002. takeRange below reads range and step
        // back from the fields, so from the start the slider works with what the user sees there.
        r.step = new QLineEdit(fieldText((r.range.to - r.range.from) / FirstSteps), this);
        for (QLineEdit* e : {r.from, r.to, r.step}) {
            e->setMaximumWidth(110);
            e->setToolTip(QStringLiteral("Bereich und Schrittweite des Reglers"));
        }
        m_grid->addWidget(r.name, row, 0);
        m_grid->addWidget(r.slider, row, 1);
        m_grid->addWidget(r.shown, row, 2);
        m_grid->addWidget(r.from, row, 3);
        m_grid->addWidget(r.to, row, 4);
        m_grid->addWidget(r.step, row, 5);
        m_rows.push_back(r);
        ++row;
    }
    // A loop of its own, after all rows are in place: push_back may move them, so the connections
    // hold an index and not a reference.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row& r = m_rows[i];
        takeRange(r);
        show(r);
        connect(r.slider, &QSlider::valueChanged, this,
                [this, i](int position) { handleFaults([&] { moved(m_rows[i], position); }); });
        for (QLineEdit* e : {r.from, r.to, r.step})
            connect(e, &QLineEdit::editingFinished, this, [this, i] {
                // editingFinished also comes when a field merely loses the focus; with unchanged
                // text this sets the same range again. A new range moves only the slider, not the
                // main window's value.
                handleFaults([&] {
                    if (!takeRange(m_rows[i])) return;
                    show(m_rows[i]);
                });
            });
    }
    if (!m_rows.empty()) m_chosen = m_rows.front().value;
}

// A refused input leaves the row's range, step and slider as they were.
bool RegulatorWindow::takeRange(Row& r) {
    double from = 0, to = 0, step = 0;
    if (!realIn(r.from, from) || !realIn(r.to, to) || !realIn(r.step, step) || !(from < to) ||
        !(step > 0)) {
        m_status->setText(QStringLiteral("Der Regler für %1 braucht von < bis und einen "
                                         "Schritt größer als 0.")
                              .arg(QLatin1String(valueName(r.value))));
        return false;
    }
    // Rounds up so that the end can be reached: 0 to 1 in steps of 0.3 gives 4 steps, the last cut
    // to 1 in moved. The 1e-9 keeps a quotient a hair above 10 from becoming 11, and the limit
    // applies before the cast, so a tiny step cannot overflow the int.
    const double steps = std::min<double>(std::ceil((to - from) / step - 1e-9), MostSteps);
    r.range = {from, to};
    r.stepSize = step;
    const bool filling = m_filling;
    // setRange may push the slider's value into the new range and signal it, which would otherwise
    // start a run.
    m_filling = true;
    r.slider->setRange(0, static_cast<int>(steps));
    r.slider->setPageStep(10);
    m_filling = filling;
    return true;
}

void RegulatorWindow::show(Row& r) {
    const double v = valueOf(m_main.picture().settings, r.value);
    // The nearest position: in a range from 0 to 2 with step 0.002, 1.4 sits at 700. A value of 3
    // rests at the end, 1000, while the label still shows 3.
    const double at = std::round((v - r.range.from) / r.stepSize);
    const bool filling = m_filling;
    m_filling = true;
    r.slider->setValue(static_cast<int>(std::clamp(at, 0.0, double(r.slider->maximum()))));
    m_filling = filling;
    r.shown->setText(
        QStringLiteral("%1 = %2").arg(QLatin1String(valueName(r.value)), shortText(v, 8)));
}

void RegulatorWindow::moved(Row& r, int position) {
    if (m_filling) return;
    m_chosen = r.value;
    // The value on the step's grid, the end of the range where the steps do not meet it.
    const double v = std::min(r.range.from + position * r.stepSize, r.range.to);
    r.shown->setText(
        QStringLiteral("%1 = %2").arg(QLatin1String(valueName(r.value)), shortText(v, 8)));
    m_pending = std::pair{r.value, v};
    // A timer already waiting is left alone; starting it again with each move would keep putting
    // off the run.
    if (!m_apply.isActive()) m_apply.start();
}

void RegulatorWindow::stepBy(int steps) {
    for (Row& r : m_rows)
        if (r.value == m_chosen) {
            const int to = std::clamp(r.slider->value() + steps, 0, r.slider->maximum());
            // setValue signals the change and so takes the path of a drag through moved. At the
            // end of the range nothing changes and nothing runs.
            if (to != r.slider->value()) r.slider->setValue(to);
            return;
        }
}

void RegulatorWindow::followMain() {
    // Only another kind of picture builds new rows, so typed ranges and steps outlast runs and
    // changed values of the same map.
    if (m_main.picture().kind != m_kind) return build();
    for (Row& r : m_rows)
        show(r);
}

QSlider* RegulatorWindow::slider(Value v) const {
    for (const Row& r : m_rows)
        if (r.value == v) return r.slider;
    return nullptr;
}
