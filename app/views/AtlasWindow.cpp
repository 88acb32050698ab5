/*
 * Computes a plane of two varied values in passes of falling fineness and paints it while the work
 * runs. The shown view lives inside m_picture; whoever changes its axes, ranges, size or depth
 * then calls compute(), which makes a new plane and starts a job on it. The job fills the cells
 * and counts rows, and poll() paints the rows that have got further since the last look, with
 * m_shown remembering what is already painted. Clicks take the opposite way: takeOver() sends a
 * pixel's values to the main window, whose settingsChanged signal moves the cross.
 */
#include "AtlasWindow.h"

#include "Axes.h"
#include "NumText.h"
#include "Texts.h"

#include "Catalogue.h"
#include "Diagram.h"
#include "Files.h"
#include "MainWindowLink.h"
#include "PlotView.h"
#include "Settings.h"
#include "ZyrkolaApp.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>

AtlasWindow::AtlasWindow(MainWindowLink& main)
    : AnalysisWindow(main, QStringLiteral("Zyrkola – Parameterebene")) {
    const auto label = [&](const char* text) {
        m_controls->addWidget(new QLabel(QString::fromUtf8(text), this));
    };
    label("waagrecht:");
    m_p = new QComboBox(this);
    m_controls->addWidget(m_p);
    label("senkrecht:");
    m_q = new QComboBox(this);
    m_controls->addWidget(m_q);
    label("Vorlauf T:");
    m_transient = new QLineEdit(this);
    m_transient->setMaximumWidth(80);
    m_controls->addWidget(m_transient);
    label("Schritte K:");
    m_steps = new QLineEdit(this);
    m_steps->setMaximumWidth(80);
    m_controls->addWidget(m_steps);
    label("Farbe:");
    m_colour = new QComboBox(this);
    m_colour->addItems({QStringLiteral("Klasse und Periode"), QStringLiteral("λ1")});
    m_controls->addWidget(m_colour);
    m_controls->addStretch();
    m_p->setToolTip(QStringLiteral("Die Größe, die waagrecht variiert"));
    m_q->setToolTip(QStringLiteral("Die Größe, die senkrecht variiert"));
    m_transient->setToolTip(QStringLiteral(
        "Vorlauf T: so viele Schritte je Pixel, bevor die Analyse beginnt (Eingabe rechnet)"));
    m_steps->setToolTip(
        QStringLiteral("Schritte K: so viele analysierte Schritte je Pixel (Eingabe rechnet)"));
    m_colour->setToolTip(QStringLiteral(
        "Klasse und Periode: weiß entweicht, schwarz chaotisch, grau quasiperiodisch, blassviolett "
        "konvergierend (die Abstände nehmen ab, ohne dass eine Periode erreicht ist), blassgelb "
        "unentschieden, Farben die Perioden P 1, P 2 …\nλ1: blau negativ, weiß null, rot "
        "positiv"));
    view().setToolTip(QStringLiteral(
        "Klick: die Werte des Pixels ins Hauptfenster, das rechnet\nStrg + Ziehen: das "
        "Hauptfenster folgt der Maus\nZiehen: Zoomrahmen, Rechtsklick: Menü, F1: alle Tasten"));
    // Qt sends activated for a choice by the user, not for setCurrentIndex(), so filling the boxes
    // from the code starts no computation.
    for (QComboBox* box : {m_p, m_q})
        connect(box, &QComboBox::activated, this,
                [this] { handleFaults([&] { readControls(); }); });
    // editingFinished also comes when a field merely loses the focus; readControls() therefore
    // compares and computes only after a real change.
    for (QLineEdit* edit : {m_transient, m_steps})
        connect(edit, &QLineEdit::editingFinished, this,
                [this] { handleFaults([&] { readControls(); }); });
    // A change of colouring needs no new computation, since the cells hold both class and λ1. The
    // flag goes into the picture, which is what gets saved, and into the plane, which the drawing
    // reads.
    connect(m_colour, &QComboBox::activated, this, [this](int i) {
        shownPlane().lyapunov = i == 1;
        if (m_plane) m_plane->setLyapunov(i == 1);
        redraw();
    });

    diagramHereAction = new QAction(QStringLiteral("Bifurkationsdiagramm hier"), this);
    menu().addAction(diagramHereAction);
    // The picture is made anew from the pixel noted by menuAt(), because the action's signal
    // carries no position.
    connect(diagramHereAction, &QAction::triggered, this, [this] {
        if (const std::optional<Picture> p = diagramAt(m_menuPixel)) emit diagramWanted(*p);
    });

    connect(&view(), &PlotView::clicked, this,
            [this](QPoint at) { handleFaults([&] { takeOver(at); }); });
    connect(&view(), &PlotView::followed, this,
            [this](QPoint at) { handleFaults([&] { takeOver(at); }); });
    connect(&main, &MainWindowLink::settingsChanged, this, &AtlasWindow::showMark);
}

