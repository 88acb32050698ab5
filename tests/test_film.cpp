// Films of a sweep, read back with FFmpeg's own decoders: the number and size of the frames, the
// first and the last frame against --render for their values (pixel for pixel in a GIF, within
// the codec's loss in the videos), a stopped film that leaves no file, and the refusals.
#include "Catalogue.h"
#include "Files.h"
#include "Film.h"
#include "Memory.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Every frame of the file's video stream, as RGB32.
std::vector<QImage> decoded(const QString& path) {
    std::vector<QImage> frames;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return frames;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scale = nullptr;
    const auto take = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            QImage image(frame->width, frame->height, QImage::Format_RGB32);
            scale = sws_getCachedContext(scale, frame->width, frame->height,
                                         static_cast<AVPixelFormat>(frame->format), frame->width,
                                         frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                                         nullptr, nullptr);
            // swscale may write past a line's end: a padded buffer, then the lines.
            const int stride = (4 * frame->width + 63) / 64 * 64 + 64;
            std::vector<uint8_t> buffer(static_cast<std::size_t>(stride) * (frame->height + 2));
            uint8_t* out[1] = {buffer.data()};
            const int strides[1] = {stride};
            sws_scale(scale, frame->data, frame->linesize, 0, frame->height, out, strides);
            for (int y = 0; y < frame->height; ++y)
                std::copy_n(buffer.data() + static_cast<std::size_t>(y) * stride, 4 * frame->width,
                            image.scanLine(y));
            frames.push_back(image);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            avcodec_send_packet(context, packet);
            take();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    take();
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
}

