/*
 * An editable drop-down list that completes typed text to the first matching entry and reports
 * choices made by the user. A key press passes eventFilter first, which notes whether it was a
 * backspace; the edit that follows reaches onTextEdited, which reads that note. Selections made
 * from code go through selectKeepingText with the signals blocked, so chosen is emitted explicitly
 * where typing changed the entry.
 */
#include "AttractorChooser.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QWheelEvent>

namespace {
constexpr int EntryHeight = 15;

// Entries of the opened list at the layout's height.
class EntryDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The width stays that of the base class, so long names still fit.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), EntryHeight};
    }
};
} // namespace

AttractorChooser::AttractorChooser(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The built-in completer would compete with the completion in onTextEdited.
    setCompleter(nullptr);
    // A wheel over the chooser neither takes the focus nor, without it, changes the entry.
    setFocusPolicy(Qt::StrongFocus);
    setItemDelegate(new EntryDelegate(this));
    lineEdit()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, &AttractorChooser::onTextEdited);
    connect(this, &QComboBox::activated, this, &AttractorChooser::chosen);
}

bool AttractorChooser::eventFilter(QObject* watched, QEvent* e) {
    if (watched == lineEdit() && e->type() == QEvent::KeyPress)
        m_backspace = static_cast<QKeyEvent*>(e)->key() == Qt::Key_Backspace;
    return QComboBox::eventFilter(watched, e);
}

void AttractorChooser::selectKeepingText(int index, const QString& text) {
    // Blocks the signals of the combo box, not those of the line edit. Its setText raises no
    // textEdited, so onTextEdited is not entered again.
    const QSignalBlocker block(this);
    setCurrentIndex(index);
    if (lineEdit()->text() != text) lineEdit()->setText(text);
}

void AttractorChooser::onTextEdited(const QString& text) {
    if (m_backspace) {
        m_backspace = false;
        // Setting the text moves the cursor to the end, so its place is kept and restored.
        const int cursor = lineEdit()->cursorPosition();
        selectKeepingText(-1, text);
        lineEdit()->setCursorPosition(cursor);
        return;
    }
    // Every entry begins with the empty text, so the first one would be chosen.
    if (text.isEmpty()) return;
    for (int i = 0; i < count(); ++i) {
        const QString item = itemText(i);
        if (!item.startsWith(text, Qt::CaseInsensitive)) continue;
        const bool changed = i != currentIndex();
        // Typing "he" with an entry "Henon" puts in the whole name and then selects from 5 back by
        // 3, which marks "non" and leaves the cursor at 2.
        selectKeepingText(i, item);
        // The rest of the entry is completed and selected, so the next key replaces it.
        lineEdit()->setSelection(item.size(), text.size() - item.size());
        if (changed) emit chosen();
        return;
    }
}

void AttractorChooser::wheelEvent(QWheelEvent* e) {
    if (!hasFocus()) {
        // An ignored event goes on to the parent, which can scroll with it.
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}
