// The picture of every preset, black with axes, grid and both text lines, and as density view,
// pinned by a hash of its pixels: a change of how the maps, presets or texts are organised must
// not change a single pixel.
#include "Catalogue.h"
#include "Render.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

QString fingerprint(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int y = 0; y < rgb.height(); ++y)
        hash.addData(
            QByteArrayView(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 4));
    return QString::fromLatin1(hash.result().toHex().left(16));
}

QString pictureOf(int kind, bool density) {
    Picture p;
    p.kind = kind;
    catalogue::applyPreset(kind, p.settings);
    p.axes = !density;
    p.grid = !density;
    p.density = density;
    return fingerprint(render::renderPicture(p, QSize(701, 701), {true, true}));
}

TEST(Fingerprints, EveryPresetBlackAndAsDensity) {
    // The texts take the decimal comma of the German locale the tests run in.
    render::useSystemDecimalSeparator();
    // Entry by entry in the list's order; an entry added later has none yet and is only drawn.
    const char* const expected[][2] = {
        {"b87db8fb742e3046", "29c3e21b4ca0414a"}, {"affcd93499cf44a0", "b85eff16545af65d"},
        {"73e713f8ff96eaa0", "8b84f94fcb355e54"}, {"8c983ee0770b5c88", "5db8e83d6a0908dc"},
        {"d84054db6f47e511", "1be0ca80374c6b94"}, {"641fd321057161b7", "5a199a5c721e4fb4"},
        {"e1954c04a3a08174", "43b614cc4e206eba"}, {"4c51aaecf90e5518", "027f0c603ce4956d"},
        {"910f234701ce8dfb", "daa4d2b482d75d65"}, {"672d8d476d9ecd3c", "f797d6cba8653425"},
        {"f67ac3750ee7efec", "56eec4f67dca30e6"}, {"fd5a64e487cff0e4", "8698395c5b026003"},
        {"7f4725976364ecdb", "a8194228fd6e8df0"},
    };
    constexpr int Recorded = static_cast<int>(std::size(expected));
    static_assert(Recorded <= catalogue::Count, "a fingerprint for an entry that is not there");
    for (int kind = 0; kind < catalogue::Count; ++kind)
        for (const bool density : {false, true}) {
            const QString print = pictureOf(kind, density);
            if (kind < Recorded) {
                EXPECT_EQ(print.toStdString(), expected[kind][density])
                    << catalogue::entryName(kind) << (density ? " density" : " black");
            }
        }
}

} // namespace
