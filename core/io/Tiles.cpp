/*
 * Packs the cells of one band into a checksummed tile and reads such tiles back. Writing joins the
 * header, the view's settings text and the cells, and ends them with a CRC. Reading goes through
 * readChecked twice: readHeader checks the description and keeps the file's identity and the place
 * of the cells in Header, and eachCell needs that Header to find the cells and to refuse a file
 * that changed in between. Both passes read the whole file, so each verifies the checksum anew.
 */
#include "Tiles.h"

#include "AnalysisRows.h"
#include "SettingsFile.h"
#include "Task.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <cstring>

namespace tiles {

namespace {

constexpr char Magic[16] = "ZYRKOLA-KACHEL\n";
constexpr std::uint32_t Version = 2;
// magic, version, kind, index, count, first, end, the length of the view's text
constexpr qint64 FixedHeader = 16 + 7 * 4;
constexpr qint64 Checksum = 4;
// The view's text is a settings text.
constexpr qint64 LargestJson = settingsfile::Largest;

QByteArray headerOf(std::uint32_t kind, const Picture& picture, const Band& b) {
    QByteArray out(Magic, 16);
    const QByteArray json = settingsfile::toJson(picture);
    // readHeader fetches the seven numbers in this order: the text's length comes last, at byte
    // 40, and the text itself begins at byte 44.
    for (const std::uint32_t v :
         {Version, kind, static_cast<std::uint32_t>(b.index), static_cast<std::uint32_t>(b.count),
          static_cast<std::uint32_t>(b.first), static_cast<std::uint32_t>(b.end),
          static_cast<std::uint32_t>(json.size())})
        put32(out, v);
    return out + json;
}

QByteArray sealed(QByteArray bytes) {
    // The CRC covers all that precedes it, header included; readChecked therefore leaves the last
    // four bytes out of its own sum.
    const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                            static_cast<uInt>(bytes.size()));
    put32(bytes, static_cast<std::uint32_t>(crc));
    return bytes;
}

QString named(const QByteArray& path) {
    return commandline::quoted(path);
}

// What a file is: where it lies and when it was last written.
Identity identityOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {static_cast<qint64>(st.st_dev), static_cast<qint64>(st.st_ino),
            static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The whole file, checked against its checksum, in pieces; a regular file only (a FIFO would
// wait for ever), and where `expected` is given the same file as then.
QString readChecked(const QByteArray& path, Identity* identity, const Identity* expected,
                    const std::function<void(const char*, qint64)>& piece) {
    files::Read why;
    off_t fileSize = 0;
    const int fd = files::openRegular(path, why, &fileSize);
    if (fd < 0)
        return why.status == files::Read::NotRegular
                   ? QStringLiteral("%1 ist keine gewöhnliche Datei").arg(named(path))
                   : QStringLiteral("%1 lässt sich nicht lesen: %2").arg(named(path), why.reason);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const Identity now = identityOf(fd);
    if (identity) *identity = now;
    // Tested before the reading starts, so a replaced file costs no pass; the same test after the
    // checksum catches a write during the pass.
    if (expected && !(now == *expected))
        return QStringLiteral("%1 hat sich während des Zusammensetzens geändert").arg(named(path));
    const qint64 size = fileSize;
    if (size < FixedHeader + Checksum)
        return QStringLiteral("%1 ist keine Kachel von Zyrkola").arg(named(path));
    uLong crc = crc32(0, nullptr, 0);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 left = size - Checksum;
    const auto readSome = [&](char* into, qint64 n) {
        qint64 got = 0;
        // read may deliver less than asked for or be interrupted by a signal, hence the loop; a
        // result below n means the end of the file or an error.
        while (got < n) {
            const ssize_t r = ::read(fd, into + got, static_cast<size_t>(n - got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += r;
        }
        return got;
    };
    while (left > 0) {
        const qint64 n = readSome(buffer.data(), std::min<qint64>(left, buffer.size()));
        if (n <= 0) return QStringLiteral("%1 lässt sich nicht lesen").arg(named(path));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.constData()), static_cast<uInt>(n));
        // Pieces are handed out before the checksum is known, so a caller may use what it gathered
        // only if the returned text is empty.
        if (piece) piece(buffer.constData(), n);
        left -= n;
    }
    char stored[4];
    if (readSome(stored, 4) != 4 || get32(stored) != static_cast<std::uint32_t>(crc))
        return QStringLiteral("%1 ist beschädigt (die Prüfsumme stimmt nicht)").arg(named(path));
    // Written to while it was read.
    if (expected && !(identityOf(fd) == *expected))
        return QStringLiteral("%1 hat sich während des Zusammensetzens geändert").arg(named(path));
    return {};
}

} // namespace

Band bandOf(int index, int count, int size) {
    const auto at = [&](int i) {
        // Neighbouring bands share a boundary, so they neither overlap nor leave a gap: 10 rows in
        // 3 bands give 0 to 3, 3 to 6 and 6 to 10. The product is formed in long long because it
        // can exceed int.
        return static_cast<int>(static_cast<long long>(i) * size / count);
    };
    return {index, count, at(index - 1), at(index)};
}

QByteArray tileOf(const GridAnalysis& g, const GridComputation& band, const Band& b) {
    QByteArray out = headerOf(g.tileKind(), band.picture(), b);
    band.writeBand(out);
    return sealed(std::move(out));
}

QByteArray tileOf(const GridAnalysis& g, const Picture& p, const Band& b, const QByteArray& cells) {
    return sealed(headerOf(g.tileKind(), p, b) + cells);
}

QString readHeader(const QByteArray& path, Header& h) {
    h = Header{};
    h.path = path;
    QByteArray head;
    qint64 wanted = FixedHeader;
    qint64 fileSize = 0;
    const QString why = readChecked(path, &h.identity, nullptr, [&](const char* data, qint64 n) {
        fileSize += n;
        // The fixed part first, then as much of the view's text as it announces.
        for (qint64 used = 0; used < n && head.size() < wanted;) {
            const qint64 take = std::min(n - used, wanted - head.size());
            head.append(data + used, static_cast<qsizetype>(take));
            used += take;
            // Once the 44 fixed bytes are there, wanted grows by the announced length and the same
            // loop goes on: a text of 300 bytes makes it 344. An excessive length leaves wanted
            // alone, so no more is gathered, and the length check further down refuses the file.
            if (head.size() == FixedHeader && wanted == FixedHeader &&
                std::memcmp(head.constData(), Magic, 16) == 0) {
                const std::uint32_t json = get32(head.constData() + 16 + 24);
                if (json <= LargestJson) wanted = FixedHeader + json;
            }
        }
    });
    // Comes before why, since a foreign file usually fails the checksum too and is better called
    // no tile than a damaged one.
    if (head.size() >= 16 && std::memcmp(head.constData(), Magic, 16) != 0)
        return QStringLiteral("%1 ist keine Kachel von Zyrkola").arg(named(path));
    if (!why.isEmpty()) return why;
    const QString damaged = QStringLiteral("%1 ist beschädigt").arg(named(path));
    if (head.size() < FixedHeader) return damaged;
    const char* p = head.constData() + 16;
    if (get32(p) != Version)
        return QStringLiteral("%1 ist eine Kachel einer anderen Version von Zyrkola")
            .arg(named(path));
    h.analysis = analyses::gridOfTile(get32(p + 4));
    if (!h.analysis) return damaged;
    h.band = {static_cast<int>(get32(p + 8)), static_cast<int>(get32(p + 12)),
              static_cast<int>(get32(p + 16)), static_cast<int>(get32(p + 20))};
    const qint64 jsonSize = get32(p + 24);
    if (jsonSize > LargestJson || head.size() != FixedHeader + jsonSize) return damaged;
    h.json = head.mid(FixedHeader);
    if (settingsfile::fromJson(h.json, h.picture)) return damaged;
    if (!h.analysis->shows(h.picture)) return damaged;
    const int size = h.analysis->bandSize(h.picture);
    const Band b = h.band;
    // Has to precede bandOf, which divides by count.
    if (b.count < 1 || b.count > size || b.index < 1 || b.index > b.count) return damaged;
    const Band expected = bandOf(b.index, b.count, size);
    if (b.first != expected.first || b.end != expected.end) return damaged;
    h.payloadAt = FixedHeader + jsonSize;
    h.payloadSize = (b.end - b.first) * h.analysis->bandCellBytes(h.picture);
    // The callback saw everything but the checksum, so the cells must fill the rest exactly;
    // surplus or lacking bytes are refused even under a matching checksum.
    if (fileSize + Checksum != h.payloadAt + h.payloadSize + Checksum) return damaged;
    return {};
}

QString eachCell(const Header& h, qint64 cellSize, const std::function<void(const char*)>& cell) {
    QByteArray pending;
    qint64 at = 0;
    const QString why = readChecked(h.path, nullptr, &h.identity, [&](const char* data, qint64 n) {
        // The part of this piece that belongs to the cells, as offsets within the piece; at is the
        // piece's place in the file. With payloadAt 1000 and a long payload, a first piece of
        // 1048576 bytes gives 1000 to 1048576, and later pieces start at 0.
        const qint64 from = std::max<qint64>(0, h.payloadAt - at);
        const qint64 to = std::min<qint64>(n, h.payloadAt + h.payloadSize - at);
        at += n;
        if (from >= to) return;
        pending.append(data + from, static_cast<qsizetype>(to - from));
        qint64 used = 0;
        // cellSize must be above zero, or this loop would not advance.
        for (; used + cellSize <= pending.size(); used += cellSize)
            cell(pending.constData() + used);
        // A cell may straddle two pieces. In the example above, cells of 16 bytes use 1047568 of
        // the 1047576 bytes, and the last 8 wait here for the next piece.
        pending.remove(0, static_cast<qsizetype>(used));
    });
    return why;
}

QString damaged(const Header& h) {
    return QStringLiteral("%1 ist beschädigt").arg(named(h.path));
}

} // namespace tiles
