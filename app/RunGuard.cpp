#include "RunGuard.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The progress shows in the title only for runs that last; short runs leave it alone.
constexpr qint64 TitleAfterMs = 1000;

std::vector<RunGuard*>& guards() {
    static std::vector<RunGuard*> all;
    return all;
}

bool isInput(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::ContextMenu:
    // A size change would replace the picture the run draws into; it waits like input.
    case QEvent::Resize:
        return true;
    default:
        return false;
    }
}

} // namespace

RunGuard::RunGuard(QWidget* window, QWidget* paintArea, QWidget* quitButton)
    : QObject(window), m_window(window), m_paintArea(paintArea), m_quitButton(quitButton) {
    guards().push_back(this);
}

RunGuard::~RunGuard() {
    auto& all = guards();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

RunGuard::Scope::Scope(RunGuard& guard) : m_guard(guard), m_nested(guard.m_running) {
    if (m_nested) return;
    m_guard.m_running = true;
    m_guard.m_stop = false;
    m_guard.m_showsProgress = false;
    m_guard.m_title = m_guard.m_window->windowTitle();
    m_guard.m_clock.start();
    qApp->installEventFilter(&m_guard);
}

RunGuard::Scope::~Scope() {
    if (m_nested) return;
    qApp->removeEventFilter(&m_guard);
    m_guard.m_running = false;
    if (m_guard.m_showsProgress) m_guard.m_window->setWindowTitle(m_guard.m_title);
    m_guard.m_paintArea->update();
}

bool RunGuard::progress(double done) {
    if (m_clock.elapsed() >= TitleAfterMs) {
        m_showsProgress = true;
        const int percent = static_cast<int>(std::floor(done * 100));
        m_window->setWindowTitle(m_title + QStringLiteral(" – %1 %").arg(percent));
    }
    m_paintArea->update();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !m_stop;
}

bool RunGuard::eventFilter(QObject* watched, QEvent* e) {
    if (!m_running) return false;
    // Closing the window ends the program at once, as "Beenden" does.
    if (e->type() == QEvent::Close && (watched == m_window || watched == m_window->windowHandle()))
        std::_Exit(0);
    if (!isInput(e->type())) return false;
    auto* window = qobject_cast<QWindow*>(watched);
    if (e->type() == QEvent::ShortcutOverride) {
        // No shortcut may act during a run: the key waits as a key press.
        e->accept();
        return true;
    }
    if (!window) return false;
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            if (e->type() == QEvent::KeyPress) m_stop = true;
            return true;
        }
    }
    if (e->type() == QEvent::MouseButtonPress &&
        QApplication::widgetAt(static_cast<QMouseEvent*>(e)->globalPosition().toPoint()) ==
            m_quitButton &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
        std::_Exit(0);
    m_held.push_back({window, std::unique_ptr<QEvent>(e->clone())});
    return true;
}

void RunGuard::handOnHeldInput() {
    for (RunGuard* g : guards()) {
        if (g->m_handingOn || g->m_running) continue;
        g->m_handingOn = true;
        // A held event may start a run that holds more; they are handed on in turn.
        while (!g->m_held.empty()) {
            Held held = std::move(g->m_held.front());
            g->m_held.pop_front();
            g->replay(held);
        }
        g->m_handingOn = false;
    }
}

void RunGuard::replay(Held& held) {
    if (!held.window) return;
    if (held.event->type() == QEvent::KeyPress &&
        triggersShortcut(held.window, *static_cast<QKeyEvent*>(held.event.get())))
        return;
    // The copy keeps the event's origin in the window system, so it is handled as it came.
    QApplication::instance()->notify(held.window, held.event.get());
}

// The shortcut test that the key would have gone through had it come outside a run: the control
// with the focus may claim the key, else a shortcut of the window takes it.
bool RunGuard::triggersShortcut(QWindow* window, const QKeyEvent& key) {
    QKeyEvent override(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.nativeScanCode(),
                       key.nativeVirtualKey(), key.nativeModifiers(), key.text(),
                       key.isAutoRepeat(), static_cast<quint16>(key.count()));
    override.ignore();
    QCoreApplication::sendEvent(window, &override);
    if (override.isAccepted()) return false;
    const QKeySequence pressed(key.keyCombination());
    for (QAction* action : m_window->actions()) {
        if (!action->isEnabled() || action->shortcutContext() == Qt::WidgetShortcut) continue;
        for (const QKeySequence& s : action->shortcuts())
            if (s.matches(pressed) == QKeySequence::ExactMatch) {
                action->trigger();
                return true;
            }
    }
    return false;
}