// Another map: its own plane. The same: the other settings as the main window has them now; the
// axes and ranges stay.
void AtlasWindow::recomputeWithMain() {
    if (!otherMap(m_picture.kind).isEmpty()) return startFromMainWindow();
    // A copy, not a reference: the next line replaces the picture that holds the view.
    const PlaneView v = shownPlane();
    m_picture = m_main.picture();
    m_picture.show(v);
    compute();
}

void AtlasWindow::startFromMainWindow() {
    Picture p = m_main.picture();
    PlaneView& v = p.show(plane::defaults(p.kind, p.settings));
    // As large as fits the screen beside the window's bars, at most the default.
    const QSize room = roomOnScreen();
    // The picture is square, so the tighter direction decides: with 900 x 650 left beside the
    // bands and a default of 800 the side is 650. std::clamp needs its bounds in order, hence the
    // default width must not be below 120.
    const int side = std::clamp(std::min(room.width() - axes::BandWidth - plane::LegendWidth,
                                         room.height() - axes::BandHeight),
                                120, v.width);
    v.width = v.height = side;
    showPlane(p);
}

// Works on a copy, so that a refused size leaves the shown view and its picture untouched. The
// lower bound of 20 catches a room smaller than the bands, where the difference would be negative,
// and keeps width - 1 above zero for the divisions elsewhere.
void AtlasWindow::fitTo(QSize room) {
    PlaneView v = shownPlane();
    v.width = std::max(20, room.width() - axes::BandWidth - plane::LegendWidth);
    v.height = std::max(20, room.height() - axes::BandHeight);
    if (v.width == shownPlane().width && v.height == shownPlane().height) return;
    if (const QString tooLarge = plane::refusal(v); !tooLarge.isEmpty()) {
        setStatus(tooLarge);
        return;
    }
    shownPlane() = v;
    compute();
}

// The picture must contain a PlaneView; the pointer is used without a test. The size is checked
// before anything is replaced, so after a refusal the window still shows its former plane. The
// controls are filled before compute(), so they match the view that is being computed.
bool AtlasWindow::showPlane(const Picture& p) {
    if (const QString tooLarge = plane::refusal(*p.view<PlaneView>()); !tooLarge.isEmpty()) {
        ZyrkolaApp::showError(tooLarge + QLatin1Char('.'));
        return false;
    }
    m_picture = p;
    fillControls();
    compute();
    return true;
}

// While m_filling is set readControls() returns at once: boxes that are cleared and half filled
// must not be read back into the view. Each item carries its Value as data, so the code depends on
// no position in the list.
void AtlasWindow::fillControls() {
    m_filling = true;
    const PlaneView& v = shownPlane();
    for (QComboBox* box : {m_p, m_q}) {
        box->clear();
        for (const Value axis : axesOf(m_picture.kind))
            box->addItem(QLatin1String(valueName(axis)), static_cast<int>(axis));
    }
    m_p->setCurrentIndex(m_p->findData(static_cast<int>(v.p)));
    m_q->setCurrentIndex(m_q->findData(static_cast<int>(v.q)));
    m_transient->setText(QString::number(v.depth.transient));
    m_steps->setText(QString::number(v.depth.steps));
    m_colour->setCurrentIndex(v.lyapunov ? 1 : 0);
    m_filling = false;
}

