// Files as the program writes and reads them. Writing never destroys the old file and never
// reports a failure as success: the new content goes into a temporary file beside the target,
// which replaces the target only once everything, the close included, has succeeded. Reading is
// bounded: regular files only, and never more than a limit, whatever size is reported. File
// names are the bytes the file system uses (QFile::encodeName of a name from a dialog, the
// argument itself from the command line), so every name that names a file works.
#pragma once

#include <QByteArray>
#include <QString>

#include <ctime>
#include <functional>
#include <initializer_list>
#include <sys/types.h>

namespace files {

// A failure: empty when there was none, else the reason in German.
using Failure = QString;

// The German text of a system error number.
QString reasonOf(int errorNumber);

// A new content for path, written in parts: the target is replaced only by commit().
class SafeFile {
  public:
    explicit SafeFile(const QByteArray& path);
    ~SafeFile(); // without a commit the temporary file goes and the target stays as it was
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    bool write(const char* data, qsizetype size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Writes go on from this offset (a muxer fills in sizes); false for a device or a FIFO.
    bool seek(qint64 offset);
    bool commit() { return finish() && replace(); }
    const Failure& failure() const { return m_failure; }

    // The two halves of commit(), for files that are replaced together: everything written,
    // synced and closed; then the rename.
    bool finish();
    bool replace();

    // The temporary files of saves that were killed: ".NAME.zyrkola-PID-ORIGIN-XXXXXX" of a
    // process that no longer runs where it ran (this host, this namespace of process numbers:
    // ORIGIN), or one that was last written to more than a day ago. A save on another machine
    // or in another container into the same folder is left alone. Each new file removes those
    // in its folder.
    static bool isLeftOver(const QByteArray& fileName, time_t modified, time_t now);
    // ORIGIN: where this process runs.
    static QByteArray origin();

  private:
    bool fail(int errorNumber);
    bool flush();

    QByteArray m_target;
    QByteArray m_temporary; // empty where the target is written directly (a device, a FIFO)
    int m_fd = -1;
    QByteArray m_buffer;
    Failure m_failure;
    bool m_finished = false;

    static void removeLeftOvers(const QByteArray& folder);
};

// The whole content at once.
Failure writeAll(const QByteArray& path, const QByteArray& data);

// Files replaced together: each written in full first, then all renamed one after the other, so
// that a failure before the renames leaves every old file as it was. The first failure, or empty.
Failure commitAll(std::initializer_list<SafeFile*> files);

// What reading found.
struct Read {
    enum Status { Ok, CannotOpen, NotRegular, TooLarge };
    Status status = Ok;
    QString reason; // CannotOpen: the system's reason
    QByteArray data;
};

// A regular file opened for reading (without waiting for a FIFO's writer), its size in `size`
// where it is given; or -1 and why not (a folder, a device or a FIFO is NotRegular).
int openRegular(const QByteArray& path, Read& why, off_t* size = nullptr);

// At most `limit` bytes of a regular file; a longer file is TooLarge.
Read readAll(const QByteArray& path, qsizetype limit);

// The text of the PNG text chunk (tEXt, zTXt or iTXt) with this keyword. The chunks are walked
// from their headers: every declared length is checked against what the file holds before
// anything is read, only text chunks are read, and a text longer than `limit` bytes, also once
// inflated, counts as none. Ok with empty data: the file is a PNG without such a chunk.
Read pngText(const QByteArray& path, const QByteArray& keyword, qsizetype limit);

// Whether the file begins with the PNG signature (false for anything unreadable).
bool looksLikePng(const QByteArray& path);

} // namespace files
