/*
 * Drives the main window: it turns fields, buttons and mouse actions into runs and keeps all that
 * depends on the picture in step. The values in force live in the global IterationSettings;
 * leaving a field copies its text in, and writeFields() copies the values out. Runs pass through
 * runLike(), which puts RunGuard and the status line around them. m_scene holds what was drawn,
 * whereas picture() describes what the fields ask for, and fieldsShowPicture() compares the two
 * before an orbit is added or continued. The signals settingsChanged, entryChosen, runFinished and
 * runEnded keep menu, marks and analysis windows up to date.
 */
#include "TForm1.h"

#include "MainWindowLink.h"

#include "ui_TForm1.h"

#include "AnalysisActions.h"
#include "Catalogue.h"
#include "ExtMath.h"
#include "Fpu.h"
#include "Keys.h"
#include "Mapping.h"
#include "NumText.h"
#include "PictureActions.h"
#include "Render.h"
#include "RunGuard.h"
#include "Settings.h"
#include "UCursor6.h"
#include "UGrafikK.h"
#include "UKosK.h"
#include "ZyrkolaApp.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using UGrafikK::CurrentCanvas;

// True from a plain left press until the release or cancelZoomFrame(). While it is true, an
// inverted frame is part of the surface's pixels. PictureActions reads it too, to refuse its menu
// during a drag.
bool zoomActive = false;
// The first corner is where the drag began, the second follows the pointer. They are not put in
// order, so the second may lie to the left of or above the first.
std::int32_t zoomX1 = 0, zoomY1 = 0, zoomX2 = 0, zoomY2 = 0;
std::uint32_t startTicks = 0, elapsedMs = 0;

namespace {

QString real(double v) {
    return QString::fromStdString(numtext::formatReal(v));
}

// Writes a value into a field showing its beginning, as long numbers do not fit.
void setField(QLineEdit* edit, double v) {
    edit->setText(real(v));
    edit->setCursorPosition(0);
}

// A world value of the mouse readout, rounded to thousandths. Beyond the 64-bit range of the
// quotient there are no thousandths left to round, and the value is shown as it is.
double readout(double v) {
    using E = xmath::Ext<xmath::Checked>;
    // Example: 1.23456 divided by 0.001 is 1234.56, far below the limit of 2^63, and the value
    // shown is 1.235. The limit is reached at about 9.2e15.
    const long double q = (E(v) / E(xmath::powerOfTen(-3))).v;
    // Written as a negated "less than" so that a NaN, for which each comparison is false, also
    // comes back unrounded.
    if (!(xmath::absX(q) < 9223372036854775808.0L)) return v;
    return xmath::roundToPow10(v, -3);
}

const QString PaintHint = QStringLiteral("Bewegen der Maus bei gedrückter linker Taste \r\n"
                                         "zieht einen Zoomrahmen auf.\r\n"
                                         "Loslassen der Taste führt den Zoom durch.");

// The main window as the analysis windows see it.
class FormLink : public MainWindowLink {
  public:
    // The link's runFinished is fed from the form's runEnded, which also comes after a run that
    // failed; the form's own runFinished comes only after one that did not.
    explicit FormLink(TForm1& form) : MainWindowLink(&form), m_form(form) {
        connect(&form, &TForm1::runEnded, this, &MainWindowLink::runFinished);
        connect(&form, &TForm1::settingsChanged, this, &MainWindowLink::settingsChanged);
        connect(&form, &TForm1::shiftClicked, this, &MainWindowLink::shiftClicked);
    }
    QWidget* window() const override { return &m_form; }
    Picture picture() const override { return m_form.picture(); }
    void setValuesAndRun(const std::vector<std::pair<Value, double>>& values) override {
        m_form.setValuesAndRun(values);
    }
    bool running() const override { return m_form.running(); }
    void stopRun() override { m_form.stopRun(); }
    void markCycle(const std::vector<maps::Point>& cycle, const skeleton::Marker& m) override {
        m_form.markCycle(cycle, m);
    }
    void showSkeleton(std::shared_ptr<const skeleton::Skeleton> k, const Picture& of) override {
        m_form.showSkeleton(std::move(k), of);
    }
    // The composed picture, where saving and copying take the surface's image alone.
    QImage shownImage() const override { return m_form.controls().PaintBox1->composed(); }
    QSize pictureSize() const override { return m_form.controls().PaintBox1->size(); }
    render::TextLines textLines() const override { return m_form.scene().textLines(); }

  private:
    TForm1& m_form;
};

} // namespace

// The order matters: setupUi() makes the controls that all later steps use, and RunGuard,
// PictureActions and AnalysisActions are there before FormCreate() chooses the first entry, since
// that emits settingsChanged and entryChosen.
TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(new Ui::TForm1) {
    ui->setupUi(this);
    // Font sizes in points become pixels as at 96 dots per inch.
    QList<QWidget*> widgets = findChildren<QWidget*>();
    // findChildren() does not return the window itself, so it is added by hand.
    widgets.prepend(this);
    for (QWidget* w : widgets) {
        // Skips widgets that merely inherit their font, and fonts already given in pixels, whose
        // pointSize() is -1. A font of 9 points becomes 9 * 96 / 72 = 12 pixels.
        if (!w->testAttribute(Qt::WA_SetFont) || w->font().pointSize() <= 0) continue;
        QFont f = w->font();
        f.setPixelSize(gfx::pointsToPixels(f.pointSize()));
        w->setFont(f);
    }
    render::useSystemDecimalSeparator();
    keys::giveShortcutsToActions();
    setAcceptDrops(true);
    m_runGuard = new RunGuard(this, ui->PaintBox1, ui->Beenden);
    m_actions = new PictureActions(*this);
    // Connected before FormLink is made: Qt calls slots in the order of connection, so the marks
    // are up to date when the analysis windows hear of the end of a run.
    connect(this, &TForm1::runEnded, this, &TForm1::showMarks);
    connect(this, &TForm1::settingsChanged, this, &TForm1::showMarks);
    m_link = new FormLink(*this);
    m_analyses = new AnalysisActions(*this);
    bindControls();
    FormCreate();
    ui->Edit_xa->setFocus();
    centreOnScreen();
}

