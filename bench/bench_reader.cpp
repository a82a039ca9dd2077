// The script reader alone: reads a script to its end and prints its lines,
// the characters the run would count, the time, and the peak memory.
// Usage: bench_reader SCRIPT [ENCODING]
// BENCH_NO_COUNT=1 in the environment leaves the characters uncounted: the
// reader alone, without the count the run makes for its progress.
#include "script/ScriptReader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reader SCRIPT [ENCODING]\n");
        return 2;
    }
    const bool count = std::getenv("BENCH_NO_COUNT") == nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    std::uint64_t lines = 0, chars = 0, bytes = 0;
    try {
#ifdef DBGEN_READER_OPTIONS
        dbgen::ReaderOptions options;
        if (argc > 2) options.encoding = argv[2];
        dbgen::ScriptReader r(argv[1], options);
#else
        dbgen::ScriptReader r(argv[1]);  // the reader before encodings
#endif
        while (!r.atEnd()) {
            const std::string_view line = r.next();
            ++lines;
            bytes += line.size();
            if (count) chars += dbgen::countChars(line);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reader: %s\n", e.what());
        return 1;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    std::printf("%llu lines %llu chars %llu bytes %.3f s %.3f cpu_s %.1f MB/s peak_rss_kb %ld\n",
                static_cast<unsigned long long>(lines), static_cast<unsigned long long>(chars),
                static_cast<unsigned long long>(bytes), s, cpu, static_cast<double>(bytes) / s / 1e6, ru.ru_maxrss);
    return 0;
}
