/*
 * Analyses the orbit of the main window's map and settings and shows its class, Lyapunov exponents
 * and cycle as text, with a plot of the running estimates. A finished run of the main window or an
 * edited field leads to analyseNow, which starts a job on copies of the settings; a timer calls
 * poll until the job ends, and showResult then fills the label and the plot and marks the cycle in
 * the main window. The job writes only to the shared m_pending, and m_result is copied from it
 * after the end, so the widgets are touched by the GUI thread alone.
 */
#include "OrbitAnalysisWindow.h"

#include "HelpWindow.h"

#include <QAction>

#include "Catalogue.h"
#include "Faults.h"
#include "MainWindowLink.h"
#include "NumText.h"
#include "Settings.h"
#include "Texts.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString point(const maps::Point& p) {
    return QStringLiteral("(%1 | %2)").arg(shortText(p.x, 10), shortText(p.y, 10));
}

// Each character of the decimal text is replaced by its raised form, the digit's value being the
// index into the digit string: -12 gives "⁻¹²".
QString superscript(int n) {
    static const QString digits = QStringLiteral("⁰¹²³⁴⁵⁶⁷⁸⁹");
    QString out;
    for (const QChar c : QString::number(n))
        out += c == QLatin1Char('-') ? QStringLiteral("⁻") : QString(digits[c.digitValue()]);
    return out;
}

// A number as a reader writes it: "1,6·10⁻⁶" where the short text has an exponent.
QString readable(double v, int digits = 6) {
    const QString text = shortText(v, digits);
    const int e = text.indexOf(QLatin1Char('E'));
    if (e < 0) return text;
    // The text is split at the E: "1,6E-6" gives the mantissa "1,6" and the exponent -6. A
    // mantissa of exactly "1" is dropped with its dot, so "1E-6" becomes "10⁻⁶".
    const int exponent = text.mid(e + 1).toInt();
    const QString mantissa = text.left(e);
    return (mantissa == QLatin1String("1") ? QString() : mantissa + QStringLiteral("·")) +
           QStringLiteral("10") + superscript(exponent);
}

// What the result says, in one sentence for a reader who is no expert.
QString reading(const analysis::Result& r) {
    using analysis::OrbitClass;
    const double l1 = r.lambda1;
    // λ1 is a mean logarithm per step, so e^λ1 is the factor by which neighbouring orbits part: λ1
    // = 0.42 gives about 1.52, λ1 = -0.7 about 0.5. It stays empty where λ1 is not finite.
    const QString factor = std::isfinite(l1) ? shortText(std::exp(l1), 3) : QString();
    switch (r.orbitClass) {
    case OrbitClass::Escape:
        return QStringLiteral("Die Bahn entweicht: nach %1 Schritten ist |x| oder |y| größer als "
                              "10^10 (oder die Rechnung bricht mit einem Gleitkommafehler ab).")
            .arg(r.escapeStep);
    case OrbitClass::Chaotic:
        return QStringLiteral("Benachbarte Bahnen entfernen sich im Mittel um den Faktor e^%1 ≈ %2 "
                              "je Schritt: kleinste Unterschiede im Start wachsen, die Bahn ist "
                              "chaotisch.")
            .arg(shortText(l1, 2), factor);
    case OrbitClass::Periodic:
        return QStringLiteral("Die Bahn kehrt nach %1 Schritten genau zu ihrem Punkt zurück; "
                              "benachbarte Bahnen nähern sich ihr um den Faktor e^%2 ≈ %3 je "
                              "Schritt.")
            .arg(r.period)
            .arg(shortText(l1, 2), factor);
    case OrbitClass::Converging:
        return QStringLiteral("Die Bahn nähert sich einem Zyklus der Periode %1, erreicht ihn "
                              "aber in K Schritten noch nicht ganz.")
            .arg(r.period);
    case OrbitClass::Quasiperiodic:
        return QStringLiteral("Die Bahn kehrt nie genau zurück, und benachbarte Bahnen bleiben im "
                              "Mittel gleich weit entfernt (λ1 ≈ 0): sie läuft auf einer "
                              "geschlossenen Kurve.");
    // Also catches a class added to the enum later, which would then read as undecided.
    default:
        return QStringLiteral("K Schritte reichen nicht, um zu entscheiden, was die Bahn tut: "
                              "ein größeres K (oder T) hilft.");
    }
}

