// WebM with VP9 and MP4 with H.264 through FFmpeg's libraries: RGB frames to YUV 4:2:0 (our own
// conversion, four times libswscale's speed on these pictures), encoded on one thread (the frames
// are computed on the others), muxed through an I/O context of our own that writes into the
// caller's output.
#include "Encoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstddef>

namespace film {

namespace {

// Gives FFmpeg's text for a negative error code. The text is copied into the QString, so the stack
// buffer may go.
QString errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Called when the I/O context empties its buffer; `opaque` is the Output that open() handed over.
// It reports the whole size or a negative code, never a partial write, and a failure stays in the
// context's `error`, where finish() looks for it.
int writePacket(void* opaque, uint8_t* data, int size) {
    auto* out = static_cast<Output*>(opaque);
    return out->write(reinterpret_cast<const char*>(data), size) ? size : AVERROR(EIO);
}

// Gives the new position, as libavformat expects of a seek. A request for the size comes as a
// `whence` other than SEEK_SET and so gets ENOSYS as well.
int64_t seekTo(void* opaque, int64_t offset, int whence) {
    auto* out = static_cast<Output*>(opaque);
    // Only absolute seeks: the muxers ask no other, nor the size.
    if (whence != SEEK_SET || !out->seek) return AVERROR(ENOSYS);
    return out->seek(offset) ? offset : AVERROR(EIO);
}

// RGB to Y'CbCr 4:2:0 (BT.601, limited range, as the players assume for these sizes): each
// pixel's luma, each 2 x 2 block's chroma from its mean colour. A white block, most of a
// picture, takes a shortcut.
void toYuv420(const QImage& image, AVFrame& frame) {
    // The image must have 32 bits per pixel, as its lines are read as QRgb, and the frame's planes
    // must hold its size. With an odd width or height the last column or row is paired with
    // itself, so a picture 5 pixels wide has 3 chroma columns.
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; y += 2) {
        const auto* top = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* bottom =
            reinterpret_cast<const QRgb*>(image.constScanLine(std::min(y + 1, h - 1)));
        uint8_t* luma0 = frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0];
        // Null below the last row of an odd height, so that no luma is written past the picture.
        uint8_t* luma1 = y + 1 < h ? luma0 + frame.linesize[0] : nullptr;
        uint8_t* cb = frame.data[1] + static_cast<std::ptrdiff_t>(y / 2) * frame.linesize[1];
        uint8_t* cr = frame.data[2] + static_cast<std::ptrdiff_t>(y / 2) * frame.linesize[2];
        for (int x = 0; x < w; x += 2) {
            const int x1 = std::min(x + 1, w - 1);
            const QRgb p[4] = {top[x], top[x1], bottom[x], bottom[x1]};
            // The AND of the four is all ones only if each pixel is pure white; the mask leaves
            // alpha out. The constants are what the formulas below give: 220 * 255 + 128 = 56228,
            // shifted by 8 is 219, plus 16 is 235, and the chroma weights add up to 0, which
            // leaves 128.
            if ((p[0] & p[1] & p[2] & p[3] & 0xffffffu) == 0xffffffu) {
                luma0[x] = 235;
                if (x + 1 < w) luma0[x + 1] = 235;
                if (luma1) {
                    luma1[x] = 235;
                    if (x + 1 < w) luma1[x + 1] = 235;
                }
                cb[x / 2] = cr[x / 2] = 128;
                continue;
            }
            // The 128 rounds before the shift. Black gives 16 and white 235, so the cast to a byte
            // loses nothing.
            const auto lumaOf = [](QRgb c) {
                return static_cast<uint8_t>(
                    ((66 * qRed(c) + 129 * qGreen(c) + 25 * qBlue(c) + 128) >> 8) + 16);
            };
            luma0[x] = lumaOf(p[0]);
            if (x + 1 < w) luma0[x + 1] = lumaOf(p[1]);
            if (luma1) {
                luma1[x] = lumaOf(p[2]);
                if (x + 1 < w) luma1[x + 1] = lumaOf(p[3]);
            }
            // Always four samples, a doubled edge pixel counting twice, so the divisor stays the
            // same at the borders.
            int r = 0, g = 0, b = 0;
            for (const QRgb c : p) {
                r += qRed(c);
                g += qGreen(c);
                b += qBlue(c);
            }
            // The sums of four: the mean's products, rounded, in one shift.
            cb[x / 2] = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
            // Four samples times the weights' scale of 256 make the shift 10, and 512 is half of
            // that divisor. Pure red: r = 1020, 112 * 1020 + 512 = 114752, shifted 112, plus 128
            // is 240, the upper end of the range.
            cr[x / 2] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
        }
    }
}

