/*
 * Computes and shows an orbit diagram of the main window's map, one column per value of the chosen
 * parameter. m_picture holds the view on display: controls, ranges and window size are written
 * into it, then compute() replaces the diagram and its counter of finished columns and starts a
 * job. poll() reads that counter and draws what is there so far. shownDiagram() dereferences the
 * view, so showDiagram() has to succeed once before the methods that use it; showMark() tests for
 * the view itself. In the other direction, a click hands a column's parameter value to the main
 * window.
 */
#include "DiagramWindow.h"

#include "Axes.h"
#include "NumText.h"
#include "Texts.h"

#include <QAction>
#include <QMenu>

#include "Plane.h"
#include "Catalogue.h"
#include "Files.h"
#include "MainWindowLink.h"
#include "Mapping.h"
#include "PlotView.h"
#include "Settings.h"
#include "ZyrkolaApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

DiagramWindow::DiagramWindow(MainWindowLink& main)
    : AnalysisWindow(main, QStringLiteral("Zyrkola – Bifurkationsdiagramm")) {
    const auto label = [&](const char* text) {
        m_controls->addWidget(new QLabel(QString::fromUtf8(text), this));
    };
    label("Parameter:");
    m_p = new QComboBox(this);
    m_controls->addWidget(m_p);
    label("senkrecht:");
    m_coordinate = new QComboBox(this);
    m_coordinate->addItems({QStringLiteral("x"), QStringLiteral("y")});
    m_controls->addWidget(m_coordinate);
    label("Vorlauf T:");
    m_transient = new QLineEdit(this);
    m_transient->setMaximumWidth(80);
    m_controls->addWidget(m_transient);
    label("Punkte K:");
    m_steps = new QLineEdit(this);
    m_steps->setMaximumWidth(80);
    m_controls->addWidget(m_steps);
    m_follow = new QCheckBox(QStringLiteral("Vom Nachbarn fortsetzen"), this);
    m_p->setToolTip(QStringLiteral("Der Parameter, der waagrecht variiert"));
    m_coordinate->setToolTip(QStringLiteral("Die Koordinate der Bahn, die senkrecht steht"));
    m_transient->setToolTip(QStringLiteral("Vorlauf T: so viele Schritte je Spalte, bevor Punkte "
                                           "gezeichnet werden (Eingabe rechnet)"));
    m_steps->setToolTip(
        QStringLiteral("Punkte K: so viele Punkte der Bahn je Spalte (Eingabe rechnet)"));
    m_follow->setToolTip(QStringLiteral(
        "Jede Spalte beginnt, wo die Bahn der linken Nachbarin endete: ein Ast wird verfolgt"));
    view().setToolTip(QStringLiteral(
        "Klick: der Wert der Spalte ins Hauptfenster, das rechnet\nUnten: λ1 je Spalte, rot "
        "chaotisch, blau periodisch\nZiehen: Zoomrahmen, Rechtsklick: Menü, F1: alle Tasten"));
    m_controls->addWidget(m_follow);
    m_controls->addStretch();
    // activated comes from the user alone, not from setCurrentIndex(), so filling these boxes does
    // not lead back into readControls().
    for (QComboBox* box : {m_p, m_coordinate})
        connect(box, &QComboBox::activated, this,
                [this] { handleFaults([&] { readControls(); }); });
    // editingFinished also comes when a field merely loses the focus, so readControls() has to
    // compare before it computes.
    for (QLineEdit* edit : {m_transient, m_steps})
        connect(edit, &QLineEdit::editingFinished, this,
                [this] { handleFaults([&] { readControls(); }); });
    // toggled also comes from setChecked() in fillControls(); m_filling keeps that from reading
    // half-filled controls.
    connect(m_follow, &QCheckBox::toggled, this, [this] { handleFaults([&] { readControls(); }); });
    connect(&view(), &PlotView::clicked, this,
            [this](QPoint at) { handleFaults([&] { takeOver(at); }); });
    connect(&view(), &PlotView::followed, this,
            [this](QPoint at) { handleFaults([&] { takeOver(at); }); });
    // A change in the main window moves the mark but leaves the diagram as computed;
    // recomputeWithMain() is what takes the new settings over.
    connect(&main, &MainWindowLink::settingsChanged, this, &DiagramWindow::showMark);
}

