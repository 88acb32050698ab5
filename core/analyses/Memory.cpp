/*
 * Works out how many bytes one calculation may take and turns a larger request into a German
 * refusal. limit() asks the system afresh on each call, unless setLimit() has stored a value,
 * which then replaces both the machine's and the process's limit. That stored value is the only
 * shared state, atomic so that threads may set and read it.
 */
#include "Memory.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace memory {

namespace {

// Half of what this process may map at most, where a limit is set (ulimit -v).
std::uint64_t processLimit() {
    rlimit l{};
    std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA})
        if (::getrlimit(resource, &l) == 0 && l.rlim_cur != RLIM_INFINITY)
            most = std::min<std::uint64_t>(most, l.rlim_cur / 2);
    // Without a limit this is the largest 64-bit number, so the min in limit() leaves the
    // machine's figure.
    return most;
}

std::uint64_t machineLimit() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        // A regular line "MemAvailable:   12345678 kB" among the first few.
        for (int i = 0; i < 64 && !meminfo.atEnd(); ++i) {
            const QByteArray line = meminfo.readLine(256);
            if (!line.startsWith("MemAvailable:")) continue;
            bool ok = false;
            // 13 is the length of "MemAvailable:". A value of 8000000 kB gives 4096000000 bytes.
            const qulonglong kb = line.mid(13).trimmed().split(' ').value(0).toULongLong(&ok);
            if (ok) return static_cast<std::uint64_t>(kb) * 1024 / 2;
        }
    }
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page > 0)
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 2;
    // Neither source answered: assume 1 GiB.
    return std::uint64_t(1) << 30;
}

std::atomic<std::uint64_t> g_limit{0};

} // namespace

void setLimit(std::uint64_t bytes) {
    g_limit = bytes;
}

std::uint64_t limit() {
    if (const std::uint64_t set = g_limit.load()) return set;
    return std::min(machineLimit(), processLimit());
}

QString refusal(std::uint64_t bytes, const QString& what) {
    const std::uint64_t most = limit();
    if (bytes <= most) return {};
    // Rounded up to whole MiB: 1048577 bytes read as 2.
    const auto mib = [](std::uint64_t b) { return QString::number((b + (1u << 20) - 1) >> 20); };
    return QStringLiteral("%1 bräuchte %2 MiB Speicher, mehr als die %3 MiB, die eine Rechnung "
                          "haben darf (die Hälfte des freien Speichers); eine kleinere Größe geht")
        .arg(what, mib(bytes), mib(most));
}

} // namespace memory
