// The raw ODBC loop in a process of its own that links nothing but the
// driver manager, so that timing whole processes compares like with like.
//   bench_raw N SOURCE USER PASSWORD FILE   N statement lines per call (1: one per call)
#include "RawLoop.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 6 || std::atol(argv[1]) < 1) {
        std::fprintf(stderr, "usage: bench_raw N SOURCE USER PASSWORD FILE\n");
        return 2;
    }
    return rawLoop(argv[2], argv[3], argv[4], argv[5], std::atol(argv[1]));
}