// The peak signal-to-noise ratio of `a` against `b` over b's size, in dB.
double psnr(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += d * d;
        }
    const double mse = sum / (3.0 * b.width() * b.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class FilmTest : public testing::Test {
  protected:
    QTemporaryDir dir;
    QString file(const QString& name) { return dir.filePath(name); }
};

TEST_F(FilmTest, FirstAndLastFramesAreTheRenderedPictures) {
    const QStringList henon = {"--map", "henon", "--axes", "--window-text"};
    ASSERT_EQ(zyrkola(QStringList{"--render", file("first.png"), "--a", "1.0"} + henon).code, 0);
    ASSERT_EQ(zyrkola(QStringList{"--render", file("last.png"), "--a", "1.4"} + henon).code, 0);
    const QImage first = QImage(file("first.png")).convertToFormat(QImage::Format_RGB32);
    const QImage last = QImage(file("last.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_NE(first, last);
    for (const char* name : {"film.gif", "film.webm", "film.mp4"}) {
        const Result r = zyrkola(QStringList{"--film", file(name), "--vary", "a", "--range", "1.0",
                                             "1.4", "--frames", "6", "--hold", "1"} +
                                 henon);
        ASSERT_EQ(r.code, 0) << name << r.err.toStdString();
        const std::vector<QImage> frames = decoded(file(name));
        ASSERT_EQ(frames.size(), 6u + 2) << name;
        if (QString::fromLatin1(name).endsWith(".gif")) {
            EXPECT_EQ(frames.front().size(), QSize(701, 701));
            EXPECT_EQ(frames.front(), first);
            EXPECT_EQ(frames[1], first); // held
            EXPECT_EQ(frames.back(), last);
        } else {
            // 4:2:0 halves both sides: a white column and row more.
            EXPECT_EQ(frames.front().size(), QSize(702, 702)) << name;
            EXPECT_GE(psnr(frames.front(), first), 35) << name;
            EXPECT_GE(psnr(frames.back(), last), 35) << name;
            EXPECT_LT(psnr(frames.front(), last), 35) << name; // the test can tell them apart
        }
    }
}

// A film stopped half way leaves no file, and an old file of that name as it was; a frame whose
// orbit ends in a fault shows it as far as it came, as the window does, and the film says so.
TEST_F(FilmTest, AStoppedFilmLeavesNoFileAndAFaultedFrameIsNamed) {
    Picture p;
    p.kind = 1;
    catalogue::applyPreset(1, p.settings);
    film::Sweep s{{Value::A}, {1.0}, {1.4}, 40, 0};
    film::Options o;
    o.format = film::Format::Gif;
    o.size = QSize(101, 101);
    ASSERT_TRUE(files::writeAll(QFile::encodeName(file("stopped.gif")), "old").isEmpty());
    std::atomic<bool> cancel{false};
    {
        files::SafeFile out(QFile::encodeName(file("stopped.gif")));
        film::Output to = film::Output::to(out);
        EXPECT_EQ(film::make(p, s, o, to, cancel,
                             [&](int done) {
                                 if (done == 3) cancel = true;
                             })
                      .failure,
                  "Abgebrochen");
    }
    QFile old(file("stopped.gif"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"stopped.gif"});
    EXPECT_EQ(zyrkola({"--film", file("none/f.gif"), "--map", "henon", "--vary", "a", "--range",
                       "1.0", "1.4", "--frames", "2"})
                  .code,
              4);

    // Henon escapes for a = 3: the last frame ends in an overflow.
    const Result r = zyrkola({"--film", file("escape.gif"), "--map", "henon", "--vary", "a",
                              "--range", "1.0", "3.0", "--frames", "2", "--size", "101x101"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith("zyrkola: Bild 2 (a = 3): ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("es zeigt die Bahn bis dahin")) << r.err.toStdString();
    EXPECT_EQ(decoded(file("escape.gif")).size(), 2u);
}

// A frame of more than 256 colours gets the 256 of a median cut, each pixel the nearest: close,
// though no longer exact.
TEST_F(FilmTest, AGifFrameOfManyColoursIsClose) {
    QImage gradient(256, 128, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(x, 2 * y, (x + y) % 256));
    {
        files::SafeFile out(QFile::encodeName(file("many.gif")));
        film::Output to = film::Output::to(out);
        QString why;
        auto gif = film::openEncoder(film::Format::Gif, gradient.size(), 10, to, why);
        ASSERT_TRUE(gif) << why.toStdString();
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(gif->add(gradient).isEmpty());
        ASSERT_TRUE(gif->finish().isEmpty());
        ASSERT_TRUE(out.commit());
    }
    const std::vector<QImage> frames = decoded(file("many.gif"));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NE(frames.front(), gradient);
    EXPECT_GE(psnr(frames.front(), gradient), 30);
}

TEST_F(FilmTest, BadRequestsAreRefusedInGerman) {
    const QStringList sweep = {"--map", "henon", "--vary", "a", "--range", "1.0", "1.4"};
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {QStringList{"--film", file("f.webm"), "--frames", "0"} + sweep,
         "--frames: 0 ist zu klein"},
        {QStringList{"--film", file("f.avi"), "--frames", "5"} + sweep,
         "endet weder auf .webm noch auf .mp4 noch auf .gif"},
        {{"--film", file("f.gif"), "--map", "henon", "--frames", "5"}, "--film braucht --vary"},
        {{"--film", file("f.gif"), "--map", "henon", "--vary", "c", "--range", "0", "1", "--frames",
          "5"},
         "--vary: Henon liest c nicht"},
        {QStringList{"--film", file("f.gif"), "--frames", "5", "--fps", "500"} + sweep,
         "--fps: 500 Bilder je Sekunde"},
    };
    for (const auto& c : cases) {
        const Result r = zyrkola(c.args);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    // A size past the memory, before anything is computed.
    Picture p;
    p.kind = 1;
    catalogue::applyPreset(1, p.settings);
    memory::setLimit(64 << 20);
    film::Options o;
    o.size = QSize(4000, 4000);
    EXPECT_TRUE(film::refusal(p, {{Value::A}, {1.0}, {1.4}, 10, 0}, o).contains("Speicher"));
    memory::setLimit(0);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