TForm1::~TForm1() = default;

void TForm1::bindControls() {
    // The table serves twice: the loop below watches these fields, and eventFilter() looks up the
    // handler of the field that was left.
    m_leaveHandlers = {{{ui->Edit_xa, &TForm1::Edit_xaExit},
                        {ui->Edit_xe, &TForm1::Edit_xeExit},
                        {ui->Edit_ya, &TForm1::Edit_yaExit},
                        {ui->Edit_ye, &TForm1::Edit_yeExit},
                        {ui->Edit_xo, &TForm1::Edit_xoExit},
                        {ui->Edit_yo, &TForm1::Edit_yoExit},
                        {ui->Edit_a, &TForm1::Edit_aExit},
                        {ui->Edit_b, &TForm1::Edit_bExit},
                        {ui->Edit_c, &TForm1::Edit_cExit},
                        {ui->Edit_d, &TForm1::Edit_dExit},
                        {ui->Edit_n, &TForm1::Edit_nExit}}};
    for (const auto& leave : m_leaveHandlers)
        leave.first->installEventFilter(this);
    // The buttons are watched for Return and Enter, and ButtonIteriere also for the mouse press
    // that comes before its click.
    for (QPushButton* b :
         {ui->Beenden, ui->ButtonIteriere, ui->ButtonIntervalle, ui->ButtonParameter})
        b->installEventFilter(this);

    // Every slot goes through handleFaults.
    const auto on = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        // The signal's arguments are dropped, so a handler reads the state of its control itself.
        // Catching faults here keeps exceptions from passing through Qt's event loop.
        connect(sender, signal, this,
                [this, handler] { handleFaults([&] { (this->*handler)(); }); });
    };
    on(ui->CheckBoxKOS, &QCheckBox::toggled, &TForm1::CheckBoxKOSClick);
    on(ui->CheckBoxRaster, &QCheckBox::toggled, &TForm1::CheckBoxRasterClick);
    on(ui->Beenden, &QPushButton::clicked, &TForm1::BeendenClick);
    on(ui->ComboBoxAttraktoren, &AttractorChooser::chosen, &TForm1::ComboBoxAttraktorenClick);
    on(ui->ButtonIteriere, &QPushButton::clicked, &TForm1::ButtonIteriereClick);
    on(ui->ButtonIntervalle, &QPushButton::clicked, &TForm1::ButtonIntervalleClick);
    on(ui->ButtonParameter, &QPushButton::clicked, &TForm1::ButtonParameterClick);
    connect(ui->PaintBox1, &PaintArea::mouseDown, this,
            [this](Qt::MouseButton b, unsigned shift, int x, int y) {
                // Runs first and begins a drag only for a left press without modifier keys, so the
                // Ctrl and Shift branches below find zoomActive false unless an earlier drag is
                // still going on.
                handleFaults([&] { PaintBox1MouseDown(b, shift, x, y); });
                // Ctrl with a left click adds the orbit from there.
                if (b == Qt::LeftButton && (shift & ssCtrl) && !(shift & (ssShift | ssAlt)) &&
                    !zoomActive)
                    handleFaults([&] { addOrbitAt(x, y); });
                // Shift with a left click picks out what lies there (the cycles window's saddle).
                if (b == Qt::LeftButton && (shift & ssShift) && !(shift & (ssCtrl | ssAlt)) &&
                    !zoomActive) {
                    const Settings& s = IterationSettings;
                    const double wx =
                        xmath::toDouble(xmath::Ext<xmath::Unchecked>(UKosK::WorldX(x, s.xa, s.xe)));
                    const double wy =
                        xmath::toDouble(xmath::Ext<xmath::Unchecked>(UKosK::WorldY(y, s.ya, s.ye)));
                    // Unchecked arithmetic may leave floating-point flags set; they are cleared
                    // before the receivers of the signal compute anything.
                    fpu::clear();
                    emit shiftClicked({wx, wy});
                }
            });
    connect(ui->PaintBox1, &PaintArea::mouseMove, this, [this](unsigned shift, int x, int y) {
        handleFaults([&] { PaintBox1MouseMove(shift, x, y); });
        // Must follow PaintBox1MouseMove(), which has just written the label afresh; otherwise the
        // count of hits would be appended again at each move.
        if (const auto hits = m_scene.hitsAt(x, y); hits && m_density)
            setStatus(ui->LabelMauspos,
                      ui->LabelMauspos->text() + QStringLiteral("   Treffer: %1").arg(*hits));
    });
    connect(ui->PaintBox1, &PaintArea::mouseUp, this,
            [this](Qt::MouseButton b, unsigned shift, int x, int y) {
                handleFaults([&] { PaintBox1MouseUp(b, shift, x, y); });
            });
}