// New axes start at their default ranges; T and K keep within their bounds.
void AtlasWindow::readControls() {
    if (m_filling) return;
    PlaneView& v = shownPlane();
    const auto p = static_cast<Value>(m_p->currentData().toInt());
    auto q = static_cast<Value>(m_q->currentData().toInt());
    // The two axes must differ. With a across and b up, choosing b across swaps them: p is new, so
    // q takes the old p, a. Choosing a upwards instead finds p unchanged, and q goes back to b.
    if (q == p) {
        q = v.p == p ? v.q : v.p;
        m_q->setCurrentIndex(m_q->findData(static_cast<int>(q)));
    }
    const bool axesChanged = p != v.p || q != v.q;
    // Compared with the old axes, so these lines have to stand before v.p and v.q are overwritten.
    // An axis that stays keeps its zoomed range; a swap resets both.
    if (p != v.p) v.pRange = defaultRange(m_picture.settings, p);
    if (q != v.q) v.qRange = defaultRange(m_picture.settings, q);
    v.p = p;
    v.q = q;
    // Called in a statement of its own: inside the condition below, a change of axes would skip
    // it, and newly typed depths would be lost.
    const bool depthChanged = takeDepth(m_transient, m_steps, v.depth.transient, v.depth.steps);
    if (axesChanged || depthChanged) compute();
}

// Starts the view from nothing: new cells, new counter, white image. Plane and counter are shared
// with the job, which keeps them alive; replacing the members here cannot pull them away from a
// job still running. The image has to be in place before pictureChanged(), which measures the
// view.
void AtlasWindow::compute() {
    const PlaneView& v = shownPlane();
    m_plane = std::make_shared<plane::Plane>(m_picture);
    m_rowsDone = std::make_shared<std::atomic<int>>(0);
    m_rowsInAll = 0;
    // Counts the rows of all passes together, each rounded up: a height of 501 with stride 8 gives
    // (501 + 7) / 8 = 63 rows. Progress is measured against this sum.
    for (const int stride : plane::passes())
        m_rowsInAll += (v.height + stride - 1) / stride;
    // Zero stands for a row not yet painted; other values are the stride of the pass painted last.
    m_shown.assign(static_cast<std::size_t>(v.height), 0);
    // The image is held in device pixels, at a ratio of 2 twice as wide and high, while the view
    // goes on counting in pixels of the plane.
    QImage image(plane::pictureSize(v) * view().pixelRatio(), QImage::Format_RGB32);
    image.setDevicePixelRatio(view().pixelRatio());
    image.fill(Qt::white);
    view().setImage(image, QSize(v.width, v.height));
    pictureChanged();
    showMark();
    // Read on the GUI thread and handed to the passes, so that the workers can calculate under the
    // same floating-point control as this thread.
    const pool::FpuControl control = pool::FpuControl::current();
    startJob([plane = m_plane, done = m_rowsDone, control](const std::atomic<bool>& cancel) {
        for (const int stride : plane::passes())
            if (!cancel) plane->computePass(stride, 0, control, cancel, done.get());
    });
}

// Comes with each tick and once more after the end, when busy() is already false. Rows are painted
// each time, the legend at most about twice a second.
void AtlasWindow::poll() {
    if (!m_plane) return;
    showProgress(static_cast<double>(m_rowsDone->load()) / m_rowsInAll);
    drawNewRows();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With λ1 the scale comes from the cells computed so far, so blocks painted early used another
    // scale than later ones; the last call paints them all again with one.
    if (!busy() || now - m_legendAt > 500) {
        // At the end the colour scale of lambda1 is that of all pixels.
        if (!busy() && m_plane->view().lyapunov)
            redraw();
        else
            plane::drawLegend(view().image(), *m_plane);
        view().changed(view().rect());
        m_legendAt = now;
    }
}

