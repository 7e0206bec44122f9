// FST images from outside (set pickle states and files, syllable map files):
// an image that is adopted must answer every kind of query without reading
// out of bounds.
#include <cstdint>
#include <string>

#include "core/fst/fst.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    fuzz::refused_or_done([&] {
        const core::fst::Image image = core::fst::fst_set_from_bytes(std::string(fuzz::bytes_of(data, size)));
        const auto keys = core::fst::prefix_search(image, "");
        for (const auto& k : keys) {
            if (!image.contains(k)) std::abort();
        }
        (void)image.contains("a");
        (void)core::fst::prefix_search(image, "a");
        (void)core::fst::fuzzy_search(image, "ab", 1);
        (void)core::fst::fuzzy_search(image, "", 2);
    });
    fuzz::refused_or_done([&] {
        const core::fst::Image map = core::fst::fst_map_from_bytes(std::string(fuzz::bytes_of(data, size)));
        for (const auto& k : core::fst::prefix_search(map, "")) {
            if (!map.get(k)) std::abort();
        }
        (void)map.get("a");
    });
    return 0;
}
