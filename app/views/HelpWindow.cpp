/*
 * Fills the dialog afresh at each show from the fixed rows followed by the window's actions as
 * they stand then, so an action added or a shortcut changed in between is listed at the next
 * opening.
 */
#include "HelpWindow.h"

#include <QAction>
#include <QLabel>
#include <QVBoxLayout>

HelpWindow::HelpWindow(QWidget* window, const QString& title, Rows fixed)
    : QDialog(window), m_window(window), m_fixed(std::move(fixed)) {
    setWindowTitle(title);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::RichText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setWordWrap(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
}

HelpWindow::Rows HelpWindow::rows() const {
    Rows rows = m_fixed;
    for (const QAction* a : m_window->actions()) {
        // Without a shortcut there is nothing to press, without a text nothing to explain.
        if (a->shortcut().isEmpty() || a->text().isEmpty()) continue;
        QString text = a->text();
        text.remove(QStringLiteral(" …"));
        rows.append({a->shortcut().toString(QKeySequence::NativeText), text});
    }
    return rows;
}

// Runs before the base class handles the event, so the text and the fitted size are in place
// first.
void HelpWindow::showEvent(QShowEvent* e) {
    QString html = QStringLiteral("<table cellspacing='2' cellpadding='3'>");
    for (const auto& [what, does] : rows())
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                    .arg(what.toHtmlEscaped(), does.toHtmlEscaped());
    html += QStringLiteral("</table>");
    m_text->setText(html);
    adjustSize();
    QDialog::showEvent(e);
}
