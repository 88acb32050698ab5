// Helper of the real-window suite: draws what a run draws into an image without a window,
// renders a label of the main window off screen, and compares regions of two images.
//
//   zyrkola_render run <kind> <out.png> [xa xe ya ye]
//   zyrkola_render zoom <kind> <x1> <y1> <x2> <y2> <out.png>   preset window zoomed to the frame
//   zyrkola_render label <text> <out.png>                       LabelFertig showing text
//   zyrkola_render compare <a.png> <ax> <ay> <b.png> <bx> <by> <w> <h>
//   zyrkola_render count <a.png> <x> <y> <w> <h> <rrggbb>       pixels of that colour

#include "Catalogue.h"
#include "Mapping.h"
#include "Run.h"
#include "TForm1.h"
#include "ZyrkolaApp.h"
#include "ui_TForm1.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

Settings preset(int kind) {
    Settings s;
    catalogue::applyPreset(kind, s);
    return s;
}

int renderRun(int kind, const Settings& s, const char* out) {
    QImage image(701, 701, QImage::Format_RGB32);
    image.fill(Qt::white);
    run::iterate(kind, s, gfx::rasterOf(image));
    return image.save(QString::fromLocal8Bit(out)) ? 0 : 1;
}

// Compares the region, clipped to what both images hold.
int compare(const QImage& a, QPoint pa, const QImage& b, QPoint pb, QSize size) {
    size = size.boundedTo(QSize(a.width() - pa.x(), a.height() - pa.y()))
               .boundedTo(QSize(b.width() - pb.x(), b.height() - pb.y()));
    long differ = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            differ +=
                (a.pixel(pa + QPoint(x, y)) & 0xFFFFFF) != (b.pixel(pb + QPoint(x, y)) & 0xFFFFFF);
    std::printf("%ld\n", differ);
    return differ == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && (argc == 4 || argc == 8)) {
        const int kind = std::atoi(argv[2]);
        Settings s = preset(kind);
        if (argc == 8) {
            s.xa = std::atof(argv[4]), s.xe = std::atof(argv[5]);
            s.ya = std::atof(argv[6]), s.ye = std::atof(argv[7]);
        }
        return renderRun(kind, s, argv[3]);
    }
    if (mode == "zoom" && argc == 8) {
        const int kind = std::atoi(argv[2]);
        Settings s = preset(kind);
        const int x1 = std::atoi(argv[3]), y1 = std::atoi(argv[4]);
        const int x2 = std::atoi(argv[5]), y2 = std::atoi(argv[6]);
        using xmath::Checked;
        const Settings old = s;
        s.xa = static_cast<double>(mapping::worldX<Checked>(x1, old.xa, old.xe, 701));
        s.xe = static_cast<double>(mapping::worldX<Checked>(x2, old.xa, old.xe, 701));
        s.ya = static_cast<double>(mapping::worldY<Checked>(y2, old.ya, old.ye, 701));
        s.ye = static_cast<double>(mapping::worldY<Checked>(y1, old.ya, old.ye, 701));
        return renderRun(kind, s, argv[7]);
    }
    if (mode == "label" && argc == 4) {
        ZyrkolaApp app(argc, argv);
        TForm1 form;
        QLabel* label = form.controls().LabelFertig;
        label->setText(QString::fromUtf8(argv[2]));
        label->adjustSize();
        return label->grab().toImage().save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    }
    if (mode == "compare" && argc == 10) {
        const QImage a(QString::fromLocal8Bit(argv[2])), b(QString::fromLocal8Bit(argv[5]));
        return compare(a, QPoint(std::atoi(argv[3]), std::atoi(argv[4])), b,
                       QPoint(std::atoi(argv[6]), std::atoi(argv[7])),
                       QSize(std::atoi(argv[8]), std::atoi(argv[9])));
    }
    if (mode == "count" && argc == 8) {
        const QImage a(QString::fromLocal8Bit(argv[2]));
        const QRgb colour = std::strtoul(argv[7], nullptr, 16);
        long n = 0;
        for (int y = std::atoi(argv[4]); y < std::atoi(argv[4]) + std::atoi(argv[6]); ++y)
            for (int x = std::atoi(argv[3]); x < std::atoi(argv[3]) + std::atoi(argv[5]); ++x)
                n += (a.pixel(x, y) & 0xFFFFFF) == colour;
        std::printf("%ld\n", n);
        return 0;
    }
    std::fprintf(stderr, "usage: see the head of tools/render.cpp\n");
    return 2;
}
