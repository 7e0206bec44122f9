// Timings of the compact encoding and of container loads, for
// bench/bench_persist.py (which times the Python peers in the same run).
//
//   bench_persist compact N_INTS N_STRINGS REPEAT      -> encode/decode seconds
//   bench_persist write PATH N_INTS N_STRINGS          -> writes a container
//   bench_persist load PATH REPEAT                     -> load seconds
//
// The states are built from the same formulas as the Python lists of the
// benchmark script, so both sides handle the same values.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/fields.hpp"
#include "core/persist/compact.hpp"
#include "core/persist/container.hpp"

namespace bench {
struct State {
    std::vector<uint64_t> ints;
    std::vector<std::string> strings;
    bool validate() const { return true; }
};
VESK_FIELDS(State, ints, strings)
}  // namespace bench

namespace {

namespace c = vesk::core::compact;
namespace p = vesk::core::persist;

bench::State make_state(size_t n_ints, size_t n_strings) {
    bench::State s;
    s.ints.reserve(n_ints);
    for (uint64_t i = 0; i < n_ints; ++i) s.ints.push_back((i * 2654435761u) % 1000003);
    s.strings.reserve(n_strings);
    for (size_t i = 0; i < n_strings; ++i) s.strings.push_back("tok" + std::to_string(i));
    return s;
}

template <class F>
double best_of(int repeat, F&& f) {
    f();  // warm-up
    double best = 1e30;
    for (int r = 0; r < repeat; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "compact" && argc == 5) {
        bench::State s = make_state(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10));
        const int repeat = std::atoi(argv[4]);
        std::string bytes;
        double enc = best_of(repeat, [&] { bytes = c::encode(s); });
        size_t check = 0;
        double dec = best_of(repeat, [&] {
            bench::State back = c::decode<bench::State>(bytes);
            check = back.ints.size() + back.strings.size();
        });
        std::printf("{\"encode\": %.9f, \"decode\": %.9f, \"bytes\": %zu, \"items\": %zu}\n", enc, dec, bytes.size(),
                    check);
        return 0;
    }
    if (mode == "write" && argc == 5) {
        bench::State s = make_state(std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10));
        std::string bytes = c::encode(s);
        p::save_container(argv[2], bytes, 3);
        std::printf("{\"payload\": %zu}\n", bytes.size());
        return 0;
    }
    if (mode == "load" && argc == 4) {
        p::Limits lim;
        lim.max_load_bytes = UINT64_MAX;
        lim.max_decompressed_bytes = UINT64_MAX;
        size_t n = 0;
        double t = best_of(std::atoi(argv[3]), [&] { n = p::load_container(argv[2], lim).bytes.size(); });
        std::printf("{\"load\": %.9f, \"payload\": %zu}\n", t, n);
        return 0;
    }
    return 2;
}
