// A row of widgets that wraps onto further rows where the window is too narrow for one (the
// controls above an analysis's picture).
#pragma once

#include <QLayout>

#include <vector>

class FlowLayout : public QLayout {
  public:
    explicit FlowLayout(QWidget* parent = nullptr) : QLayout(parent) {}
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override { m_items.push_back(item); }
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange({0, 0, width, 0}, false); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    // Places the items in rows within `rect` (only measures where `place` is false); the height
    // the rows take.
    int arrange(const QRect& rect, bool place) const;

    std::vector<QLayoutItem*> m_items;
};