void TForm1::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    const QPoint centred = free.center() - rect().center();
    // A window larger than the screen keeps its top left corner in view: 1000 by 800 on a free
    // area of 1280 by 720 gives (639 - 499, 359 - 399) = (140, -40), and the -40 becomes 0.
    move(std::max(centred.x(), free.left()), std::max(centred.y(), free.top()));
}

// Supplies what the controls do not signal themselves: the leaving of a field, the press on
// ButtonIteriere before its click, and Return on a button. Apart from that last case the event
// goes on to the control.
bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::FocusIn:
        if (qobject_cast<QLineEdit*>(watched)) m_focusedEdit = watched;
        break;
    case QEvent::FocusOut: {
        // Leaving a field: to another control of the window, not by the window losing the
        // activation, and only a field that really had the focus.
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        if (watched != m_focusedEdit || m_refocusing || reason == Qt::ActiveWindowFocusReason ||
            reason == Qt::PopupFocusReason)
            break;
        // Cleared before the handler runs, because takeFocusBack() sets it again when the text
        // does not convert.
        m_focusedEdit = nullptr;
        for (const auto& [edit, handler] : m_leaveHandlers)
            if (watched == edit) (this->*handler)();
        break;
    }
    // Qt reports the second press of a quick pair as a double click instead of a press, so both
    // types count.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The old picture disappears at the press; the run itself starts with the click at the
        // release.
        if (watched == ui->ButtonIteriere) ButtonIteriereMouseDown();
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Outside a dialog a QPushButton answers to the space bar but not to Return, so the click
        // is made here and the key goes no further.
        if (auto* button = qobject_cast<QPushButton*>(watched);
            button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

// Panel1 keeps its width at the left and the paint area takes the rest. RunGuard holds resize
// events back during a run, so the surface is not replaced while a run draws into it.
void TForm1::resizeEvent(QResizeEvent*) {
    ui->Panel1->setGeometry(0, 0, ui->Panel1->width(), height());
    ui->PaintBox1->setGeometry(ui->Panel1->width(), 0, width() - ui->Panel1->width(), height());
    // A new size starts the paint area white: the picture is gone.
    if (ui->PaintBox1->size() != m_scene.size()) m_scene.forget();
}

void TForm1::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LocaleChange) render::useSystemDecimalSeparator();
    QWidget::changeEvent(e);
}

void TForm1::setStatus(QLabel* label, const QString& text) {
    label->setText(text);
    // The label takes the size of its new text; otherwise a longer text would be cut off at the
    // old width.
    label->adjustSize();
}

void TForm1::showStatus(const QString& text) {
    setStatus(ui->LabelFertig, text);
}

void TForm1::FormCreate() {
    // Has to come first: the font calls below and all later drawing go through CurrentCanvas.
    UGrafikK::InitCanvas(ui->PaintBox1->surface());
    CurrentCanvas->setFontName(QStringLiteral("Arial"));
    CurrentCanvas->setFontStyle(gfx::Bold);
    CurrentCanvas->setFontSize(10);
    {
        // The signal is blocked and the handler called by hand afterwards, so it runs exactly
        // once, whether or not the index changes.
        const QSignalBlocker block(ui->ComboBoxAttraktoren);
        ui->ComboBoxAttraktoren->setCurrentIndex(0);
    }
    ComboBoxAttraktorenClick();
    setStatus(ui->LabelFertig, QStringLiteral("Status:"));
}

// Canvas and scene are cleared together; a scene left behind would let orbits be added to a
// picture that is no longer there.
void TForm1::ClearPaintBox() {
    render::clearCanvas();
    m_scene.forget();
}

// A text that does not convert leaves the setting alone and takes the focus back, silently.
void TForm1::leaveReal(QLineEdit* edit, double& setting) {
    double value;
    if (numtext::parseReal(edit->text().toStdString(), value)) {
        setting = value;
        emit settingsChanged();
    } else {
        takeFocusBack(edit);
    }
}

void TForm1::leaveInt(QLineEdit* edit, std::int32_t& setting) {
    std::int32_t value;
    if (numtext::parseInt(edit->text().toStdString(), value)) {
        setting = value;
        emit settingsChanged();
    } else {
        takeFocusBack(edit);
    }
}

// The control that was to get the focus never sees a leave of its own for this.
void TForm1::takeFocusBack(QLineEdit* edit) {
    m_refocusing = true;
    edit->setFocus(Qt::OtherFocusReason);
    m_refocusing = false;
    // Set by hand as well, so that the next leave of the field counts even if setFocus() brought
    // no FocusIn.
    m_focusedEdit = edit;
}