// Another map: its own diagram. The same: the other settings as the main window has them now;
// the parameter and the ranges stay.
void DiagramWindow::recomputeWithMain() {
    if (!otherMap(m_picture.kind).isEmpty()) return startFromMainWindow();
    // A copy, not a reference: the view lives inside m_picture, which the next line overwrites.
    const DiagramView v = shownDiagram();
    m_picture = m_main.picture();
    m_picture.show(v);
    compute();
}

void DiagramWindow::startFromMainWindow() {
    Picture p = m_main.picture();
    // v refers to the view inside p, so the sizes clamped below reach showDiagram() with p.
    DiagramView& v = p.show(diagram::defaults(p.kind, p.settings));
    // As large as fits the screen beside the window's bars, at most the default.
    const QSize room = roomOnScreen();
    // std::clamp needs its upper bound to be no less than its lower one, so the default width must
    // be at least 160, and the default height below at least 100.
    v.width = std::clamp(room.width() - axes::BandWidth, 160, v.width);
    v.height = std::clamp(room.height() - diagram::StripHeight - axes::BandHeight, 100, v.height);
    showDiagram(p);
}

void DiagramWindow::fitTo(QSize room) {
    // The new size is tried on a copy, so a refused one leaves the shown view and its diagram as
    // they are. The refusal goes to the status line, as a box would interrupt the resizing.
    DiagramView v = shownDiagram();
    v.width = std::max(20, room.width() - axes::BandWidth);
    v.height = std::max(20, room.height() - diagram::StripHeight - axes::BandHeight);
    if (v.width == shownDiagram().width && v.height == shownDiagram().height) return;
    if (const QString tooLarge = diagram::refusal(v); !tooLarge.isEmpty()) {
        setStatus(tooLarge);
        return;
    }
    shownDiagram() = v;
    compute();
}

bool DiagramWindow::showDiagram(const Picture& p) {
    // p must carry a DiagramView, since it is dereferenced here. The size is tested before
    // m_picture changes, so after a refusal the former diagram stays in place.
    if (const QString tooLarge = diagram::refusal(*p.view<DiagramView>()); !tooLarge.isEmpty()) {
        ZyrkolaApp::showError(tooLarge + QLatin1Char('.'));
        return false;
    }
    m_picture = p;
    fillControls();
    compute();
    return true;
}

void DiagramWindow::fillControls() {
    m_filling = true;
    const DiagramView& v = shownDiagram();
    m_p->clear();
    // Bit i of uses stands for value i. The list skips unused values, so each item carries its
    // value number as data: with uses = 0b1010 the items 0 and 1 hold the values 1 and 3, and
    // findData(3) gives index 1.
    const unsigned uses = catalogue::row(m_picture.kind).uses;
    for (int i = 0; i < 4; ++i)
        if (uses & (1u << i)) m_p->addItem(QLatin1String(valueName(static_cast<Value>(i))), i);
    m_p->setCurrentIndex(m_p->findData(static_cast<int>(v.p)));
    m_coordinate->setCurrentIndex(v.y ? 1 : 0);
    m_transient->setText(QString::number(v.depth.transient));
    m_steps->setText(QString::number(v.depth.steps));
    m_follow->setChecked(v.follow);
    m_filling = false;
}

