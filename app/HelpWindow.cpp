/*
 * Shows a two-column table of keys and mouse actions in one rich text label. Fixed supplies the
 * rows that no action stands for, and the main window's own actions supply the rest. The table is
 * put together in showEvent, so each showing reflects the actions and shortcuts as they are then.
 */
#include "HelpWindow.h"

#include <QAction>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// What the mouse and the keys without an action of their own do.
const QPair<const char*, const char*> Fixed[] = {
    {"Ziehen mit der linken Maustaste", "Zoomrahmen; beim Loslassen wird hineingezoomt"},
    {"Strg + Klick auf das Bild", "Bahn von diesem Punkt hinzufügen, in der nächsten Farbe"},
    {"Rechtsklick auf das Bild", "Menü des Bildes"},
    {"Maus über dem Bild",
     "Mausposition in Weltkoordinaten; in der Dichte auch die Treffer des Pixels"},
    {"Esc", "bricht eine Rechnung ab und verwirft einen Zoomrahmen"},
    {"Tab, Umschalt+Tab", "nächstes, voriges Feld; ein Feld gilt, wenn man es verlässt"},
    {"Eingabe auf einer Schaltfläche", "drückt sie"},
};

} // namespace

HelpWindow::HelpWindow(QWidget* mainWindow) : QDialog(mainWindow), m_main(mainWindow) {
    setWindowTitle(QStringLiteral("Zyrkola – Tasten und Maus"));
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::RichText);
    // Lets the user select the text with the mouse and copy it.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
}

QList<QPair<QString, QString>> HelpWindow::rows() const {
    QList<QPair<QString, QString>> rows;
    // The literals hold umlauts as UTF-8, so they are decoded explicitly.
    for (const auto& [what, does] : Fixed)
        rows.append({QString::fromUtf8(what), QString::fromUtf8(does)});
    for (const QAction* a : m_main->actions()) {
        // An action lacking a key or a text would give a half-empty row.
        if (a->shortcut().isEmpty() || a->text().isEmpty()) continue;
        QString text = a->text();
        // The dots that announce a dialog are dropped: "Bild speichern …" is listed as "Bild
        // speichern".
        text.remove(QStringLiteral(" …"));
        rows.append({a->shortcut().toString(QKeySequence::NativeText), text});
    }
    return rows;
}

void HelpWindow::showEvent(QShowEvent* e) {
    QString html = QStringLiteral("<table cellspacing='2' cellpadding='3'>");
    // Both cells are escaped because the label reads its text as markup, and a "<" in an action's
    // text would otherwise be taken for a tag.
    for (const auto& [what, does] : rows())
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(what.toHtmlEscaped(), does.toHtmlEscaped());
    html += QStringLiteral("</table>");
    m_text->setText(html);
    // The size has to follow the new table, which may have gained or lost rows since the last
    // showing.
    adjustSize();
    QDialog::showEvent(e);
}