// The leave handlers only store the value. The picture stays as it was until the next run, so
// fields and picture may differ in between.
void TForm1::Edit_xaExit() {
    leaveReal(ui->Edit_xa, IterationSettings.xa);
}
void TForm1::Edit_xeExit() {
    leaveReal(ui->Edit_xe, IterationSettings.xe);
}
void TForm1::Edit_yaExit() {
    leaveReal(ui->Edit_ya, IterationSettings.ya);
}
void TForm1::Edit_yeExit() {
    leaveReal(ui->Edit_ye, IterationSettings.ye);
}
void TForm1::Edit_xoExit() {
    leaveReal(ui->Edit_xo, IterationSettings.xo);
}
void TForm1::Edit_yoExit() {
    leaveReal(ui->Edit_yo, IterationSettings.yo);
}
void TForm1::Edit_aExit() {
    leaveReal(ui->Edit_a, IterationSettings.a);
}
void TForm1::Edit_bExit() {
    leaveReal(ui->Edit_b, IterationSettings.b);
}
void TForm1::Edit_cExit() {
    leaveReal(ui->Edit_c, IterationSettings.c);
}
void TForm1::Edit_dExit() {
    leaveReal(ui->Edit_d, IterationSettings.d);
}
void TForm1::Edit_nExit() {
    leaveInt(ui->Edit_n, IterationSettings.n);
}

// Keeps the rule that there is no grid without axes: switching the axes off takes the grid along,
// and a grid ticked without axes is unticked at once by CheckBoxRasterClick(). That slot is
// entered again by the change but finds nothing more to change.
void TForm1::CheckBoxKOSClick() {
    if (!ui->CheckBoxKOS->isChecked()) ui->CheckBoxRaster->setChecked(false);
}

void TForm1::CheckBoxRasterClick() {
    if (!ui->CheckBoxKOS->isChecked()) ui->CheckBoxRaster->setChecked(false);
}

void TForm1::BeendenClick() {
    // Leaves at once, without destructors or exit handlers, so anything to be kept must have been
    // stored by then.
    std::_Exit(0);
}

void TForm1::writeFields() {
    const Settings& s = IterationSettings;
    // n passes through the double parameter of setField(); each 32-bit integer is exact in a
    // double.
    setField(ui->Edit_n, s.n);
    setField(ui->Edit_xa, s.xa);
    setField(ui->Edit_xe, s.xe);
    setField(ui->Edit_ya, s.ya);
    setField(ui->Edit_ye, s.ye);
    setField(ui->Edit_xo, s.xo);
    setField(ui->Edit_yo, s.yo);
    setField(ui->Edit_a, s.a);
    setField(ui->Edit_b, s.b);
    setField(ui->Edit_c, s.c);
    setField(ui->Edit_d, s.d);
    // Sent once after all fields, so listeners never meet a half-written set of values.
    emit settingsChanged();
}

// Starts afresh with the chosen entry: orbits, kept pictures and the marked cycle belong to the
// previous one and go. No run is started; the picture waits for ButtonIteriere.
void TForm1::ComboBoxAttraktorenClick() {
    if (m_ownKind >= 0) {
        // The chooser's text was the own map's name; the user's choice replaces it.
        m_ownKind = -1;
        setWindowTitle(QStringLiteral("Zyrkola"));
    }
    setStatus(ui->LabelFertig, QStringLiteral("Status:"));
    m_points = 0;
    m_added.clear();
    m_kept.clear();
    const MapKind kind = this->kind();
    m_cycle.clear();
    // Scale and contrast are remembered for each map in m_appearanceOf; a map without a choice so
    // far gets the defaults.
    const auto chosen = m_appearanceOf.find(kind);
    m_appearance = chosen != m_appearanceOf.end() ? chosen->second : density::Appearance{};
    // Guards the look-ups in the catalogue, as the chooser's index need not be an entry, for
    // instance -1 when nothing is selected.
    if (catalogue::isEntry(kind)) {
        catalogue::applyPreset(kind, IterationSettings);
        showEnabledFields(kind);
    }
    writeFields();
    // Comes after the fields are written and before the notice, whose exec() would hold up the
    // listeners until the box is closed.
    emit entryChosen();
    if (catalogue::isEntry(kind) && catalogue::row(kind).notice) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Zyrkola"),
                        QString::fromUtf8(catalogue::row(kind).notice));
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
    }
}

void TForm1::ButtonIteriereMouseDown() {
    ClearPaintBox();
    setStatus(ui->LabelFertig, QStringLiteral("Ich rechne ..."));
}

void TForm1::showEnabledFields(MapKind kind) {
    // enabled is a set of bits, one for each input field; a field the map has no use for stays
    // visible but cannot be edited.
    const catalogue::Preset& p = catalogue::row(kind).preset;
    ui->Edit_a->setEnabled(p.enabled & catalogue::InA);
    ui->Edit_b->setEnabled(p.enabled & catalogue::InB);
    ui->Edit_c->setEnabled(p.enabled & catalogue::InC);
    ui->Edit_d->setEnabled(p.enabled & catalogue::InD);
    ui->Edit_xo->setEnabled(p.enabled & catalogue::InXo);
    ui->Edit_yo->setEnabled(p.enabled & catalogue::InYo);
}

void TForm1::ButtonIteriereClick() {
    runPicture(false);
}

