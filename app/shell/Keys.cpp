#include "Keys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace keys {

namespace {

class Filter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::ShortcutOverride) return false;
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (!edit) return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        // Only keys with Ctrl or Alt: what is typed stays typed.
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
        const QKeySequence pressed(key->keyCombination());
        for (const QAction* a : edit->window()->actions())
            if (a->isEnabled() && a->shortcut() == pressed) {
                // Not delivered to the field, not accepted: the shortcut fires.
                e->ignore();
                return true;
            }
        return false;
    }
};

} // namespace

void giveShortcutsToActions() {
    static Filter* filter = nullptr;
    if (filter || !qApp) return;
    filter = new Filter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace keys
