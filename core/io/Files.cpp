#include "Files.h"

#include <QList>

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

constexpr qsizetype BufferSize = 1 << 16;

// Where this process runs, as far as a process number means anything: the host (its name and
// the boot it is in) and the namespace of process numbers, as 16 hexadecimal digits of their
// hash. Another machine, container or namespace has another, and its numbers are not judged
// here.
const QByteArray& originOfThisProcess() {
    static const QByteArray value = [] {
        QByteArray what;
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        what += host;
        what += '\n';
        if (const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
            fd >= 0) {
            char boot[64];
            const ssize_t n = ::read(fd, boot, sizeof boot);
            if (n > 0) what.append(boot, static_cast<qsizetype>(n));
            ::close(fd);
        }
        struct stat ns {};
        if (::stat("/proc/self/ns/pid", &ns) == 0)
            what += QByteArray::number(static_cast<qulonglong>(ns.st_ino));
        // FNV-1a, 64 bits.
        std::uint64_t h = 14695981039346656037ull;
        for (const char c : what)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return QByteArray::number(static_cast<qulonglong>(h), 16).rightJustified(16, '0');
    }();
    return value;
}

// A temporary file older than this is no save in progress, whoever wrote it: each write of a
// save touches it, and no save waits that long between two.
constexpr time_t AbandonedAfter = 24 * 60 * 60;

// Opens for reading without waiting: a FIFO without a writer opens at once too, and is then
// refused as no regular file.
int openForReading(const QByteArray& path) {
    int fd;
    do
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    return fd;
}

class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// Reads up to size bytes at offset; fewer only at the end of the file.
bool readAt(int fd, off_t offset, char* into, qsizetype size, qsizetype& got) {
    got = 0;
    while (got < size) {
        const ssize_t r = ::pread(fd, into + got, static_cast<size_t>(size - got), offset + got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        got += r;
    }
    return true;
}

Read failed(Read::Status status, int errorNumber = 0) {
    Read r;
    r.status = status;
    if (errorNumber) r.reason = reasonOf(errorNumber);
    return r;
}

} // namespace