// The common frame of each run. work gets the progress callback and draws; if it throws, the
// guards put the old status back and update the marks, and the exception goes on to the caller.
template <class Work>
void TForm1::runLike(Work work) {
    // Whatever started the run, the status says that it goes on; a run that fails leaves the
    // status as it was when the run began.
    const QString before = ui->LabelFertig->text();
    setStatus(ui->LabelFertig, QStringLiteral("Ich rechne ..."));
    auto restore = qScopeGuard([&] { setStatus(ui->LabelFertig, before); });
    // Whatever the run ended with, the circles follow what the picture shows.
    const auto marks = qScopeGuard([this] { showMarks(); });
    // The callback's result is false once Esc or stopRun() has asked for an end.
    const auto progress = [this](double done) { return m_runGuard->progress(done); };
    render::RunTimes t;
    {
        // The inner block ends the guard before the closing steps, so the window's title is
        // restored before the final status is written.
        const RunGuard::Scope guard(*m_runGuard);
        t = work(progress);
    }
    // From here on the run counts as done, so the guard must not bring the old status back.
    restore.dismiss();
    startTicks = t.startTicks;
    elapsedMs = t.elapsedMs;
    // A stopped run is no fault: its part of the picture stays and its time is shown, for example
    // "Abgebrochen nach 350 ms". With an own map, its name and a colon go in front.
    QString status = t.outcome == run::Outcome::Stopped ? QStringLiteral("Abgebrochen nach ")
                                                        : QStringLiteral("Fertig !     ");
    // An own map is named where the chooser's list cannot.
    if (m_ownKind >= 0)
        status = QString::fromUtf8(catalogue::entryName(m_ownKind)) + QStringLiteral(": ") + status;
    setStatus(ui->LabelFertig, status + QString::number(elapsedMs) + QStringLiteral(" ms"));
}

// The run of the picture the fields describe; with keepOrbits, with the orbits of the picture
// before it (their points and the added ones).
void TForm1::runPicture(bool keepOrbits) {
    // Must happen before picture() is called, which copies m_points and m_added.
    if (!keepOrbits) {
        m_points = 0;
        m_added.clear();
    }
    const Picture p = picture();
    // Guards fire in reverse order and after a fault too: runEnded goes out first, then the orbits
    // are taken over. runFinished below comes before both, and only when nothing was thrown.
    const auto takeOrbits = qScopeGuard([&] { takeOrbitsFromScene(); });
    const auto ended = qScopeGuard([this] { emit runEnded(); });
    runLike([&](const run::Progress& progress) {
        return m_scene.draw(p, IterationSettings, progress);
    });
    emit runFinished();
}

// Brings the form's record of orbits in line with the scene, so that picture() describes them and
// a later runAgain() can draw them again.
void TForm1::takeOrbitsFromScene() {
    m_points = m_scene.picture().points;
    m_added = m_scene.picture().added;
}

bool TForm1::fieldsShowPicture() {
    const Picture& drawn = m_scene.picture();
    Picture now = picture();
    // These four may differ: n says how many steps the next orbit gets, and the others can change
    // without a new picture. With n raised from 1000 to 5000 the answer is still yes; with xa
    // changed from -2 to -1 it is no, and the status asks for a new start.
    now.settings.n = drawn.settings.n;
    now.points = drawn.points;
    now.added = drawn.added;
    now.appearance = drawn.appearance;
    if (samePicture(now, drawn)) return true;
    setStatus(ui->LabelFertig,
              QStringLiteral("Die Einstellungen sind nicht die des Bildes: bitte neu starten"));
    return false;
}

// Adds an orbit starting at a pixel to the picture shown. Each refusal is explained in the status
// line, and nothing is changed before all tests have passed except that a zoom frame is taken
// away.
void TForm1::addOrbitAt(int x, int y) {
    cancelZoomFrame();
    const MapKind kind = this->kind();
    if (!catalogue::isOrbit(kind)) {
        setStatus(ui->LabelFertig, QStringLiteral("%1 hat keine Bahn, die sich hinzufügen lässt")
                                       .arg(QString::fromUtf8(catalogue::entryName(kind))));
        return;
    }
    if (!m_scene.shown()) {
        setStatus(ui->LabelFertig, QStringLiteral("Erst eine Iteration starten"));
        return;
    }
    if (!m_scene.canAdd()) {
        setStatus(ui->LabelFertig,
                  QStringLiteral("Höchstens %1 Bahnen in einem Bild").arg(MaxAddedOrbits));
        return;
    }
    if (!fieldsShowPicture()) return;
    fpu::clear();
    // The window comes from the drawn picture, because that is what the pixel was clicked in.
    const Settings& s = m_scene.picture().settings;
    using E = xmath::Ext<xmath::Checked>;
    const double xo = xmath::toDouble(E(UKosK::WorldX(x, s.xa, s.xe)));
    const double yo = xmath::toDouble(E(UKosK::WorldY(y, s.ya, s.ye)));
    // Takes over the scene's orbits after a fault as well. The menu is refreshed by hand, since
    // this path emits neither runFinished nor runEnded.
    const auto takeOrbits = qScopeGuard([&] {
        takeOrbitsFromScene();
        m_actions->refresh();
    });
    runLike([&](const run::Progress& progress) {
        return m_scene.add(xo, yo, IterationSettings.n, progress);
    });
}

void TForm1::goOn() {
    cancelZoomFrame();
    if (!m_scene.canGoOn()) {
        setStatus(ui->LabelFertig, QStringLiteral("Keine Bahn, die weitergehen kann"));
        return;
    }
    if (!fieldsShowPicture()) return;
    // Read before the run. Without added orbits it is the picture's own orbit that goes on, and
    // the listeners to finished runs are told; when only an added one continues, they are not.
    const bool own = m_scene.picture().added.empty();
    const auto takeOrbits = qScopeGuard([&] {
        takeOrbitsFromScene();
        m_actions->refresh();
    });
    const auto ended = qScopeGuard([this, own] {
        if (own) emit runEnded();
    });
    runLike(
        [&](const run::Progress& progress) { return m_scene.goOn(IterationSettings.n, progress); });
    if (own) emit runFinished();
}