// The map and the values its orbit depends on.
QString subjectOf(MapKind kind, const Settings& s) {
    const catalogue::Row& row = catalogue::row(kind);
    QString text = QString::fromUtf8(row.name) + QStringLiteral(": Start ") + point({s.xo, s.yo});
    const char* names[] = {"a", "b", "c", "d"};
    const double values[] = {s.a, s.b, s.c, s.d};
    // Bit i of the row's uses stands for parameter i, so a map with the bits 0 and 2 set (value 5)
    // lists a and c only. The names and the values must keep the same order.
    for (int i = 0; i < 4; ++i)
        if (row.uses & (1u << i))
            text +=
                QStringLiteral(", %1 = %2").arg(QLatin1String(names[i]), shortText(values[i], 15));
    return text;
}

} // namespace

EstimatesPlot::EstimatesPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(360, 180);
    // Qt then leaves the background unerased, so paintEvent must cover the whole widget itself;
    // its first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Keeps a copy, so the caller's vector may go. An empty vector clears the curves and leaves the
// axes.
void EstimatesPlot::show(const std::vector<analysis::Estimate>& estimates) {
    m_estimates = estimates;
    update();
}

// Draws in layers: frame, grid and labels first, then the curves clipped to the frame, then their
// names above it. The range is found anew from the estimates at each paint, so a resize needs
// nothing more.
void EstimatesPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Room for the labels as the font needs it (at any scale): the step's values and its name
    // below, the values of the exponents at the left.
    const QFontMetrics fm(font());
    const int h = fm.height();
    // The bottom margin holds two text lines, the powers of ten and below them the word "Schritt";
    // the top margin holds the names of the curves.
    const QRect area = rect().adjusted(fm.horizontalAdvance(QStringLiteral("-0,00000")) + 8, h + 8,
                                       -14, -(2 * h + 6));
    p.setPen(Qt::black);
    p.drawRect(area);
    p.drawText(QRect(area.left(), area.bottom() + 2 + h, area.width(), h), Qt::AlignCenter,
               QStringLiteral("Schritt"));
    // Finite estimates from step 10 on set the range (the first ones scatter widely).
    double lo = 0, hi = 0;
    std::int64_t last = 1;
    for (const auto& e : m_estimates) {
        // Taken before the early steps are skipped, so the step axis also covers a run of fewer
        // than 10 steps.
        last = std::max(last, e.step);
        if (e.step < 10) continue;
        for (const double v : {e.lambda1, e.lambda2})
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    }
    // A flat range would make y() divide by zero. With all estimates at 0 this gives -0.0005 to
    // 0.0005 before the padding.
    if (hi - lo < 1e-3) hi += 5e-4, lo -= 5e-4;
    const double pad = (hi - lo) * 0.08;
    lo -= pad, hi += pad;
    // The step axis is logarithmic and ends at a full power of ten: 50000 steps give log10 ≈ 4.7
    // and so 5 decades, where step 1000 stands at 3/5 of the width. The minimum of 1 keeps x()
    // from dividing by zero when the last step is 1.
    const double decades = std::max(1.0, std::ceil(std::log10(static_cast<double>(last))));
    const auto x = [&](double step) {
        return area.left() + area.width() * std::log10(step) / decades;
    };
    // Turned upside down because Qt counts pixels downwards: lo falls on the bottom edge and hi on
    // the top edge.
    const auto y = [&](double v) { return area.bottom() - area.height() * (v - lo) / (hi - lo); };
    p.setPen(QColor(0xC0, 0xC0, 0xC0));
    for (int d = 0; d <= decades; ++d) {
        const double at = x(std::pow(10.0, d));
        p.drawLine(QPointF(at, area.top()), QPointF(at, area.bottom()));
        p.setPen(Qt::black);
        p.drawText(QRectF(at - 30, area.bottom() + 2, 60, h), Qt::AlignCenter,
                   QStringLiteral("10") + superscript(d));
        p.setPen(QColor(0xC0, 0xC0, 0xC0));
    }
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawLine(QPointF(area.left(), y(0)), QPointF(area.right(), y(0)));
    p.setPen(Qt::black);
    // Zero first; a value whose label would touch one drawn already is left out.
    std::vector<double> drawnAt;
    // Taking the padding off again gives the true smallest and largest values. With all estimates
    // between 0 and 0.4, the lower value is 0 itself and is skipped as a repeat of the zero label.
    for (const double v : {0.0, lo + pad, hi - pad}) {
        if (std::any_of(drawnAt.begin(), drawnAt.end(),
                        [&](double at) { return std::fabs(at - y(v)) < h; }))
            continue;
        drawnAt.push_back(y(v));
        p.drawText(QRectF(0, y(v) - h / 2.0, area.left() - 4, h), Qt::AlignRight | Qt::AlignVCenter,
                   shortText(v, 3));
    }
    // Estimates before step 10 had no say in the range and may lie far outside it; the clip cuts
    // them at the frame.
    p.setClipRect(area);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colours[] = {QColor(0x1f, 0x4e, 0xb4), QColor(0xc0, 0x30, 0x20)};
    for (int which = 0; which < 2; ++which) {
        QPainterPath path;
        bool started = false;
        for (const auto& e : m_estimates) {
            const double v = which == 0 ? e.lambda1 : e.lambda2;
            // A value that is not finite is left out and the line joins its neighbours, so there
            // is no gap.
            if (!std::isfinite(v)) continue;
            const QPointF at(x(static_cast<double>(e.step)), y(v));
            if (started)
                path.lineTo(at);
            else
                path.moveTo(at), started = true;
        }
        p.setPen(QPen(colours[which], 1.5));
        p.drawPath(path);
    }
    // The names of the curves stand above the frame, where the clip would hide them.
    p.setClipping(false);
    p.setPen(colours[0]);
    p.drawText(area.right() - 70, area.top() - 4 - fm.descent(), QStringLiteral("λ1"));
    p.setPen(colours[1]);
    p.drawText(area.right() - 36, area.top() - 4 - fm.descent(), QStringLiteral("λ2"));
}

