/*
 * Records a film in which one or two values of the map run from a start to an end. record() checks
 * the path, turns the fields into a sweep and options with read(), and starts a job that renders
 * into a file and commits it only on success. The worker shares just the Progress object with the
 * dialog; poll() reads the frame count from it while the job runs, and the failure and note after
 * it has ended. Cancelling, closing and destroying the dialog all cancel the job.
 */
#include "FilmDialog.h"

#include "Catalogue.h"
#include "Faults.h"
#include "Fields.h"
#include "FileDialogs.h"
#include "Files.h"
#include "MainWindowLink.h"
#include "NumText.h"
#include "Texts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// The choosable values depend on the map and are read once, here; m_values keeps their order, and
// the combo boxes are translated back through it by index. A `chosen` value the map does not have
// falls back to the first entry.
FilmDialog::FilmDialog(MainWindowLink& main, QWidget* parent, Value chosen, double start,
                       double end)
    : QDialog(parent), m_main(main), m_progress(std::make_shared<Progress>()) {
    setWindowTitle(QStringLiteral("Zyrkola – Film aufnehmen"));
    const Picture p = m_main.picture();
    m_values = axesOf(p.kind);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    const auto field = [&](const QString& text, const QString& tip) {
        auto* edit = new QLineEdit(text, this);
        edit->setToolTip(tip);
        return edit;
    };
    value = new QComboBox(this);
    second = new QComboBox(this);
    second->addItem(QStringLiteral("–"));
    for (const Value v : m_values) {
        value->addItem(QLatin1String(valueName(v)));
        second->addItem(QLatin1String(valueName(v)));
    }
    const auto at = std::find(m_values.begin(), m_values.end(), chosen);
    value->setCurrentIndex(at == m_values.end() ? 0 : static_cast<int>(at - m_values.begin()));
    from = field(fieldText(start), QStringLiteral("Der Wert im ersten Bild"));
    to = field(fieldText(end), QStringLiteral("Der Wert im letzten Bild"));
    secondFrom = field(QString(), QStringLiteral("Der zweite Wert im ersten Bild"));
    secondTo = field(QString(), QStringLiteral("Der zweite Wert im letzten Bild"));
    const auto row = [&](QWidget* a, QWidget* b, QWidget* c) {
        auto* line = new QHBoxLayout;
        line->addWidget(a);
        line->addWidget(new QLabel(QStringLiteral("von"), this));
        line->addWidget(b);
        line->addWidget(new QLabel(QStringLiteral("bis"), this));
        line->addWidget(c);
        return line;
    };
    form->addRow(QStringLiteral("Größe:"), row(value, from, to));
    form->addRow(QStringLiteral("und:"), row(second, secondFrom, secondTo));
    // Entry 0 of `second` is the dash for no second value, so entry i stands for m_values[i - 1].
    // Both ends are preset to the main window's present value, which leaves the value constant
    // until one is edited; once the first field has text, neither is overwritten.
    connect(second, &QComboBox::currentIndexChanged, this, [this](int index) {
        secondFrom->setEnabled(index > 0);
        secondTo->setEnabled(index > 0);
        if (index > 0 && secondFrom->text().isEmpty()) {
            const double v = valueOf(m_main.picture().settings, m_values[index - 1]);
            secondFrom->setText(fieldText(v));
            secondTo->setText(fieldText(v));
        }
    });
    // The dash became the current entry before the slot was connected, so the fields have to be
    // disabled by hand for the initial state.
    secondFrom->setEnabled(false);
    secondTo->setEnabled(false);
    frames = field(QStringLiteral("100"), QStringLiteral("So viele Bilder von Anfang bis Ende"));
    fps = field(QStringLiteral("25"), QStringLiteral("Bilder je Sekunde beim Abspielen"));
    const QSize shown = m_main.pictureSize();
    frameSize = field(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height()),
                      QStringLiteral("Breite x Höhe in Pixeln; vorgegeben die des Bildes"));
    hold = field(QStringLiteral("0"),
                 QStringLiteral("Das erste und das letzte Bild so viele Bilder länger"));
    form->addRow(QStringLiteral("Bilder:"), frames);
    form->addRow(QStringLiteral("Bilder je Sekunde:"), fps);
    form->addRow(QStringLiteral("Bildgröße:"), frameSize);
    form->addRow(QStringLiteral("Anfang und Ende halten:"), hold);
    m_bar = new QProgressBar(this);
    // A range of 0 to 0 would make QProgressBar show its moving busy display; 0 to 1 gives an
    // empty bar until record() sets the real number of frames.
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    layout->addWidget(m_bar);
    m_status =
        new QLabel(QStringLiteral("WebM (VP9), MP4 (H.264) oder GIF, nach der Endung"), this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    recordButton = new QPushButton(QStringLiteral("Aufnehmen …"), this);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    buttons->addStretch();
    buttons->addWidget(recordButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(recordButton, &QPushButton::clicked, this, [this] {
        handleFaults([&] {
            const QString path = filedialogs::askSave(
                this, QStringLiteral("Film aufnehmen"),
                QStringLiteral("WebM-Filme (*.webm);;MP4-Filme (*.mp4);;GIF-Animationen (*.gif)"),
                QStringLiteral("film.webm"), QStringLiteral("webm"));
            if (!path.isEmpty()) record(path);
        });
    });
    connect(cancel, &QPushButton::clicked, this, &FilmDialog::reject);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] { handleFaults([&] { poll(); }); });
}