// The hits have to be counted before they can be coloured, so with the density off a choice of
// colours switches it on and runs again. With it on, the present picture is merely recoloured; if
// the fields no longer match it, the choice waits for the next run.
void TForm1::setAppearance(density::Appearance a) {
    m_appearance = a;
    m_appearanceOf[kind()] = a;
    if (!m_density) {
        m_density = true;
        runAgain();
        return;
    }
    cancelZoomFrame();
    if (fieldsShowPicture()) m_scene.setAppearance(a);
}

// With the pen in Not mode each drawing inverts the pixels, so a second one with the same corners
// removes the frame: 0x102030 becomes 0xEFDFCF and then 0x102030 again. Calls must therefore come
// in pairs, with the corners unchanged in between.
void TForm1::drawZoomFrame() {
    CurrentCanvas->rectangle(zoomX1, zoomY1, zoomX2, zoomY2);
}

void TForm1::PaintBox1MouseDown(Qt::MouseButton, unsigned shift, int x, int y) {
    // Compares the whole state, so a press with Ctrl, Shift or a second button held begins no
    // frame.
    if (shift != ssLeft) return;
    zoomActive = true;
    // A clear fill leaves the inside of the frame alone; only its outline is inverted.
    CurrentCanvas->setFillStyle(gfx::FillStyle::Clear);
    CurrentCanvas->setPenMode(gfx::PenMode::Not);
    CurrentCanvas->setPenWidth(1);
    CurrentCanvas->setPenStyle(gfx::PenStyle::Dot);
    zoomX1 = zoomX2 = x;
    zoomY1 = zoomY2 = y;
    drawZoomFrame();
}

void TForm1::PaintBox1MouseMove(unsigned shift, int x, int y) {
    fpu::clear();
    UCursor6::SetPaintCursor(*ui->PaintBox1, 0);
    ui->PaintBox1->setToolTip(PaintHint);
    const Settings& s = IterationSettings;
    const double wx =
        readout(xmath::toDouble(xmath::Ext<xmath::Checked>(UKosK::WorldX(x, s.xa, s.xe))));
    const double wy =
        readout(xmath::toDouble(xmath::Ext<xmath::Checked>(UKosK::WorldY(y, s.ya, s.ye))));
    setStatus(ui->LabelMauspos, QStringLiteral("Mausposition: (") + real(wx) +
                                    QStringLiteral(" | ") + real(wy) + QStringLiteral(")"));
    // The frame follows the pointer only during a drag begun by a plain left press.
    if (zoomActive && shift == ssLeft) {
        // Removes the frame at the old corners, which must happen before they are overwritten.
        drawZoomFrame();
        zoomX2 = x;
        zoomY2 = y;
        drawZoomFrame();
    }
}

void TForm1::PaintBox1MouseUp(Qt::MouseButton, unsigned, int, int) {
    if (!zoomActive) return;
    fpu::clear();
    // The last drawing removes the frame, so the surface holds the plain picture again before
    // showWindow() may keep it.
    drawZoomFrame();
    CurrentCanvas->setPenMode(gfx::PenMode::Copy);
    // Every release ends the drag, also one that does not accept the frame and one whose
    // re-run fails, so no later release can zoom again with these corners.
    zoomActive = false;
    // Only a drag to the right and downwards zooms. From (300, 200) to (100, 400) the test 300 <
    // 100 fails and the picture stays; a click without movement fails likewise.
    if (!(zoomX1 < zoomX2 && zoomY1 < zoomY2)) return;

    const Settings& s = IterationSettings;
    const long double xa = UKosK::WorldX(zoomX1, s.xa, s.xe);
    const long double xe = UKosK::WorldX(zoomX2, s.xa, s.xe);
    // Pixel rows count downwards and world y upwards, so the lower edge zoomY2 gives the new ya
    // and zoomY1 the new ye.
    const long double ya = UKosK::WorldY(zoomY2, s.ya, s.ye);
    const long double ye = UKosK::WorldY(zoomY1, s.ya, s.ye);
    using E = xmath::Ext<xmath::Checked>;
    const double nxa = xmath::toDouble(E(xa));
    const double nxe = xmath::toDouble(E(xe));
    const double nya = xmath::toDouble(E(ya));
    const double nye = xmath::toDouble(E(ye));
    // All four bounds are converted before this, so a fault there leaves the history alone. The
    // old window has to be sent now, as showWindow() overwrites it.
    emit zoomAccepted({s.xa, s.xe, s.ya, s.ye});
    showWindow({nxa, nxe, nya, nye});
}

void TForm1::ButtonIntervalleClick() {
    // The first member selects the text: true for the intervals, false for the parameters. The
    // values are those of the fields, which need not be those of the picture.
    m_scene.writeText({true, kind(), IterationSettings});
}

void TForm1::ButtonParameterClick() {
    m_scene.writeText({false, kind(), IterationSettings});
}

// Draws anew while keeping the orbits in m_points and m_added; ButtonIteriereClick() drops them
// instead.
void TForm1::runAgain() {
    ClearPaintBox();
    runPicture(true);
}

