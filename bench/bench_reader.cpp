// The script reader alone: reads a script to its end and prints its lines,
// the characters the run would count, the time, and the peak memory.
// Usage: bench_reader SCRIPT [ENCODING]
#include "generation/ScriptReader.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reader SCRIPT [ENCODING]\n");
        return 2;
    }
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
            chars += dbgen::countChars(line);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reader: %s\n", e.what());
        return 1;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%llu lines %llu chars %llu bytes %.3f s %.1f MB/s peak_rss_kb %ld\n",
                static_cast<unsigned long long>(lines), static_cast<unsigned long long>(chars),
                static_cast<unsigned long long>(bytes), s, static_cast<double>(bytes) / s / 1e6, ru.ru_maxrss);
    return 0;
}
