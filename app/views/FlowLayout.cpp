/*
 * Lays its items out left to right and starts a new row when the next one would not fit. One
 * routine, arrange(), both measures the height for a width and places the items. The layout owns
 * its items until takeAt() hands one to the caller.
 */
#include "FlowLayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::~FlowLayout() {
    for (QLayoutItem* item : m_items)
        delete item;
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

QSize FlowLayout::sizeHint() const {
    // All in one row.
    int width = 0, height = 0;
    const int gap = spacing();
    for (const QLayoutItem* item : m_items) {
        const QSize s = item->sizeHint();
        width += s.width() + (width > 0 ? gap : 0);
        height = std::max(height, s.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
    // The widest item alone in its row.
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// The returned height covers both margins: y starts below the top one, and the bottom one is added
// at the end.
int FlowLayout::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(0, spacing());
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        // The first item of a row stays there however wide it is. QRect::right() is the last
        // column inside, hence the + 1: in an area of width 100 at 0, an item at 60 with width 40
        // still fits.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + gap;
            rowHeight = 0;
        }
        if (place) item->setGeometry({QPoint(x, y), s});
        x += s.width() + gap;
        rowHeight = std::max(rowHeight, s.height());
    }
    const QMargins m = contentsMargins();
    return y + rowHeight - rect.y() + m.bottom();
}