// The picture shown, when it is complete and the one the fields describe, is kept to be shown
// again.
void TForm1::keepShownPicture() {
    // A zoom frame would be inside the image, and a picture that is unfinished or differs from the
    // fields would later be found under the wrong settings.
    if (zoomActive || !m_scene.complete() || !samePicture(m_scene.picture(), picture())) return;
    m_kept.keep(m_scene, ui->PaintBox1->surface().image());
}

bool TForm1::showKeptPicture() {
    gfx::Surface& surface = ui->PaintBox1->surface();
    // The image has to have the surface's present size, since it is copied over pixel by pixel;
    // after a resize a picture kept at the old size cannot be used.
    const KeptPictures::Kept* k = m_kept.find(picture(), surface.image().size());
    if (!k) return false;
    const gfx::Raster r = surface.raster();
    // Copied row by row because the two images may pad their rows differently; a row of 600 pixels
    // is 2400 bytes.
    for (int y = 0; y < r.height; ++y)
        std::memcpy(r.bits + y * r.stride, k->image.constScanLine(y),
                    static_cast<std::size_t>(r.width) * sizeof(std::uint32_t));
    surface.requestUpdate(surface.clipRect());
    m_scene = k->scene;
    takeOrbitsFromScene();
    // A run would have put these into the settings itself, so they are taken over from the kept
    // picture.
    IterationSettings.dx = m_scene.picture().settings.dx;
    IterationSettings.dy = m_scene.picture().settings.dy;
    setStatus(ui->LabelFertig, QStringLiteral("Fertig !     Bild aus dem Speicher"));
    // Both signals are sent as after a successful run, so listeners need not know that nothing was
    // computed.
    emit runFinished();
    emit runEnded();
    return true;
}

void TForm1::showWindow(const PlotWindow& w) {
    // Must come before the settings change, because it keeps the picture only while the fields
    // still describe it.
    keepShownPicture();
    Settings& s = IterationSettings;
    s.xa = w.xa;
    s.xe = w.xe;
    s.ya = w.ya;
    s.ye = w.ye;
    setField(ui->Edit_xa, s.xa);
    setField(ui->Edit_xe, s.xe);
    setField(ui->Edit_ya, s.ya);
    setField(ui->Edit_ye, s.ye);
    emit settingsChanged();
    // Going back to a window seen before can thus be answered from memory without a run.
    if (!showKeptPicture()) runAgain();
}

// The added orbits belong to the picture with the old start point, so they are dropped before
// runAgain(), which would draw them again.
void TForm1::startFrom(double xo, double yo) {
    m_points = 0;
    m_added.clear();
    IterationSettings.xo = xo;
    IterationSettings.yo = yo;
    setField(ui->Edit_xo, xo);
    setField(ui->Edit_yo, yo);
    emit settingsChanged();
    runAgain();
}

bool TForm1::running() const {
    // The guard may be asked for before the constructor has made it; that counts as not running.
    return m_runGuard && m_runGuard->running();
}

void TForm1::stopRun() {
    if (m_runGuard) m_runGuard->stop();
}

void TForm1::setValuesAndRun(const std::vector<std::pair<Value, double>>& values) {
    m_points = 0;
    m_added.clear();
    // All values are stored before the fields are written, so several changes cause one
    // settingsChanged and one run.
    for (const auto& [which, v] : values)
        valueIn(IterationSettings, which) = v;
    writeFields();
    runAgain();
}

void TForm1::markCycle(const std::vector<maps::Point>& cycle, const skeleton::Marker& m) {
    m_cycle = cycle;
    m_cycleMarker = m;
    // Remembers the window at this moment; showMarks() hides the cycle once the window differs and
    // shows it again when it returns.
    m_cycleWindow = IterationSettings;
    showMarks();
}