// Rows that a pass has ended since the last look, coarse ones first: each pixel of the pass
// stands for the block of stride x stride pixels below and right of it.
void AtlasWindow::drawNewRows() {
    const plane::Plane& plane = *m_plane;
    std::vector<std::pair<int, int>> rows; // stride, row
    // Collects rows whose last finished stride differs from the painted one. A row that went
    // through two passes since the last look appears once, with the finer stride.
    for (int y = 0; y < plane.height(); ++y) {
        const int done = plane.rowDone(y);
        if (done != 0 && done != m_shown[static_cast<std::size_t>(y)]) rows.push_back({done, y});
    }
    // Large strides first, so that finer rows paint over coarse blocks. A row 0 with stride 4
    // covers rows 0 to 3; painted after row 2 with stride 1, it would wipe out that finer row.
    std::sort(rows.begin(), rows.end(), [](auto a, auto b) { return a.first > b.first; });
    const bool lyapunov = plane.view().lyapunov;
    const double scale = lyapunov ? plane::lambdaScale(plane) : 1;
    QImage& image = view().image();
    // k x k pixels of the image to one of the plane where the screen has more (sharp text).
    const int k = std::max(1, static_cast<int>(std::lround(image.devicePixelRatio())));
    for (const auto& [stride, y] : rows) {
        m_shown[static_cast<std::size_t>(y)] = stride;
        // Blocks are cut off at the edge: at a height of 501, the block of stride 8 from row 496
        // ends at 501 and not at 504.
        const int bottom = std::min(y + stride, plane.height());
        for (int x = 0; x < plane.width(); x += stride) {
            const QRgb colour = plane::colourOf(plane.cell(x, y), lyapunov, scale);
            const int right = std::min(x + stride, plane.width());
            for (int row = y * k; row < bottom * k; ++row) {
                // The cast relies on Format_RGB32, set in compute(), which stores one QRgb per
                // pixel. With k = 2, column 5 of the plane fills columns 10 and 11 of the image.
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
                std::fill(line + x * k, line + right * k, colour);
            }
        }
        view().changed(QRect(0, y, plane.width(), bottom - y));
    }
}

// Everything again from the cells, as after a change of the colouring.
void AtlasWindow::redraw() {
    if (!m_plane) return;
    // Forgetting what was painted makes drawNewRows() take up each row that has a finished pass.
    std::fill(m_shown.begin(), m_shown.end(), 0);
    drawNewRows();
    plane::drawLegend(view().image(), *m_plane);
    view().changed(view().rect());
}

// Runs after each change of the main window's settings, possibly before this window has a plane;
// then there is no mark and the status stays as it is. For another map a cross would mean nothing,
// and the status names the two maps instead.
void AtlasWindow::showMark() {
    if (!m_picture.view<PlaneView>() || m_picture.kind != m_main.picture().kind) {
        view().setMark(PlotView::Mark::None);
        if (m_picture.view<PlaneView>()) setStatus(otherMap(m_picture.kind));
        return;
    }
    const PlaneView& v = shownPlane();
    const Settings now = m_main.picture().settings;
    const double p = valueOf(now, v.p), q = valueOf(now, v.q);
    // Positions run from 0 to width - 1, so both ends of the range lie on a pixel: from -2 to 2
    // over 401 pixels, the value 0 lands on 2 / 4 * 400 = 200. Vertically the upper end is row 0.
    // A value beyond the range gives a point outside the picture.
    const double x = (p - v.pRange.from) / (v.pRange.to - v.pRange.from) * (v.width - 1);
    const double y = (v.qRange.to - q) / (v.qRange.to - v.qRange.from) * (v.height - 1);
    view().setMark(PlotView::Mark::Cross, QPointF(x, y));
}

// Serves click and drag alike. The permitted deviation is half the distance between pixels: from
// -2 to 2 over 401 pixels the step is 0.01, so the shorter number may differ by up to 0.005. Both
// values go over in one call, so the main window does not get a half-changed pair.
void AtlasWindow::takeOver(QPoint pixel) {
    const PlaneView& v = shownPlane();
    if (const QString other = otherMap(m_picture.kind); !other.isEmpty()) return setStatus(other);
    // The values with the fewest digits that still lie on the pixel.
    const double p = numtext::shortestWithin(
        plane::pOf(v, pixel.x()), std::fabs(v.pRange.to - v.pRange.from) / (v.width - 1) / 2);
    const double q = numtext::shortestWithin(
        plane::qOf(v, pixel.y()), std::fabs(v.qRange.to - v.qRange.from) / (v.height - 1) / 2);
    m_main.setValuesAndRun({{v.p, p}, {v.q, q}});
}