// Another parameter starts at its default range, another coordinate at the plot window's.
void DiagramWindow::readControls() {
    if (m_filling) return;
    DiagramView& v = shownDiagram();
    const auto p = static_cast<Value>(m_p->currentData().toInt());
    const bool y = m_coordinate->currentIndex() == 1;
    // Compared before v is overwritten below; afterwards the controls and the view would always
    // agree.
    bool changed = p != v.p || y != v.y || m_follow->isChecked() != v.follow;
    if (p != v.p) v.pRange = defaultRange(m_picture.settings, p);
    if (y != v.y) v.vRange = diagram::verticalRange(m_picture.settings, y);
    v.p = p;
    v.y = y;
    v.follow = m_follow->isChecked();
    // takeDepth() writes into the view, so it is called whatever changed says; behind a
    // short-circuiting || the typed depths could be skipped.
    if (takeDepth(m_transient, m_steps, v.depth.transient, v.depth.steps)) changed = true;
    if (changed) compute();
}

void DiagramWindow::compute() {
    const DiagramView& v = shownDiagram();
    // Each run gets a new diagram and a new counter instead of clearing the old ones. The job's
    // lambda holds shared pointers of its own, so replacing the members does not free what a job
    // is still using.
    m_diagram = std::make_shared<diagram::Diagram>(m_picture);
    m_columnsDone = std::make_shared<std::atomic<int>>(0);
    // No count of columns equals -1, so the first poll draws even when no column is finished.
    m_drawn = -1;
    // The image has device pixels, the view's width and height are logical ones: at a ratio of 2 a
    // logical width of 800 takes 1600 pixels. The plot size is passed separately to setImage(), as
    // the image also has room for the strip and the axes.
    QImage image(diagram::pictureSize(v) * view().pixelRatio(), QImage::Format_RGB32);
    image.setDevicePixelRatio(view().pixelRatio());
    image.fill(Qt::white);
    view().setImage(image, QSize(v.width, v.height));
    pictureChanged();
    showMark();
    // Read here, before the job starts, so that the computation gets the floating-point control of
    // the calling thread.
    const pool::FpuControl control = pool::FpuControl::current();
    startJob([d = m_diagram, done = m_columnsDone, control](const std::atomic<bool>& cancel) {
        d->compute(0, control, cancel, done.get());
    });
}

void DiagramWindow::poll() {
    if (!m_diagram) return;
    // Read once, so that the progress and the test below speak of the same count even while the
    // job goes on: 175 of 700 columns give 0.25.
    const int done = m_columnsDone->load();
    showProgress(static_cast<double>(done) / m_diagram->width());
    // The shades depend on the most visited pixel of all: the picture is drawn anew.
    if (done == m_drawn && busy()) return;
    // Reached without new columns too once the job has ended, so the final state is drawn in any
    // case.
    m_drawn = done;
    diagram::draw(view().image(), *m_diagram);
    view().changed(view().rect());
}

void DiagramWindow::showMark() {
    // The settings may change before this window has a view, hence the test ahead of
    // shownDiagram(). With another map the parameter's value has no place on this axis, so the
    // line goes and the status says why.
    if (!m_picture.view<DiagramView>() || m_picture.kind != m_main.picture().kind) {
        view().setMark(PlotView::Mark::None);
        if (m_picture.view<DiagramView>()) setStatus(otherMap(m_picture.kind));
        return;
    }
    const DiagramView& v = shownDiagram();
    const double p = valueOf(m_main.picture().settings, v.p);
    // The range spans width - 1 steps between the first and last column: 2.5 in a range from 2 to
    // 4 at width 701 gives 0.25 * 700 = 175. A value outside the range gives a position outside
    // the columns.
    const double x = (p - v.pRange.from) / (v.pRange.to - v.pRange.from) * (v.width - 1);
    view().setMark(PlotView::Mark::Line, QPointF(x, 0));
}

