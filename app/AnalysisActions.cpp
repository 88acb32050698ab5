#include "AnalysisActions.h"

#include "Analysis.h"
#include "AtlasWindow.h"
#include "Catalogue.h"
#include "DiagramWindow.h"
#include "MainWindowLink.h"
#include "OrbitAnalysisWindow.h"
#include "PictureActions.h"
#include "TForm1.h"
#include "ZyrkolaApp.h"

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
    planeAction = add(QStringLiteral("Parameterebene …"), QKeySequence(Qt::CTRL | Qt::Key_P),
                      &AnalysisActions::openPlane);
    diagramAction = add(QStringLiteral("Bifurkationsdiagramm …"),
                        QKeySequence(Qt::CTRL | Qt::Key_B), &AnalysisActions::openDiagram);
}

bool AnalysisActions::analysable() {
    const QString refused = analysis::refusal(m_form.picture().kind);
    if (refused.isEmpty()) return true;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Zyrkola"), refused,
                    QMessageBox::NoButton, &m_form);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    return false;
}

// A new window starts beside the main window where the screen has room for it.
void AnalysisActions::place(QWidget* window) {
    const QRect main = m_form.frameGeometry();
    const QScreen* screen = m_form.screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    // The size the window asks for, within the screen (adjustSize would stop at two thirds).
    window->resize(free.isEmpty() ? window->sizeHint()
                                  : window->sizeHint().boundedTo(free.size() - QSize(8, 32)));
    QPoint at = main.topRight() + QPoint(8, 0);
    if (!free.isEmpty()) {
        const QSize size = window->frameGeometry().size();
        if (at.x() + size.width() > free.right())
            at.setX(std::max(free.left(), free.right() - size.width()));
        if (at.y() + size.height() > free.bottom())
            at.setY(std::max(free.top(), free.bottom() - size.height()));
    }
    window->move(at);
}

void AnalysisActions::openOrbitAnalysis() {
    if (!analysable()) return;
    const bool fresh = !m_orbit;
    if (fresh) m_orbit = new OrbitAnalysisWindow(m_form.link());
    present(m_orbit, fresh);
    m_orbit->analyseNow();
}

// A window opened the first time starts beside the main window.
void AnalysisActions::present(QWidget* window, bool fresh) {
    if (fresh) place(window);
    // The keys that open the analyses work from every analysis window too.
    if (!window->actions().contains(planeAction))
        window->addActions({analyseAction, planeAction, diagramAction});
    window->show();
    window->raise();
    window->activateWindow();
}

AtlasWindow& AnalysisActions::atlas(bool& fresh) {
    fresh = !m_atlas;
    if (fresh) {
        m_atlas = new AtlasWindow(m_form.link());
        connect(m_atlas, &AtlasWindow::diagramWanted, this,
                [this](const Picture& p) { handleFaults([&] { showDiagram(p); }); });
    }
    return *m_atlas;
}

// A plane of the main window's entry; one of another entry starts again with this one.
void AnalysisActions::openPlane() {
    if (!analysable()) return;
    bool fresh;
    AtlasWindow& w = atlas(fresh);
    if (fresh || !w.shown().view<PlaneView>() || w.shown().kind != m_form.picture().kind)
        w.startFromMainWindow();
    present(&w, fresh);
}

// The diagram of the main window's entry, as the plane does.
void AnalysisActions::openDiagram() {
    const QString refused = diagram::refusal(m_form.picture().kind);
    if (!refused.isEmpty()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Zyrkola"), refused,
                        QMessageBox::NoButton, &m_form);
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box.exec();
        return;
    }
    const bool fresh = !m_diagram;
    if (fresh) m_diagram = new DiagramWindow(m_form.link());
    if (fresh || !m_diagram->shown().view<DiagramView>() ||
        m_diagram->shown().kind != m_form.picture().kind)
        m_diagram->startFromMainWindow();
    present(m_diagram, fresh);
}

void AnalysisActions::showDiagram(const Picture& p) {
    const bool fresh = !m_diagram;
    if (fresh) m_diagram = new DiagramWindow(m_form.link());
    if (m_diagram->showDiagram(p)) present(m_diagram, fresh);
}

void AnalysisActions::showOpened(const Picture& p) {
    if (!catalogue::isOrbit(p.kind)) return;
    if (p.view<PlaneView>()) {
        bool fresh;
        AtlasWindow& w = atlas(fresh);
        if (w.showPlane(p)) present(&w, fresh);
    }
    if (p.view<DiagramView>() && diagram::refusal(p.kind).isEmpty()) showDiagram(p);
}

void AnalysisActions::addOpenViews(Picture& p) const {
    if (m_atlas && m_atlas->isVisible() && m_atlas->shown().kind == p.kind)
        if (const PlaneView* v = m_atlas->shown().view<PlaneView>()) p.show(*v);
    if (m_diagram && m_diagram->isVisible() && m_diagram->shown().kind == p.kind)
        if (const DiagramView* v = m_diagram->shown().view<DiagramView>()) p.show(*v);
}
