// MinHashIndex states (pickles) and container files: what decodes must be
// usable, and must encode back to a state that decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/hashing/lsh.hpp"
#include "core/persist/compact.hpp"
#include "core/persist/container.hpp"
#include "fuzz_input.hpp"

namespace {

using vesk::core::hashing::MinHashIndex;
namespace compact = vesk::core::compact;

void exercise(MinHashIndex& index) {
    const std::string once = compact::encode(index);
    const std::string twice = compact::encode(compact::decode<MinHashIndex>(once));
    if (once != twice) std::abort();
    // A query and an insert of the index's own length touch every band map.
    if (index.num_perm() > 4096) return;
    std::vector<uint64_t> query(index.num_perm(), 7);
    (void)index.candidates(query);
    (void)index.query_above_threshold(query, 0.5);
    index.insert(12345, query);
    (void)index.signature(12345);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    // The first byte chooses the reader: a pickle state or a container file.
    const auto choice = fuzz::choice_of(data, size);
    if (!choice) return 0;
    const std::string_view rest = choice->rest;
    fuzz::refused_or_done([&] {
        if (choice->selector & 1) {
            const core::persist::Limits limits{1u << 20, 4u << 20};
            const auto payload = core::persist::load_container(fuzz::scratch_file(rest), limits);
            auto index = compact::decode<MinHashIndex>(payload.bytes);
            exercise(index);
        } else {
            auto index = compact::decode<MinHashIndex>(rest);
            exercise(index);
        }
    });
    return 0;
}