int openRegular(const QByteArray& path, Read& why, off_t* size) {
    const int fd = openForReading(path);
    if (fd < 0) {
        why = failed(Read::CannotOpen, errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        why = failed(Read::CannotOpen, errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = failed(Read::NotRegular);
        ::close(fd);
        return -1;
    }
    if (size) *size = st.st_size;
    return fd;
}

namespace {

std::uint32_t bigEndian(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{u[0]} << 24 | std::uint32_t{u[1]} << 16 | std::uint32_t{u[2]} << 8 |
           std::uint32_t{u[3]};
}

// Inflates a zlib stream into at most limit bytes; false for a damaged stream or a longer text.
bool inflateBounded(const char* data, qsizetype size, qsizetype limit, QByteArray& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    out.resize(limit + 1);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    const qsizetype produced = out.size() - static_cast<qsizetype>(z.avail_out);
    inflateEnd(&z);
    if (r != Z_STREAM_END || produced > limit) return false;
    out.resize(produced);
    return true;
}

// The text of a text chunk whose data (after the keyword and its NUL) is `body`, as UTF-8.
bool chunkText(const QByteArray& type, const QByteArray& body, qsizetype limit, QByteArray& out) {
    if (type == "tEXt") {
        out = QString::fromLatin1(body).toUtf8();
        return body.size() <= limit;
    }
    if (type == "zTXt") {
        if (body.isEmpty() || body[0] != 0) return false;
        QByteArray latin1;
        if (!inflateBounded(body.constData() + 1, body.size() - 1, limit, latin1)) return false;
        out = QString::fromLatin1(latin1).toUtf8();
        return true;
    }
    // iTXt: compression flag and method, language tag, translated keyword, then UTF-8 text.
    if (body.size() < 2) return false;
    const bool compressed = body[0] != 0;
    qsizetype at = 2;
    for (int field = 0; field < 2; ++field) {
        const qsizetype nul = body.indexOf('\0', at);
        if (nul < 0) return false;
        at = nul + 1;
    }
    if (!compressed) {
        out = body.mid(at);
        return out.size() <= limit;
    }
    return inflateBounded(body.constData() + at, body.size() - at, limit, out);
}

} // namespace

QString reasonOf(int errorNumber) {
    switch (errorNumber) {
    case ENOSPC:
        return QStringLiteral("Auf dem Gerät ist kein Speicherplatz mehr verfügbar");
    case EDQUOT:
        return QStringLiteral("Der Plattenplatz des Benutzers ist erschöpft");
    case ENOENT:
        return QStringLiteral("Datei oder Verzeichnis nicht gefunden");
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung");
    case EROFS:
        return QStringLiteral("Das Dateisystem ist nur lesbar");
    case EISDIR:
        return QStringLiteral("Ist ein Verzeichnis");
    case ENOTDIR:
        return QStringLiteral("Ein Teil des Pfades ist kein Verzeichnis");
    case ENAMETOOLONG:
        return QStringLiteral("Der Dateiname ist zu lang");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler");
    case ENXIO:
        return QStringLiteral("Kein Gerät und keine Gegenstelle zum Lesen");
    case EFBIG:
        return QStringLiteral("Die Datei ist zu groß");
    case ELOOP:
        return QStringLiteral("Zu viele Ebenen symbolischer Verknüpfungen");
    default:
        return QString::fromLocal8Bit(std::strerror(errorNumber));
    }
}

SafeFile::SafeFile(const QByteArray& path) : m_target(path) {
    // A symbolic link stays a link: the file it names gets the new content.
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.constData(), nullptr)) {
            m_target = real;
            std::free(real);
        }
    }
    const bool exists = ::stat(m_target.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        fail(EISDIR);
        return;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO: nothing there could be kept; it is written as it is.
        m_fd = ::open(m_target.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            fail(errno);
            return;
        }
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        return;
    }
    const qsizetype slash = m_target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : m_target.left(slash + 1);
    const QByteArray base = slash < 0 ? m_target : m_target.mid(slash + 1);
    removeLeftOvers(folder);
    // Hidden, beside the target (the rename does not cross file systems), short enough for
    // any name the target may have, with the process's number and where it runs, so that a
    // save that was killed here can be told from one that goes on, here or elsewhere.
    m_temporary = (slash < 0 ? QByteArray() : folder) + '.' + base.left(200) + ".zyrkola-" +
                  QByteArray::number(::getpid()) + '-' + originOfThisProcess() + "-XXXXXX";
    m_fd = ::mkstemp(m_temporary.data());
    if (m_fd < 0) {
        const int e = errno;
        m_temporary.clear();
        fail(e);
        return;
    }
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    // The permissions of the file it replaces, or those a new file gets.
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(m_fd, mode);
}

SafeFile::~SafeFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_temporary.isEmpty()) ::unlink(m_temporary.constData());
}

bool SafeFile::fail(int errorNumber) {
    if (m_failure.isEmpty()) m_failure = reasonOf(errorNumber);
    return false;
}