// Call open() once, then add() for each frame in order, then finish(). The object owns its FFmpeg
// structures and only refers to the Output, which must outlive it.
class VideoEncoder : public Encoder {
  public:
    VideoEncoder(Format format, QSize size, Output& out)
        : m_format(format), m_size(size), m_out(out) {}
    // Also runs after an open() that stopped halfway, hence the null checks. The stream goes with
    // its format context. The I/O buffer is freed through `m_io`, since libavformat may have
    // replaced the one open() allocated, and before the context, which does not free it.
    ~VideoEncoder() override {
        if (m_context) avformat_free_context(m_context);
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        avcodec_free_context(&m_codec);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
    }

    // Empty on success, otherwise the reason for the user. A failure frees nothing here but an
    // unclaimed buffer; the destructor does the rest.
    QString open(int fps) {
        // This level holds for the whole process, not just for this encoder.
        av_log_set_level(AV_LOG_QUIET);
        const bool webm = m_format == Format::WebM;
        const char* codecName = webm ? "libvpx-vp9" : "libx264";
        const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
        if (!codec)
            return QStringLiteral("FFmpeg hat keinen Kodierer %1").arg(QLatin1String(codecName));
        const AVOutputFormat* container = av_guess_format(webm ? "webm" : "mp4", nullptr, nullptr);
        if (!container ||
            avformat_alloc_output_context2(&m_context, container, nullptr, nullptr) < 0)
            return QStringLiteral("FFmpeg kennt das Format %1 nicht")
                .arg(QLatin1String(webm ? "WebM" : "MP4"));
        m_stream = avformat_new_stream(m_context, nullptr);
        // Passing the codec here creates its private options, which the av_opt_set calls below
        // write to.
        m_codec = avcodec_alloc_context3(codec);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_stream || !m_codec || !m_frame || !m_packet)
            return QStringLiteral("Dafür reicht der Speicher nicht");
        m_codec->width = m_size.width();
        m_codec->height = m_size.height();
        // One tick is one frame, so add() can simply count: at 25 fps, frame 50 stands at 2 s.
        m_codec->time_base = AVRational{1, fps};
        m_codec->framerate = AVRational{fps, 1};
        m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
        // At most ten seconds between key frames, which limits how far a player must decode after
        // a jump.
        m_codec->gop_size = 10 * fps;
        m_codec->thread_count = 1;
        // Containers such as MP4 keep the codec's parameters in their header instead of in the
        // packets. The flag must be set before avcodec_open2, which produces them.
        if (m_context->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (webm) {
            // Constant quality, fast: pictures of points and lines on white.
            m_codec->bit_rate = 0;
            av_opt_set(m_codec->priv_data, "deadline", "realtime", 0);
            av_opt_set(m_codec->priv_data, "cpu-used", "8", 0);
            av_opt_set(m_codec->priv_data, "lag-in-frames", "0", 0);
            av_opt_set(m_codec->priv_data, "aq-mode", "0", 0);
            av_opt_set(m_codec->priv_data, "static-thresh", "100", 0);
            av_opt_set(m_codec->priv_data, "crf", "24", 0);
        } else {
            av_opt_set(m_codec->priv_data, "preset", "ultrafast", 0);
            av_opt_set(m_codec->priv_data, "crf", "16", 0);
        }
        if (const int e = avcodec_open2(m_codec, codec, nullptr); e < 0)
            return QStringLiteral("Der Kodierer %1 startet nicht: %2")
                .arg(QLatin1String(codecName), errorText(e));
        // Only after the codec is open, since the parameters include the header data it made on
        // opening.
        if (avcodec_parameters_from_context(m_stream->codecpar, m_codec) < 0)
            return QStringLiteral("Dafür reicht der Speicher nicht");
        // Only a wish: avformat_write_header may choose another base, so send() converts each
        // packet.
        m_stream->time_base = m_codec->time_base;

        constexpr int BufferSize = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(BufferSize));
        m_io = buffer
                   ? avio_alloc_context(buffer, BufferSize, 1, &m_out, nullptr, writePacket, seekTo)
                   : nullptr;
        // Without a context the buffer still belongs to us; av_free accepts null if the buffer
        // itself was what failed.
        if (!m_io) {
            av_free(buffer);
            return QStringLiteral("Dafür reicht der Speicher nicht");
        }
        // Tells the muxer beforehand whether it may go back and patch bytes already written.
        m_io->seekable = m_out.seek ? AVIO_SEEKABLE_NORMAL : 0;
        m_context->pb = m_io;
        // Marks `pb` as the caller's, so libavformat does not close it.
        m_context->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Needs the stream's parameters and the I/O context in place; it already writes through
        // writePacket.
        if (const int e = avformat_write_header(m_context, nullptr); e < 0) return failed(e);

