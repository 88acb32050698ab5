/*
 * Edits the two ranges of a plot window as text and gives them back as numbers. The four fields
 * keep the order xa, xe, ya, ye throughout, so row r owns the fields 2r and 2r + 1. Both the
 * button and Return end in accept(), which asks problem() first and stores the ranges only when it
 * finds nothing; until then ranges() does not hold the typed values.
 */
#include "RangeDialog.h"

#include "NumText.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

RangeDialog::RangeDialog(QWidget* parent, const QString& horizontal, const QString& vertical,
                         const PlotWindow& now)
    : QDialog(parent), m_names{horizontal, vertical} {
    setWindowTitle(QStringLiteral("Zyrkola – Bereich"));
    auto* grid = new QGridLayout(this);
    const double values[4] = {now.xa, now.xe, now.ya, now.ye};
    for (int i = 0; i < 4; ++i) {
        m_fields[static_cast<std::size_t>(i)] = new QLineEdit(
            QString::fromStdString(numtext::formatReal(static_cast<long double>(values[i]))), this);
        m_fields[static_cast<std::size_t>(i)]->setMinimumWidth(160);
    }
    const QString rows[2] = {QStringLiteral("waagrecht %1 von").arg(horizontal),
                             QStringLiteral("senkrecht %1 von").arg(vertical)};
    for (int r = 0; r < 2; ++r) {
        grid->addWidget(new QLabel(rows[r], this), r, 0);
        grid->addWidget(field(2 * r), r, 1);
        grid->addWidget(new QLabel(QStringLiteral("bis"), this), r, 2);
        grid->addWidget(field(2 * r + 1), r, 3);
    }
    m_problem = new QLabel(this);
    m_problem->setStyleSheet(QStringLiteral("color: #b2182b"));
    grid->addWidget(m_problem, 2, 0, 1, 4);
    auto* compute = new QPushButton(QStringLiteral("Rechnen"), this);
    // Return in a field presses the default button and so runs accept().
    compute->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(compute);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 4);
    connect(compute, &QPushButton::clicked, this, &RangeDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &RangeDialog::reject);
    field(0)->setFocus();
    field(0)->selectAll();
}

QString RangeDialog::problem() const {
    double v[4];
    for (int i = 0; i < 4; ++i)
        if (!numtext::parseReal(field(i)->text().trimmed().toStdString(), v[i]))
            return QStringLiteral("„%1“ ist keine Zahl.").arg(field(i)->text());
    // Runs only after all four texts have parsed, so v is filled. Only equal ends are refused: 3
    // to 1 passes as a reversed range, 2 to 2 does not.
    for (int r = 0; r < 2; ++r)
        if (!(v[2 * r] != v[2 * r + 1]))
            return QStringLiteral("Der Bereich von %1 ist leer: Anfang und Ende sind gleich.")
                .arg(m_names[r]);
    return {};
}

void RangeDialog::accept() {
    const QString why = problem();
    // Set even when empty, which clears the message of an earlier attempt.
    m_problem->setText(why);
    if (!why.isEmpty()) {
        // Selects the first text that does not parse, so that typing replaces it.
        for (QLineEdit* f : m_fields) {
            double v;
            if (!numtext::parseReal(f->text().trimmed().toStdString(), v)) {
                f->setFocus();
                f->selectAll();
                break;
            }
        }
        return;
    }
    double v[4];
    // The results can be ignored because problem() has just parsed the same trimmed texts.
    for (int i = 0; i < 4; ++i)
        numtext::parseReal(field(i)->text().trimmed().toStdString(), v[i]);
    m_ranges = {v[0], v[1], v[2], v[3]};
    // Comes last because it closes the dialog and emits accepted, whose receivers may read
    // ranges() at once.
    QDialog::accept();
}
