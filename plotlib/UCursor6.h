// The six cursors stored with the program (32 x 32, black, white, transparent and inverting
// pixels, one hot spot each) and SetPaintCursor, which puts one of them on a paint area through
// a small process-wide table of custom cursors.
#pragma once

#include <QCursor>
#include <QPoint>

#include <array>
#include <cstdint>
#include <optional>

namespace UCursor6 {

enum class CursorPixel { Transparent, Black, White, Invert };

struct CursorImage {
    std::array<std::array<CursorPixel, 32>, 32> pixels{}; // [y][x]
    QPoint hotSpot;
};

// The stored image with the given resource number (1 to 6), or nothing.
std::optional<CursorImage> readCursorImage(int resourceNumber);

// The cursor of a resource number, loaded on first use and kept: loading the same resource
// again gives the same object. nullptr when there is no such resource.
const QCursor* loadCursor(int resourceNumber);

// The custom cursor table: number -> cursor, nullptr for an empty entry.
const QCursor* customCursor(int number);
void setCustomCursor(int number, const QCursor* cursor);

// A control that shows the cursor of a table number while the mouse is over it; an empty entry
// shows the default arrow.
class CursorTarget {
  public:
    virtual ~CursorTarget() = default;
    virtual void setCursorNumber(int number) = 0;
};

void SetPaintCursor(CursorTarget& paintArea, std::uint8_t index);

} // namespace UCursor6