// The job is cancelled before the members go. What the worker still writes lands in the shared
// Progress, which its own pointer keeps alive.
FilmDialog::~FilmDialog() {
    m_job.cancel();
}

// Returns an empty string on success, else the reason without its full stop, which record() adds.
// The sweep is cleared first, while in the options only fps and size are set, so a format chosen
// by the caller survives. On failure both may be partly filled and must not be used.
QString FilmDialog::read(film::Sweep& s, film::Options& o) const {
    s = {};
    const auto first = static_cast<std::size_t>(value->currentIndex());
    // An empty combo box has index -1, which as an unsigned number is larger than any size, so
    // this one test also covers a map without values.
    if (first >= m_values.size()) return QStringLiteral("Die Abbildung hat keine Größe dafür");
    double a = 0, b = 0;
    if (!realIn(from, a) || !realIn(to, b)) return QStringLiteral("Von und bis brauchen eine Zahl");
    s.vary.push_back(m_values[first]);
    s.from.push_back(a);
    s.to.push_back(b);
    if (second->currentIndex() > 0) {
        const Value v = m_values[static_cast<std::size_t>(second->currentIndex() - 1)];
        if (v == s.vary.front()) return QStringLiteral("Zweimal dieselbe Größe");
        if (!realIn(secondFrom, a) || !realIn(secondTo, b))
            return QStringLiteral("Von und bis der zweiten Größe brauchen eine Zahl");
        s.vary.push_back(v);
        s.from.push_back(a);
        s.to.push_back(b);
    }
    if (!wholeIn(frames, s.frames)) return QStringLiteral("Bilder braucht eine ganze Zahl");
    if (!wholeIn(hold, s.hold)) return QStringLiteral("Halten braucht eine ganze Zahl");
    if (!wholeIn(fps, o.fps)) return QStringLiteral("Bilder je Sekunde braucht eine ganze Zahl");
    // "640 x 480" splits into two parts that are trimmed to 640 and 480. A missing part, a third
    // part or text that is no number sets w to 0, so the range test below gives the one message
    // for every kind of bad entry.
    const QStringList wh = frameSize->text().trimmed().split(QLatin1Char('x'));
    std::int32_t w = 0, h = 0;
    if (wh.size() != 2 || !numtext::parseInt(wh[0].trimmed().toStdString(), w) ||
        !numtext::parseInt(wh[1].trimmed().toStdString(), h))
        w = 0;
    if (w < 2 || h < 2 || w > 16384 || h > 16384)
        return QStringLiteral("Bildgröße: Breite x Höhe, je 2 bis 16384 Pixel");
    o.size = QSize(w, h);
    return {};
}

