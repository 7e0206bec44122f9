// A struct key on a fixed mix of its fields, and integer keys on the standard
// library's hash: anyone can compute either, so crafted keys share slots.
#include <cstddef>
#include <cstdint>
#include <unordered_map>  // expect-fault
#include <unordered_set>  // expect-fault

namespace fixture {

struct Gram {
    uint32_t first = 0, second = 0;
    bool operator==(const Gram&) const = default;
};
struct GramHash {
    size_t operator()(const Gram& g) const noexcept {
        return (uint64_t{g.first} << 32 | g.second) * 0x9E3779B97F4A7C15u;
    }
};
std::unordered_set<Gram, GramHash> grams;  // expect-fault

std::unordered_map<uint64_t, int, std ::hash<uint64_t>> counts;  // expect-fault
size_t seed = absl::Hash<uint64_t>{}(42);                        // expect-fault

}  // namespace fixture
