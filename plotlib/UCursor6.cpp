/*
 * Turns text pictures from the program's resources into 32 x 32 cursors and assigns them to paint
 * areas by table number. SetPaintCursor gets the cursor from loadCursor, which parses and builds
 * it on first use, stores the pointer in table entry 1 and tells the target to show that entry.
 * Paint areas set this way therefore share entry 1, and a later call replaces the cursor it points
 * to.
 */
#include "UCursor6.h"

#include <QBitmap>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>

#include <map>

namespace UCursor6 {

namespace {

std::map<int, QCursor>& loaded() {
    static std::map<int, QCursor> cursors;
    return cursors;
}

// Entries only borrow their cursors. Those from loadCursor stay valid because std::map does not
// move its nodes and nothing here erases from the cache.
std::map<int, const QCursor*>& table() {
    static std::map<int, const QCursor*> entries;
    return entries;
}

QBitmap toBitmap(const CursorImage& img, bool (*set)(CursorPixel)) {
    QImage mono(32, 32, QImage::Format_MonoLSB);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            mono.setPixel(x, y, set(img.pixels[y][x]) ? 1 : 0);
    return QBitmap::fromImage(mono);
}

// Only the native Windows cursors can invert the screen; elsewhere inverting pixels show black.
bool canInvert() {
    return QGuiApplication::platformName() == QLatin1String("windows");
}

} // namespace

std::optional<CursorImage> readCursorImage(int resourceNumber) {
    QFile file(QStringLiteral(":/cursors/cursor%1.txt").arg(resourceNumber));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    QTextStream in(&file);
    CursorImage img;
    int row = 0;
    while (!in.atEnd() && row < 32) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1String("hotspot"))) {
            const auto parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() == 3) img.hotSpot = QPoint(parts[1].toInt(), parts[2].toInt());
            continue;
        }
        // A short line leaves its remaining pixels Transparent, the zero value CursorImage starts
        // with; characters past column 31 are ignored.
        for (int x = 0; x < 32 && x < line.size(); ++x) {
            switch (line[x].toLatin1()) {
            case '#':
                img.pixels[row][x] = CursorPixel::Black;
                break;
            case 'o':
                img.pixels[row][x] = CursorPixel::White;
                break;
            case '~':
                img.pixels[row][x] = CursorPixel::Invert;
                break;
            default:
                img.pixels[row][x] = CursorPixel::Transparent;
            }
        }
        ++row;
    }
    return img;
}

const QCursor* loadCursor(int resourceNumber) {
    auto& cache = loaded();
    // Only successes are cached, so a missing resource is looked up again at the next call.
    if (const auto it = cache.find(resourceNumber); it != cache.end()) return &it->second;
    const auto img = readCursorImage(resourceNumber);
    if (!img) return nullptr;
    const bool invert = canInvert();
    // Bitmap 1 with mask 1 is black, 0 with 1 white, 0 with 0 transparent, 1 with 0 inverts.
    const QBitmap bitmap = toBitmap(
        *img, [](CursorPixel p) { return p == CursorPixel::Black || p == CursorPixel::Invert; });
    // An inverting pixel has bitmap 1 in either case; its mask decides, 0 inverting on Windows and
    // 1 giving black elsewhere.
    const QBitmap mask =
        invert ? toBitmap(*img,
                          [](CursorPixel p) {
                              return p == CursorPixel::Black || p == CursorPixel::White;
                          })
               : toBitmap(*img, [](CursorPixel p) { return p != CursorPixel::Transparent; });
    return &cache.emplace(resourceNumber, QCursor(bitmap, mask, img->hotSpot.x(), img->hotSpot.y()))
                .first->second;
}

const QCursor* customCursor(int number) {
    const auto it = table().find(number);
    return it == table().end() ? nullptr : it->second;
}

void setCustomCursor(int number, const QCursor* cursor) {
    table()[number] = cursor;
}

void SetPaintCursor(CursorTarget& paintArea, std::uint8_t index) {
    // Index 0 selects resource 1, index 5 resource 6, and 255 wraps to 0. If loadCursor returns
    // nullptr, entry 1 becomes empty instead of keeping the earlier cursor.
    const int resource = (index + 1) % 256;
    setCustomCursor(1, loadCursor(resource));
    paintArea.setCursorNumber(1);
}

} // namespace UCursor6
