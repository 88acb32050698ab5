/*
 * Collects what the keys and the mouse do in a window and shows it as a two-column table, and
 * makes the close and help actions that windows share. F1 runs the handler in addHelpAction, which
 * finds or makes the one HelpWindow of that window; showing it runs showEvent, which asks rows()
 * for the current list. An action added to the window later therefore still appears at the next
 * showing.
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
    // An action needs both a shortcut and a text to be listed. The dialog mark is cut off, so
    // "Bereich …" is listed as "Bereich".
    for (const QAction* a : m_window->actions()) {
        if (a->shortcut().isEmpty() || a->text().isEmpty()) continue;
        QString text = a->text();
        text.remove(QStringLiteral(" …"));
        rows.append({a->shortcut().toString(QKeySequence::NativeText), text});
    }
    return rows;
}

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

QAction* addCloseAction(QWidget* window) {
    auto* close = new QAction(QStringLiteral("Fenster schließen"), window);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    close->setShortcutContext(Qt::WindowShortcut);
    window->addAction(close);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    return close;
}

QAction* addHelpAction(QWidget* window, const QString& title, HelpWindow::Rows rows) {
    auto* help = new QAction(QStringLiteral("Tasten und Maus"), window);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    help->setShortcutContext(Qt::WindowShortcut);
    window->addAction(help);
    QObject::connect(help, &QAction::triggered, window, [window, title, rows] {
        // The empty name matches a HelpWindow of whatever name, and looking only at direct
        // children keeps a nested window's help from being taken for this one's.
        auto* shown = window->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
        if (!shown) shown = new HelpWindow(window, title, rows);
        shown->show();
        shown->raise();
        shown->activateWindow();
    });
    return help;
}
