/*
 * Offers one to three times the shown size or a typed one. The index of the choice carries the
 * meaning: 0 to 2 stand for the factors 1 to 3, and 3 for the typed size, so the order of the
 * entries must match the tests in the handler and in size().
 */
#include "SizeChooser.h"

#include "NumText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

SizeChooser::SizeChooser(QSize shown, QWidget* parent) : QWidget(parent), m_shown(shown) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("Bildgröße:"), this));
    choice = new QComboBox(this);
    for (int k = 1; k <= 3; ++k)
        choice->addItem(QStringLiteral("%1 (%2 × %3)")
                            .arg(k == 1   ? QStringLiteral("wie das Fenster")
                                 : k == 2 ? QStringLiteral("doppelt")
                                          : QStringLiteral("dreifach"))
                            .arg(k * shown.width())
                            .arg(k * shown.height()));
    choice->addItem(QStringLiteral("eigene"));
    width = new QLineEdit(QString::number(shown.width()), this);
    height = new QLineEdit(QString::number(shown.height()), this);
    for (QLineEdit* e : {width, height}) {
        e->setMaximumWidth(80);
        e->setEnabled(false);
        e->setToolTip(QStringLiteral("Pixel; das Bild wird dafür neu gezeichnet"));
    }
    row->addWidget(choice);
    row->addWidget(width);
    row->addWidget(new QLabel(QStringLiteral("×"), this));
    row->addWidget(height);
    row->addStretch();
    // Connected only after the entries and both fields exist: adding the first entry already
    // changes the index, and the handler uses the fields. With 400 × 300 shown, index 1 writes 800
    // and 600; switching to "eigene" leaves those numbers as the start for typing.
    connect(choice, &QComboBox::currentIndexChanged, this, [this](int i) {
        width->setEnabled(i == 3);
        height->setEnabled(i == 3);
        if (i < 3) {
            width->setText(QString::number((i + 1) * m_shown.width()));
            height->setText(QString::number((i + 1) * m_shown.height()));
        }
    });
}

// The limit applies to typed sizes only; a multiple of the shown size is returned as it is. A
// failed check gives a default QSize, which is invalid, so callers test for that.
QSize SizeChooser::size(int largest) const {
    if (choice->currentIndex() < 3) return m_shown * (choice->currentIndex() + 1);
    std::int32_t w = 0, h = 0;
    if (!numtext::parseInt(width->text().trimmed().toStdString(), w) ||
        !numtext::parseInt(height->text().trimmed().toStdString(), h) || w < 1 || h < 1 ||
        w > largest || h > largest)
        return {};
    return {w, h};
}
