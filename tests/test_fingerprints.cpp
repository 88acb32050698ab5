// The picture of every preset, black with axes, grid and both text lines, and as density view,
// pinned by a hash of its pixels: a change of how the maps, presets or texts are organised must
// not change a single pixel.
#include "Presets.h"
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
    applyPreset(kind, p.settings);
    p.axes = !density;
    p.grid = !density;
    p.density = density;
    return fingerprint(render::renderPicture(p, QSize(701, 701), {true, true}));
}

TEST(Fingerprints, EveryPresetBlackAndAsDensity) {
    const char* const expected[AttractorCount][2] = {
        {"bc30a87e4d472eff", "0086e9bab11000e9"}, {"0bcb3c0c68296bd5", "4912c5e2ac4bfe5c"},
        {"a9bbb4e0e2b4f279", "de74093de4539301"}, {"e1081399cd1a4d9b", "d5fa6cd118a07739"},
        {"8ba39b8696a52806", "1be0ca80374c6b94"}, {"4d4703bbb80604a7", "5a199a5c721e4fb4"},
        {"756f1df72837af18", "43b614cc4e206eba"}, {"2b3688039f709f34", "f415e7d2b840ccce"},
        {"58739a59d316f622", "ee9dcec08f0f81dd"}, {"0c30de5d95c316ee", "c6c8179b21579dbf"},
        {"112cbcad21074167", "9db140708df9c7fd"}, {"d247c6590cd075a8", "2acb4a4d61b3c833"},
        {"b76e68faf8c32bf5", "bd73f2e5180e07b0"},
    };
    for (int kind = 0; kind < AttractorCount; ++kind)
        for (const bool density : {false, true})
            EXPECT_EQ(pictureOf(kind, density).toStdString(), expected[kind][density])
                << AttractorNames[kind] << (density ? " density" : " black");
}

} // namespace