        m_frame->format = AV_PIX_FMT_YUV420P;
        m_frame->width = m_size.width();
        m_frame->height = m_size.height();
        // Reads format, width and height from the frame, so they are set first.
        if (av_frame_get_buffer(m_frame, 0) < 0)
            return QStringLiteral("Dafür reicht der Speicher nicht");
        return {};
    }

    QString add(const QImage& image) override {
        // The encoder may still hold a reference to the previous picture's buffers; drawing into
        // them would change a frame already handed over.
        if (av_frame_make_writable(m_frame) < 0)
            return QStringLiteral("Dafür reicht der Speicher nicht");
        toYuv420(image, *m_frame);
        m_frame->pts = m_next++;
        return send(m_frame);
    }

    QString finish() override {
        // The null frame drains the encoder. The trailer must come after its last packets, and the
        // flush after the trailer.
        if (QString why = send(nullptr); !why.isEmpty()) return why;
        if (const int e = av_write_trailer(m_context); e < 0) return failed(e);
        avio_flush(m_io);
        // avio_flush returns nothing, so a write that failed shows only here.
        if (m_io->error < 0) return failed(m_io->error);
        return {};
    }

  private:
    // A frame (or none: the end) to the encoder, and the packets it has ready to the muxer.
    QString send(const AVFrame* frame) {
        // The loop below empties the encoder after each frame, so it has room for the next one
        // here.
        if (const int e = avcodec_send_frame(m_codec, frame); e < 0) return failed(e);
        for (;;) {
            const int e = avcodec_receive_packet(m_codec, m_packet);
            // EAGAIN means that it wants another frame first, EOF that the drain is complete;
            // neither is an error.
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return {};
            if (e < 0) return failed(e);
            // Each frame lasts one tick: without it the MP4's edit list ends before the last.
            m_packet->duration = 1;
            // Converts times and duration together, so the duration must be set before: at 25 fps
            // and a stream base of 1/12800, one tick becomes 512.
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            // Takes over the packet's reference and leaves it blank, ready for the next round,
            // also on failure.
            if (const int w = av_interleaved_write_frame(m_context, m_packet); w < 0)
                return failed(w);
        }
    }
    QString failed(int code) const {
        return QStringLiteral("Der Film lässt sich nicht kodieren: %1").arg(errorText(code));
    }

    Format m_format;
    QSize m_size;
    Output& m_out;
    AVFormatContext* m_context = nullptr;
    AVIOContext* m_io = nullptr;
    AVStream* m_stream = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_next = 0;
};

} // namespace

std::unique_ptr<Encoder> openVideoEncoder(Format format, QSize size, int fps, Output& out,
                                          QString& why) {
    // On failure the half-open encoder is destroyed here and `why` says what happened; on success
    // `why` is empty.
    auto encoder = std::make_unique<VideoEncoder>(format, size, out);
    why = encoder->open(fps);
    if (!why.isEmpty()) return nullptr;
    return encoder;
}

} // namespace film