QPair<QString, QString> AtlasWindow::axisNames() const {
    const PlaneView& v = shownPlane();
    return {QLatin1String(valueName(v.p)), QLatin1String(valueName(v.q))};
}

QList<QPair<QString, QString>> AtlasWindow::ownMouseHelp() const {
    return {{QStringLiteral("Klick auf das Bild"),
             QStringLiteral("die beiden Werte des Pixels ins Hauptfenster, das rechnet")},
            {QStringLiteral("Strg + Ziehen"), QStringLiteral("das Hauptfenster folgt der Maus")},
            {QStringLiteral("Kreuz"), QStringLiteral("die Werte des Hauptfensters")}};
}

QString AtlasWindow::readoutAt(QPoint pixel) const {
    if (const QString other = otherMap(m_picture.kind); !other.isEmpty()) return other;
    const PlaneView& v = shownPlane();
    QString text =
        QStringLiteral("%1 = %2   %3 = %4")
            .arg(QLatin1String(valueName(v.p)), shortText(plane::pOf(v, pixel.x()), 10),
                 QLatin1String(valueName(v.q)),
                 shortText(plane::qOf(v, pixel.y()), 10));
    if (!m_plane) return text;
    // The job may still be filling the plane, so done is tested before the other fields of the
    // cell are used. An escaping orbit is shown without λ1.
    const plane::Cell& c = m_plane->cell(pixel.x(), pixel.y());
    if (!c.done) return text + QStringLiteral(":  noch nicht berechnet");
    analysis::Result r;
    r.orbitClass = c.orbitClass;
    r.period = c.period;
    r.doubt = c.doubt;
    text += QStringLiteral(":  ") + analysis::label(r);
    if (c.orbitClass != analysis::OrbitClass::Escape)
        text += QStringLiteral(", λ1 = ") + shortText(c.lambda1);
    return text;
}

PlotWindow AtlasWindow::ranges() const {
    const PlaneView& v = shownPlane();
    return {v.pRange.from, v.pRange.to, v.qRange.from, v.qRange.to};
}

// The horizontal pair belongs to p, the vertical one to q, as in ranges(); a different order in
// one of them would break zoom and history.
void AtlasWindow::setRanges(const PlotWindow& w) {
    PlaneView& v = shownPlane();
    v.pRange = {w.xa, w.xe};
    v.qRange = {w.ya, w.ye};
    compute();
}

// The default ranges of the axes chosen now, which need not be those the window opened with.
PlotWindow AtlasWindow::homeRanges() const {
    const PlaneView& v = shownPlane();
    const Range p = defaultRange(m_picture.settings, v.p);
    const Range q = defaultRange(m_picture.settings, v.q);
    return {p.from, p.to, q.from, q.to};
}

QImage AtlasWindow::savedImage() const {
    return m_plane ? plane::picture(*m_plane) : QImage();
}

void AtlasWindow::writeData(files::SafeFile& out, bool npy) const {
    if (m_plane) plane::writeData(*m_plane, npy, [&](const QByteArray& b) { out.write(b); });
}

// The pixel is kept for the action, which may be triggered later. The entry is enabled by trying
// out the same function that will make the picture.
void AtlasWindow::menuAt(QPoint pixel) {
    m_menuPixel = pixel;
    diagramHereAction->setEnabled(diagramAt(pixel).has_value());
}

// Gives nothing where the horizontal axis is no parameter, since a diagram varies one. Otherwise
// the pixel's row fixes q in the copied settings, and p runs over the range shown here; the
// pixel's column plays no part. q is set before the defaults are taken, because they depend on the
// settings.
std::optional<Picture> AtlasWindow::diagramAt(QPoint pixel) const {
    const PlaneView& v = shownPlane();
    if (!isParameter(v.p)) return std::nullopt;
    Picture p = m_picture;
    p.drop<PlaneView>();
    valueIn(p.settings, v.q) = plane::qOf(v, pixel.y());
    DiagramView d = diagram::defaults(p.kind, p.settings);
    d.p = v.p;
    d.pRange = v.pRange;
    p.show(d);
    return p;
}

QString AtlasWindow::fileName() const {
    return QStringLiteral("%1 Parameterebene")
        .arg(QString::fromUtf8(catalogue::entryName(m_picture.kind)));
}