// The main window is the parent and so owns this one, while Qt::Window makes it a window of its
// own. The fields start with the defaults of analysis::Options; nothing is computed until a run
// ends, a field is edited or showView is called.
OrbitAnalysisWindow::OrbitAnalysisWindow(MainWindowLink& main)
    : QWidget(main.window(), Qt::Window), m_main(main) {
    setWindowTitle(QStringLiteral("Zyrkola – Bahnanalyse"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    const analysis::Options defaults;
    m_transient = new QLineEdit(QString::number(defaults.transient), this);
    m_steps = new QLineEdit(QString::number(defaults.steps), this);
    for (auto [label, edit] : {std::pair{"Vorlauf T:", m_transient}, {"Schritte K:", m_steps}}) {
        row->addWidget(new QLabel(QString::fromUtf8(label), this));
        edit->setMaximumWidth(100);
        row->addWidget(edit);
        // The signal comes with Return and also when an edited field loses the focus, so moving on
        // to the next field can start an analysis too.
        connect(edit, &QLineEdit::editingFinished, this, &OrbitAnalysisWindow::analyseNow);
    }
    row->addStretch();
    layout->addLayout(row);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::RichText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setMinimumWidth(520);
    m_text->setWordWrap(true); // a long cycle or escape text wraps instead of being cut
    layout->addWidget(m_text);
    m_plot = new EstimatesPlot(this);
    layout->addWidget(m_plot, 1);
    m_status = new QLabel(this);
    layout->addWidget(m_status);
    m_poll.setInterval(30);
    connect(&m_poll, &QTimer::timeout, this, &OrbitAnalysisWindow::poll);
    // A hidden window does not follow the main window's runs, which saves the work and keeps marks
    // from appearing for a window that is not there.
    connect(&main, &MainWindowLink::runFinished, this, [this] {
        if (isVisible()) analyseNow();
    });
    m_transient->setToolTip(
        QStringLiteral("Vorlauf T: so viele Schritte vor der Analyse (Eingabe rechnet)"));
    m_steps->setToolTip(
        QStringLiteral("Schritte K: so viele analysierte Schritte (Eingabe rechnet)"));
    closeAction = addCloseAction(this);
    // F1: its keys, and those of the main window's analyses that work here too.
    helpAction = addHelpAction(
        this, QStringLiteral("Zyrkola – Bahnanalyse – Tasten und Maus"),
        {{QStringLiteral("Eingabe in einem Feld"), QStringLiteral("analysiert mit dem Wert")},
         {QStringLiteral("Esc"), QStringLiteral("bricht die Analyse ab")},
         {QStringLiteral("Strg+W"), QStringLiteral("schließt das Fenster")},
         {QStringLiteral("Iteration starten im Hauptfenster"),
          QStringLiteral("analysiert dessen neue Bahn; die Punkte eines Zyklus bekommen "
                         "dort Zeichen wie im Fenster der Zyklen")},
         {QStringLiteral("Maus über dem Text"),
          QStringLiteral("wie der Fehler gebildet ist, und die Probe λ1 + λ2")},
         // The words of the result.
         {QStringLiteral("Klasse"),
          QStringLiteral("was die Bahn tut: periodisch, konvergierend, quasiperiodisch, "
                         "chaotisch, entweicht oder unentschieden")},
         {QStringLiteral("λ1"),
          QStringLiteral("der größte Lyapunov-Exponent: benachbarte Bahnen laufen je "
                         "Schritt um den Faktor e^λ1 auseinander (λ1 > 0: chaotisch) oder "
                         "zusammen (λ1 < 0)")},
         {QStringLiteral("λ2"),
          QStringLiteral("der zweite Exponent; λ1 + λ2 ist das Mittel von ln |det J|, "
                         "wie schnell Flächen schrumpfen oder wachsen")},
         {QStringLiteral("Kaplan-Yorke-Dimension"),
          QStringLiteral("1 + λ1 / |λ2|: die Dimension eines chaotischen Attraktors, "
                         "zwischen 1 (eine Kurve) und 2 (eine Fläche)")},
         {QStringLiteral("quasiperiodisch"),
          QStringLiteral("die Bahn kehrt nie genau zurück, λ1 ≈ 0: sie läuft auf einer "
                         "geschlossenen Kurve")},
         {QStringLiteral("konvergierend"),
          QStringLiteral("die Bahn nähert sich einem Zyklus, erreicht ihn in K Schritten "
                         "aber noch nicht")},
         {QStringLiteral("unentschieden"),
          QStringLiteral("K Schritte reichen für keine Klasse: ein größeres K hilft")},
         {QStringLiteral("Multiplikatoren"),
          QStringLiteral("die Eigenwerte der Ableitung längs des Zyklus: ihre Beträge "
                         "unter 1 ziehen an, über 1 stoßen ab")}});
}

// The fields go after this, and may still lose the focus then.
OrbitAnalysisWindow::~OrbitAnalysisWindow() {
    // QWidget's destructor deletes the fields after this class's members are gone. A focus change
    // at that moment would otherwise call analyseNow on a destroyed job and result.
    m_transient->disconnect(this);
    m_steps->disconnect(this);
}

// Reads through options(), so the fields are also set to the values that count, as they are before
// an analysis.
OrbitAnalysisView OrbitAnalysisWindow::view() const {
    const analysis::Options o = options();
    return {o.transient, o.steps};
}

void OrbitAnalysisWindow::showView(const OrbitAnalysisView& v) {
    m_transient->setText(QString::number(v.transient));
    m_steps->setText(QString::number(v.steps));
    // setText does not send editingFinished, so the analysis must be started here. Both fields are
    // set first, so that it runs once with the new pair.
    analyseNow();
}

// A field that holds no number, a negative T or a K below 1 falls back to its default, each field
// for itself.
analysis::Options OrbitAnalysisWindow::options() const {
    analysis::Options o;
    std::int32_t t = 0, k = 0;
    if (numtext::parseInt(m_transient->text().toStdString(), t) && t >= 0) o.transient = t;
    if (numtext::parseInt(m_steps->text().toStdString(), k) && k >= 1) o.steps = k;
    // The total of steps must fit a signed 32-bit number, and it is added in 64 bits so that the
    // test itself cannot overflow. T = 2000000000 with K = 1000000000 makes 3000000000, so T
    // becomes 0 and K is kept.
    if (static_cast<std::int64_t>(o.transient) + o.steps > 2147483647) o.transient = 0;
    // Written back so that the fields show the values the analysis really uses.
    m_transient->setText(QString::number(o.transient));
    m_steps->setText(QString::number(o.steps));
    return o;
}

// Replaces whatever analysis is going on. The old job is cancelled and the old result and curves
// are removed first, so that nothing of the former orbit stands beside the new subject, also where
// the map is refused.
void OrbitAnalysisWindow::analyseNow() {
    const Picture main = m_main.picture();
    const MapKind kind = main.kind;
    const QString refused = analysis::refusal(kind);
    m_job.cancel();
    m_result.reset();
    m_plot->show({});
    if (!refused.isEmpty()) {
        m_subject.clear();
        m_text->setText(refused.toHtmlEscaped());
        m_status->clear();
        // No job is started on this path, so the timer must stop, or poll would go on to report
        // the cancelled one over the refusal.
        m_poll.stop();
        return;
    }
    const Settings s = main.settings;
    const analysis::Options o = options();
    m_subject = subjectOf(kind, s);
    m_text->setText(m_subject.toHtmlEscaped());
    m_status->setText(QStringLiteral("Ich rechne …  (Esc bricht ab)"));
    // The job holds its own reference to this result. If a later analysis replaces m_pending, a
    // job still winding down writes into its own object and not into the new one or into freed
    // memory.
    auto pending = std::make_shared<analysis::Result>();
    m_pending = pending;
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
    // Everything is captured by value, so the thread reads neither the window nor the main
    // window's settings while the user changes them.
    m_job.start([kind, s, o, pending](const std::atomic<bool>& cancel) {
        *pending = analysis::analyse(kind, s, o, &cancel);
    });
    m_poll.start();
}

void OrbitAnalysisWindow::poll() {
    // Called every 30 ms; until the job has ended this returns at once and the GUI stays free.
    if (!m_job.finished()) return;
    m_poll.stop();
    // A job that ended without a full result leaves its reason in the status, and m_pending is not
    // read. The label keeps the subject alone and m_result stays empty.
    if (const QString why = faults::unfinished(m_job); !why.isEmpty()) {
        m_status->setText(why);
        return;
    }
    m_result = std::make_unique<analysis::Result>(*m_pending);
    showResult();
    m_status->setText(
        QStringLiteral("Fertig nach %1 ms").arg(QDateTime::currentMSecsSinceEpoch() - m_startedMs));
}

// Needs m_result to be set, which poll does just before. Rows are collected first and joined into
// one table, since which of them appear depends on the class.
void OrbitAnalysisWindow::showResult() {
    const analysis::Result& r = *m_result;
    QStringList rows;
    const auto row = [&](const QString& what, const QString& value) {
        rows << QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(what, value);
    };
    row(QStringLiteral("Bahn"), m_subject.toHtmlEscaped());
    row(QStringLiteral("Schritte"),
        QStringLiteral("%1 Vorlauf, dann %2 analysiert").arg(r.transient).arg(r.steps));
    QString kindText = analysis::label(r);
    if (r.orbitClass == analysis::OrbitClass::Escape)
        kindText += QStringLiteral(" in Schritt %1 (|x| oder |y| über 10^10, oder ein "
                                   "Gleitkommafehler)")
                        .arg(r.escapeStep);
    row(QStringLiteral("Klasse"), QStringLiteral("<b>%1</b>").arg(kindText));
    if (r.orbitClass != analysis::OrbitClass::Escape) {
        // An error that is not finite means there is none to show, so the value then stands alone
        // instead of with a meaningless ±.
        const auto withError = [&](double value, double error) {
            QString text = readable(value);
            if (std::isfinite(error)) text += QStringLiteral(" ± ") + readable(error, 2);
            return text;
        };
        QString l1 = withError(r.lambda1, r.lambda1Error);
        // For a cycle the exponents follow from its multipliers, not from averaging, so they carry
        // no ±. The hint about too few steps appears only where K is below two steps per batch and
        // the error is in fact missing.
        if (r.orbitClass == analysis::OrbitClass::Periodic)
            l1 = readable(r.lambda1) + QStringLiteral(" (die des Zyklus)");
        else if (r.steps < 2 * analysis::ErrorBatches && !std::isfinite(r.lambda1Error))
            l1 += QStringLiteral(" (ohne Fehler: dafür braucht es mindestens %1 Schritte K)")
                      .arg(2 * analysis::ErrorBatches);
        row(QStringLiteral("λ1"), l1);
        row(QStringLiteral("λ2"), r.orbitClass == analysis::OrbitClass::Periodic
                                      ? shortText(r.lambda2)
                                      : withError(r.lambda2, r.lambda2Error));
        if (r.orbitClass == analysis::OrbitClass::Chaotic)
            row(QStringLiteral("Kaplan-Yorke-Dimension"),
                withError(analysis::kaplanYorke(r.lambda1, r.lambda2),
                          analysis::kaplanYorkeError(r.lambda1, r.lambda2, r.lambda1Error,
                                                     r.lambda2Error)));
    }
    if (r.orbitClass == analysis::OrbitClass::Periodic) {
        QStringList points;
        for (const maps::Point& p : r.cycle)
            points << point(p);
        row(QStringLiteral("Zyklus"), points.join(QStringLiteral(", ")));
    }
    // Multipliers belong to a cycle, so a converging orbit has them too, for the cycle it comes
    // near; its points are not listed, as it has not reached them.
    if (r.orbitClass == analysis::OrbitClass::Periodic ||
        r.orbitClass == analysis::OrbitClass::Converging) {
        row(QStringLiteral("Multiplikatoren"), QStringLiteral("%1 und %2: %3")
                                                   .arg(analysis::multiplierText(r.multipliers[0]),
                                                        analysis::multiplierText(r.multipliers[1]),
                                                        analysis::cycleType(r.multipliers)));
    }
    // The sentence is kept in m_reading while it goes into the label, so readingText() returns
    // exactly what is shown.
    m_text->setText(QStringLiteral("<p>%1</p><table cellspacing='2'>").arg(m_reading = reading(r)) +
                    rows.join(QString()) + QStringLiteral("</table>"));
    // How the numbers are made, for whoever asks.
    QStringList notes;
    if (r.orbitClass == analysis::OrbitClass::Periodic)
        notes << QStringLiteral("λ1 und λ2 eines Zyklus: ln |Multiplikator| / p.");
    else if (std::isfinite(r.lambda1Error))
        notes << QStringLiteral("Der Fehler: Standardfehler aus 20 Blöcken oder halbe Drift "
                                "zwischen erster und zweiter Hälfte, was größer ist.");
    // The two numbers are reached in different ways and should agree closely. For a map whose |det
    // J| is 0.3 everywhere both come near ln 0.3 ≈ -1.204.
    if (r.orbitClass != analysis::OrbitClass::Escape)
        notes << QStringLiteral("Probe: λ1 + λ2 = %1, Mittel von ln|det J| = %2.")
                     .arg(shortText(r.lambda1 + r.lambda2, 9), shortText(r.detLogMean, 9));
    m_text->setToolTip(notes.join(QLatin1Char('\n')));
    // An orbit that escapes has no estimates to plot.
    m_plot->setVisible(r.orbitClass != analysis::OrbitClass::Escape);
    // A cycle is a few single pixels in the main window: there it gets small circles.
    const bool periodic = r.orbitClass == analysis::OrbitClass::Periodic;
    // The cycle attracts only if both multipliers lie inside the unit circle. They may be complex,
    // so the modulus counts: 0.6 + 0.6i has about 0.85 and draws in, 0.8 + 0.8i has about 1.13 and
    // does not.
    const bool attracts = std::hypot(r.multipliers[0].re, r.multipliers[0].im) < 1 &&
                          std::hypot(r.multipliers[1].re, r.multipliers[1].im) < 1;
    // Called for every class, because the empty cycle of the others takes away the marks of the
    // analysis before.
    m_main.markCycle(periodic ? r.cycle : std::vector<maps::Point>{},
                     {r.period, r.cycleType, attracts});
    m_plot->show(r.running);
    // The window grows with its rows, within the screen.
    if (layout()) layout()->activate();
    // The window never shrinks to fit fewer rows: at 600 × 500 with a hint of 560 × 640 it becomes
    // 600 × 640. The 8 and 32 pixels taken from the screen leave room for the window's frame and
    // title.
    const QSize want = sizeHint().expandedTo(size());
    if (want != size()) {
        const QScreen* s = screen();
        resize(s ? want.boundedTo(s->availableGeometry().size() - QSize(8, 32)) : want);
    }
}

QString OrbitAnalysisWindow::readingText() const {
    return m_reading;
}

// Returns the label's HTML with its tags, not plain text.
QString OrbitAnalysisWindow::text() const {
    return m_text->text();
}

QString OrbitAnalysisWindow::status() const {
    return m_status->text();
}

// Closing in the middle of an analysis stops it and remembers that, so that showEvent can start it
// again. The marks in the main window go in either case, as they belong to the window being
// closed.
void OrbitAnalysisWindow::closeEvent(QCloseEvent* e) {
    if (busy()) {
        m_job.cancel();
        m_closedBusy = true;
    }
    m_main.markCycle({}, {});
    QWidget::closeEvent(e);
}

void OrbitAnalysisWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Spontaneous show events come from the window system, such as on restoring a minimised
    // window, and must not start an analysis. The flag is cleared before the call so that one
    // closing leads to one restart.
    if (m_closedBusy && !e->spontaneous()) {
        m_closedBusy = false;
        handleFaults([this] { analyseNow(); });
    }
}

void OrbitAnalysisWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Only asks the job to stop. The timer goes on, and poll puts the reason into the status
        // once the job has ended. Esc is not passed on to QWidget.
        m_job.cancel();
        return;
    }
    QWidget::keyPressEvent(e);
}