bool SafeFile::flush() {
    qsizetype done = 0;
    while (done < m_buffer.size()) {
        const ssize_t w =
            ::write(m_fd, m_buffer.constData() + done, static_cast<size_t>(m_buffer.size() - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return fail(errno);
        if (w == 0) return fail(EIO);
        done += w;
    }
    m_buffer.clear();
    return true;
}

bool SafeFile::write(const char* data, qsizetype size) {
    if (!m_failure.isEmpty() || m_fd < 0) return false;
    m_buffer.append(data, size);
    return m_buffer.size() < BufferSize || flush();
}

bool SafeFile::seek(qint64 offset) {
    if (!m_failure.isEmpty() || m_fd < 0 || m_temporary.isEmpty() || offset < 0) return false;
    if (!flush()) return false;
    if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(errno);
    return true;
}

bool SafeFile::finish() {
    if (!m_failure.isEmpty() || m_fd < 0) return false;
    if (!flush()) return false;
    // Everything on the disk before the name changes; devices need no sync and may refuse it.
    if (!m_temporary.isEmpty() && ::fsync(m_fd) != 0) return fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return fail(errno);
    m_finished = true;
    return true;
}

bool SafeFile::replace() {
    if (!m_failure.isEmpty() || !m_finished) return false;
    if (m_temporary.isEmpty()) return true;
    if (::rename(m_temporary.constData(), m_target.constData()) != 0) return fail(errno);
    m_temporary.clear();
    return true;
}

bool SafeFile::isLeftOver(const QByteArray& name, time_t modified, time_t now) {
    // ".NAME.zyrkola-PID-ORIGIN-XXXXXX", or of older versions ".NAME.zyrkola-PID-XXXXXX"
    if (!name.startsWith('.') || name.size() < 7 || name[name.size() - 7] != '-') return false;
    const qsizetype mark = name.lastIndexOf(".zyrkola-");
    if (mark <= 0) return false;
    const QList<QByteArray> parts = name.mid(mark + 9, name.size() - 7 - (mark + 9)).split('-');
    bool ok = false;
    const qint64 pid = parts.front().toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || parts.size() > 2)
        return false;
    if (now - modified > AbandonedAfter) return true;
    // A number of a process that runs no more means something only where it was given.
    return parts.size() == 2 && parts[1] == originOfThisProcess() &&
           ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

QByteArray SafeFile::origin() {
    return originOfThisProcess();
}

void SafeFile::removeLeftOvers(const QByteArray& folder) {
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.contains(".zyrkola-")) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        if (isLeftOver(name, st.st_mtime, now)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

Failure commitAll(std::initializer_list<SafeFile*> files) {
    for (SafeFile* f : files)
        if (!f->finish()) return f->failure();
    for (SafeFile* f : files)
        if (!f->replace()) return f->failure();
    return {};
}

Failure writeAll(const QByteArray& path, const QByteArray& data) {
    SafeFile file(path);
    file.write(data);
    file.commit();
    return file.failure();
}

Read readAll(const QByteArray& path, qsizetype limit) {
    Read r;
    const Fd fd(openRegular(path, r));
    if (fd.get() < 0) return r;
    r.data.resize(limit + 1);
    qsizetype got = 0;
    if (!readAt(fd.get(), 0, r.data.data(), limit + 1, got)) return failed(Read::CannotOpen, errno);
    if (got > limit) return failed(Read::TooLarge);
    r.data.resize(got);
    return r;
}

bool looksLikePng(const QByteArray& path) {
    Read why;
    const Fd fd(openRegular(path, why));
    if (fd.get() < 0) return false;
    char head[8];
    qsizetype got = 0;
    return readAt(fd.get(), 0, head, 8, got) && got == 8 &&
           std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
}

Read pngText(const QByteArray& path, const QByteArray& keyword, qsizetype limit) {
    Read r;
    off_t size = 0;
    const Fd fd(openRegular(path, r, &size));
    if (fd.get() < 0) return r;
    constexpr int MostChunks = 100000;
    // A compressed text of `limit` bytes takes at most a little more than that.
    const qsizetype largestChunk = limit + limit / 100 + 1024;
    off_t at = 8;
    for (int chunk = 0; chunk < MostChunks && at + 12 <= size; ++chunk) {
        char header[8];
        qsizetype got = 0;
        if (!readAt(fd.get(), at, header, 8, got)) return failed(Read::CannotOpen, errno);
        if (got < 8) break;
        const std::uint32_t length = bigEndian(header);
        const QByteArray type(header + 4, 4);
        // A length the file does not hold ends the walk before anything is allocated.
        if (length > 0x7FFFFFFFu || static_cast<off_t>(length) > size - at - 12) break;
        if (type == "IEND") break;
        if ((type == "tEXt" || type == "zTXt" || type == "iTXt") &&
            static_cast<qsizetype>(length) <= largestChunk) {
            QByteArray data(static_cast<qsizetype>(length), Qt::Uninitialized);
            if (!readAt(fd.get(), at + 8, data.data(), data.size(), got))
                return failed(Read::CannotOpen, errno);
            const qsizetype nul = data.indexOf('\0');
            if (got == data.size() && nul > 0 && data.left(nul) == keyword) {
                QByteArray text;
                if (chunkText(type, data.mid(nul + 1), limit, text)) r.data = text;
                return r;
            }
        }
        at += 12 + static_cast<off_t>(length);
    }
    return r;
}

} // namespace files