void DiagramWindow::takeOver(QPoint pixel) {
    if (const QString other = otherMap(m_picture.kind); !other.isEmpty()) return setStatus(other);
    // The tolerance is half the distance of two columns: 2 to 4 over 701 columns gives 2 / 700 /
    // 2, about 0.0014. fabs keeps it positive for a range that runs backwards.
    const DiagramView& v = shownDiagram();
    // The value with the fewest digits that still lies on the column.
    m_main.setValuesAndRun({{v.p, numtext::shortestWithin(diagram::pOf(v, pixel.x()),
                                                          std::fabs(v.pRange.to - v.pRange.from) /
                                                              (v.width - 1) / 2)}});
}

QPair<QString, QString> DiagramWindow::axisNames() const {
    const DiagramView& v = shownDiagram();
    return {QLatin1String(valueName(v.p)), v.y ? QStringLiteral("y") : QStringLiteral("x")};
}

QList<QPair<QString, QString>> DiagramWindow::ownMouseHelp() const {
    return {{QStringLiteral("Klick auf das Bild"),
             QStringLiteral("der Wert der Spalte ins Hauptfenster, das rechnet")},
            {QStringLiteral("Strg + Ziehen"), QStringLiteral("das Hauptfenster folgt der Maus")},
            {QStringLiteral("Senkrechte Linie"), QStringLiteral("der Wert des Hauptfensters")}};
}

QString DiagramWindow::readoutAt(QPoint pixel) const {
    if (const QString other = otherMap(m_picture.kind); !other.isEmpty()) return other;
    const DiagramView& v = shownDiagram();
    const double value = static_cast<double>(
        mapping::worldY<xmath::Unchecked>(pixel.y(), v.vRange.from, v.vRange.to, v.height));
    QString text =
        QStringLiteral("%1 = %2   %3 = %4")
            .arg(QLatin1String(valueName(v.p)),
                 shortText(diagram::pOf(v, pixel.x()), 10),
                 v.y ? QStringLiteral("y") : QStringLiteral("x"), shortText(value, 10));
    // While the job runs, hits and lambda1 are asked for finished columns alone; elsewhere the
    // readout ends with the coordinates.
    if (!m_diagram || !m_diagram->columnDone(pixel.x())) return text;
    text += QStringLiteral(":  %1 Treffer").arg(m_diagram->hits(pixel.x(), pixel.y()));
    // A lambda1 that is not finite is read as an escaping orbit and is put into words instead of a
    // number.
    const double l = m_diagram->lambda1(pixel.x());
    text += std::isfinite(l) ? QStringLiteral(", λ1 = ") + shortText(l)
                             : QStringLiteral(", die Bahn entweicht");
    return text;
}

PlotWindow DiagramWindow::ranges() const {
    const DiagramView& v = shownDiagram();
    return {v.pRange.from, v.pRange.to, v.vRange.from, v.vRange.to};
}

void DiagramWindow::setRanges(const PlotWindow& w) {
    // Changes the view in place and computes at once; the parameter, the coordinate and the depths
    // stay.
    DiagramView& v = shownDiagram();
    v.pRange = {w.xa, w.xe};
    v.vRange = {w.ya, w.ye};
    compute();
}

// The ranges follow the parameter and coordinate now chosen, with the settings stored in
// m_picture, not those the main window has by now.
PlotWindow DiagramWindow::homeRanges() const {
    const DiagramView& v = shownDiagram();
    const Range p = defaultRange(m_picture.settings, v.p);
    const Range vertical = diagram::verticalRange(m_picture.settings, v.y);
    return {p.from, p.to, vertical.from, vertical.to};
}

// Drawn from the diagram's data, not copied from the view; a null image before the first
// computation.
QImage DiagramWindow::savedImage() const {
    return m_diagram ? diagram::picture(*m_diagram) : QImage();
}

void DiagramWindow::writeData(files::SafeFile& out, bool npy) const {
    if (m_diagram) diagram::writeData(*m_diagram, npy, [&](const QByteArray& b) { out.write(b); });
}

QString DiagramWindow::fileName() const {
    return QStringLiteral("%1 Bifurkationsdiagramm")
        .arg(QString::fromUtf8(catalogue::entryName(m_picture.kind)));
}