// True means the recording has started, not that a film exists; how it ended is told by poll() in
// the status line. The checks come before any change to the bar, the button or m_path, so a
// refusal leaves those as they were.
bool FilmDialog::record(const QString& path) {
    if (busy()) return false;
    const std::optional<film::Format> format = film::formatOf(QFile::encodeName(path));
    if (!format) {
        setStatus(QStringLiteral("%1 endet weder auf .webm noch auf .mp4 noch auf .gif")
                      .arg(QFileInfo(path).fileName()));
        return false;
    }
    film::Sweep s;
    film::Options o;
    o.format = *format;
    if (const QString why = read(s, o); !why.isEmpty()) {
        setStatus(why + QLatin1Char('.'));
        return false;
    }
    Picture p = m_main.picture();
    o.texts = m_main.textLines();
    if (const QString why = film::refusal(p, s, o); !why.isEmpty()) {
        setStatus(why + QLatin1Char('.'));
        return false;
    }
    m_path = path;
    m_total = film::frameCount(s);
    m_bar->setRange(0, m_total);
    m_bar->setValue(0);
    // A new object for each recording, so counts or messages of an earlier one cannot appear in
    // this one.
    m_progress = std::make_shared<Progress>();
    recordButton->setEnabled(false);
    setStatus(QStringLiteral("Bild 0 von %1").arg(m_total));
    // Everything is captured by value: the film shows the picture, texts and fields as they were
    // at the start, whatever is changed in the main window or the dialog meanwhile.
    m_job.start([progress = m_progress, p, s, o,
                 target = QFile::encodeName(path)](const std::atomic<bool>& cancel) {
        files::SafeFile file(target);
        film::Output out = film::Output::to(file);
        const film::Made made =
            film::make(p, s, o, out, cancel, [&](int done) { progress->frames = done; });
        QString why = made.failure;
        // The file is committed only if the film was made without a failure. Where making it
        // failed and the file has a failure of its own, the file's message replaces the other.
        if (why.isEmpty() && !file.commit())
            why = file.failure();
        else if (!why.isEmpty() && !file.failure().isEmpty())
            why = file.failure();
        progress->failure = why;
        progress->note = film::faultNote(made, s);
    });
    m_timer.start();
    return true;
}

// While the job runs only the frame count is read. Once it has ended the timer stops and the
// button is enabled again, whether the film succeeded, failed or was cancelled.
void FilmDialog::poll() {
    m_bar->setValue(m_progress->frames.load());
    if (busy()) {
        setStatus(QStringLiteral("Bild %1 von %2").arg(m_progress->frames.load()).arg(m_total));
        return;
    }
    m_timer.stop();
    recordButton->setEnabled(true);
    // Cancellation comes first, so that a message caused by stopping is not shown as a failure;
    // then the job's own failure, then what the worker noted. An empty result means the file was
    // saved.
    QString failure = m_job.cancelled()          ? QStringLiteral("Abgebrochen")
                      : !m_job.failure().empty() ? QString::fromStdString(m_job.failure())
                                                 : m_progress->failure;
    if (failure.isEmpty()) {
        filedialogs::remember(m_path);
        setStatus(QStringLiteral("Gespeichert: ") + QFileInfo(m_path).fileName() +
                  (m_progress->note.isEmpty() ? QString()
                                              : QStringLiteral(" (%1)").arg(m_progress->note)));
    } else {
        setStatus(failure == QStringLiteral("Abgebrochen")
                      ? failure
                      : QStringLiteral("%1: %2.").arg(QFileInfo(m_path).fileName(), failure));
    }
}

// Leaves the timer running, because poll() has to enable the button again when the job has really
// ended.
void FilmDialog::stop() {
    if (!busy()) return;
    m_job.cancel();
    setStatus(QStringLiteral("Abgebrochen"));
}

QString FilmDialog::status() const {
    return m_status->text();
}

void FilmDialog::setStatus(const QString& text) {
    m_status->setText(text);
}

// While recording, Abbrechen or Esc only stops the film and the dialog stays open; pressed again
// when idle, it closes.
void FilmDialog::reject() {
    if (busy()) return stop();
    QDialog::reject();
}

// Closing by the window frame stops a recording too, before QDialog handles the event.
void FilmDialog::closeEvent(QCloseEvent* e) {
    stop();
    QDialog::closeEvent(e);
}
