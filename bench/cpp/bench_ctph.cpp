// BLAKE3's own throughput on a set of files, for bench/bench_ctph.py: the
// ceiling that the piecewise hash of the same bytes approaches.
//
//   bench_ctph LIST REPEAT   -> {"bytes": total, "blake3": seconds}
//
// LIST names one file per line; each file is hashed whole, as one input.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "blake3.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_ctph LIST REPEAT\n");
        return 2;
    }
    std::vector<std::string> files;
    std::ifstream list(argv[1]);
    for (std::string path; std::getline(list, path);) {
        std::ifstream f(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    size_t total = 0;
    for (const auto& f : files) total += f.size();
    const int repeat = std::atoi(argv[2]);
    double best = 1e30;
    uint8_t sink = 0;
    for (int r = 0; r <= repeat; ++r) {  // the first run warms up
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& f : files) {
            blake3_hasher h;
            blake3_hasher_init(&h);
            blake3_hasher_update(&h, f.data(), f.size());
            uint8_t out[BLAKE3_OUT_LEN];
            blake3_hasher_finalize(&h, out, sizeof out);
            sink ^= out[0];
        }
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (r > 0 && d.count() < best) best = d.count();
    }
    std::printf("{\"bytes\": %zu, \"blake3\": %.9f, \"sink\": %u}\n", total, best, sink);
    return 0;
}