namespace {

// The one local file of a drop, or none.
QString droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

QByteArray TForm1::shownPictureAsFigure(figure::Kind kind, QSize size) {
    // A copy of the picture as drawn, not of the fields, so values edited since do not get into
    // the file.
    Picture p = m_scene.picture();
    return render::renderFigure(kind, p, size.isEmpty() ? ui->PaintBox1->size() : size,
                                m_scene.textLines());
}

QImage TForm1::shownPictureAt(QSize size) {
    Picture p = m_scene.picture();
    // A fault of the orbit: its points up to there, as the window shows them.
    QString fault;
    return render::renderPicture(p, size, m_scene.textLines(), nullptr, &fault);
}

void TForm1::dragEnterEvent(QDragEnterEvent* e) {
    if (!droppedFile(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* e) {
    const QString path = droppedFile(e->mimeData());
    if (path.isEmpty()) return;
    e->acceptProposedAction();
    handleFaults([&] { pictureActions().open(path); });
}

void TForm1::showSkeleton(std::shared_ptr<const skeleton::Skeleton> k, const Picture& of) {
    m_skeleton = std::move(k);
    m_skeletonOf = of;
    showMarks();
}

void TForm1::showMarks() {
    // The skeleton while the map and its parameters are those it was found for.
    ui->PaintBox1->setSkeleton(
        m_skeleton && sameMapAndParameters(picture(), m_skeletonOf) ? m_skeleton : nullptr,
        IterationSettings);
    std::vector<QPoint> at;
    // A cycle only in the window it was found for.
    const Settings& s = IterationSettings;
    const Settings& w = m_cycleWindow;
    if (s.xa == w.xa && s.xe == w.xe && s.ya == w.ya && s.ye == w.ye) {
        const QSize size = ui->PaintBox1->size();
        for (const maps::Point& p : m_cycle) {
            // The Unchecked conversion allows for points far outside the window. The result is
            // tested as long long and made an int only once it lies within the area.
            const long long x = mapping::screenX<xmath::Unchecked>(p.x, s.xa, s.xe, size.width());
            const long long y = mapping::screenY<xmath::Unchecked>(p.y, s.ya, s.ye, size.height());
            fpu::clear();
            if (x >= 0 && x < size.width() && y >= 0 && y < size.height())
                at.emplace_back(static_cast<int>(x), static_cast<int>(y));
        }
    }
    // Marks the border in the list: the entries before it belong to the cycle, those after it to
    // added orbits.
    const std::size_t ofCycle = at.size();
    // Added orbits that came to a cycle: a few pixels each; in the large view each ring in its
    // orbit's colour.
    std::vector<QRgb> colours;
    for (const scene::Scene::FewPixel& f : m_scene.fewPixelOrbits(16)) {
        at.emplace_back(f.x, f.y);
        if (m_projector) colours.push_back(f.colour);
    }
    ui->PaintBox1->setMarks(std::move(at), ofCycle, m_cycleMarker, std::move(colours));
}

int TForm1::kind() const {
    // An own map takes precedence, as the chooser then has no index to offer; m_ownKind is -1 when
    // none is shown.
    return m_ownKind >= 0 ? m_ownKind : ui->ComboBoxAttraktoren->currentIndex();
}

void TForm1::showKind(MapKind kind) {
    // Without the block the chooser could set off its own handler, which loads the preset over the
    // values the caller is about to show.
    const QSignalBlocker block(ui->ComboBoxAttraktoren);
    if (ownmaps::isOwn(kind) && catalogue::isMap(kind)) {
        m_ownKind = kind;
        const QString name = QString::fromUtf8(catalogue::entryName(kind));
        ui->ComboBoxAttraktoren->setCurrentIndex(-1);
        // Set after the index, because choosing index -1 clears the text of an editable combo box.
        ui->ComboBoxAttraktoren->setEditText(name);
        setWindowTitle(QStringLiteral("Zyrkola – ") + name);
    } else {
        m_ownKind = -1;
        ui->ComboBoxAttraktoren->setCurrentIndex(kind);
        setWindowTitle(QStringLiteral("Zyrkola"));
    }
    if (catalogue::isMap(kind)) showEnabledFields(kind);
}

void TForm1::showOwnMap(MapKind kind) {
    if (!catalogue::isMap(kind)) return;
    cancelZoomFrame();
    m_points = 0;
    m_added.clear();
    // picture() carries an own map's kind but not its definition, so pictures kept from before a
    // change of the map could be mistaken for the new one.
    m_kept.clear();
    m_cycle.clear();
    const auto chosen = m_appearanceOf.find(kind);
    m_appearance = chosen != m_appearanceOf.end() ? chosen->second : density::Appearance{};
    showKind(kind);
    catalogue::applyPreset(kind, IterationSettings);
    writeFields();
    emit entryChosen();
    ButtonIteriereMouseDown();
    runPicture(false);
}

// Describes what a run would draw now; what is on the screen is m_scene.picture().
Picture TForm1::picture() const {
    Picture p;
    p.kind = kind();
    p.settings = IterationSettings;
    p.axes = ui->CheckBoxKOS->isChecked();
    p.grid = ui->CheckBoxRaster->isChecked();
    p.density = m_density;
    p.points = m_points;
    p.added = m_added;
    p.appearance = m_appearance;
    p.projector = m_projector;
    return p;
}

// Also called while PictureActions is being built, when no scene is shown yet; then just the
// switch and the surface's halo are set.
void TForm1::setProjector(bool on) {
    m_projector = on;
    ui->PaintBox1->surface().setHalo(on);
    cancelZoomFrame();
    // The picture shown at once with large points or the specified ones; its texts, written
    // with or without the halo, come again with the next run.
    if (m_scene.shown() && fieldsShowPicture()) m_scene.setProjector(on);
    if (m_scene.shown()) showMarks();
    ui->PaintBox1->update();
}

void TForm1::showPicture(const Picture& p) {
    showKind(p.kind);
    // dx and dy stay those of the present settings instead of coming from the opened picture.
    const Settings kept = IterationSettings;
    IterationSettings = p.settings;
    IterationSettings.dx = kept.dx;
    IterationSettings.dy = kept.dy;
    writeFields();
    // The axes go before the grid: with the axes still off, CheckBoxRasterClick() would take the
    // grid away again.
    ui->CheckBoxKOS->setChecked(p.axes);
    ui->CheckBoxRaster->setChecked(p.grid);
    m_density = p.density;
    // Empties the zoom history, so that "Zurück" does not lead into the picture shown before.
    emit entryChosen();
    m_kept.clear();
    // Set last, so that runAgain() draws the orbits that came with the picture.
    m_points = p.points;
    m_added = p.added;
    m_appearance = p.appearance;
    runAgain();
}

// Called before anything else draws into the surface, because a frame left there would be
// overdrawn and could no longer be removed by inverting it.
void TForm1::cancelZoomFrame() {
    if (!zoomActive) return;
    drawZoomFrame();
    // Back to normal drawing; in Not mode whatever is drawn next would only invert the pixels
    // beneath it.
    CurrentCanvas->setPenMode(gfx::PenMode::Copy);
    zoomActive = false;
}
