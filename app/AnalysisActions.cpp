#include "AnalysisActions.h"

#include "Analysis.h"
#include "OrbitAnalysisWindow.h"
#include "PictureActions.h"
#include "TForm1.h"
#include "ZyrkolaApp.h"
#include "ui_TForm1.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

AnalysisActions::AnalysisActions(TForm1& form) : QObject(&form), m_form(form) {
    QMenu& menu = form.pictureActions().menu();
    menu.addSeparator();
    const auto add = [&](const QString& text, const QKeySequence& key,
                         void (AnalysisActions::*fn)()) {
        auto* a = new QAction(text, &form);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setShortcutVisibleInContextMenu(true);
        form.addAction(a);
        menu.addAction(a);
        connect(a, &QAction::triggered, this, [this, fn] { handleFaults([&] { (this->*fn)(); }); });
        return a;
    };
    analyseAction = add(QStringLiteral("Bahn analysieren …"), QKeySequence(Qt::CTRL | Qt::Key_I),
                        &AnalysisActions::openOrbitAnalysis);
}

bool AnalysisActions::analysable() {
    const QString refused =
        analysis::refusal(m_form.controls().ComboBoxAttraktoren->currentIndex());
    if (refused.isEmpty()) return true;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Zyrkola"), refused,
                    QMessageBox::NoButton, &m_form);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    return false;
}

// A new window starts beside the main window where the screen has room for it.
void AnalysisActions::place(QWidget* window) {
    window->adjustSize();
    const QRect main = m_form.frameGeometry();
    const QScreen* screen = m_form.screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    QPoint at = main.topRight() + QPoint(8, 0);
    if (!free.isEmpty() && at.x() + window->width() > free.right())
        at = QPoint(std::max(free.left(), free.right() - window->width()), main.top());
    window->move(at);
}

void AnalysisActions::openOrbitAnalysis() {
    if (!analysable()) return;
    if (!m_orbit) {
        m_orbit = new OrbitAnalysisWindow(m_form);
        place(m_orbit);
    }
    m_orbit->show();
    m_orbit->raise();
    m_orbit->activateWindow();
    m_orbit->analyseNow();
}
