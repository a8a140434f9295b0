#pragma once

// Helpers shared by the benchmarks: the large test program and the memory
// figures.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace BenchSupport
{

// Writes a program of about 50 MB (1.68 million blocks) to `path`.
inline bool writeBigProgram(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    long n = 0;
    const qint64 target = 50LL * 1000 * 1000;
    qint64 written = 0;
    while (written < target) {
        chunk.clear();
        for (int i = 0; i < 10000; ++i, ++n)
            chunk += QByteArray("N") + QByteArray::number(n % 100000) + " G1 X" +
                     QByteArray::number((n % 9000) / 1000.0, 'f', 3) + " Y" +
                     QByteArray::number((n % 7000) / 1000.0 + 1, 'f', 3) + " F300\r\n";
        const qint64 w = f.write(chunk);
        if (w != chunk.size())
            return false;
        written += w;
    }
    return true;
}

// The process's peak resident memory so far, in KiB.
inline long peakKiB()
{
    struct rusage u {
    };
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 where it
// is missing.
inline long statusKiB(const char *field)
{
    long kib = 0;
    const size_t n = std::strlen(field);
    if (std::FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, field, n) == 0) {
                kib = std::atol(line + n);
                break;
            }
        }
        std::fclose(f);
    }
    return kib;
}

// Starts a new peak: the kernel's high-water mark drops to the memory in use
// now, so that the next peakSinceResetKiB() belongs to what ran in between.
// False where the kernel does not offer it.
inline bool resetPeak()
{
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

inline long peakSinceResetKiB()
{
    return statusKiB("VmHWM:");
}

} // namespace BenchSupport
