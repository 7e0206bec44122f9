// Piecewise-hash digest strings as callers pass them: two digests compared
// every way the module compares them.
#include <cstdint>
#include <cstdlib>

#include "core/hashing/ctph.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    const auto parts = fuzz::text_pair(data, size);
    if (!parts) return 0;
    const std::string_view a = parts->first, b = parts->second;
    fuzz::refused_or_done([&] {
        const double s = core::hashing::ctph_string_similarity(a, b);
        const double p = core::hashing::ctph_string_piece_similarity(a, b);
        if (!(s >= 0.0 && s <= 1.0) || !(p >= 0.0 && p <= 1.0)) std::abort();
    });
    fuzz::refused_or_done([&] {
        // A digest that parses prints back to a string that parses to the same digest.
        const auto d = core::hashing::ctph_digest_from_string(a);
        const std::string text = core::hashing::ctph_digest_to_string(d);
        if (core::hashing::ctph_digest_to_string(core::hashing::ctph_digest_from_string(text)) != text) std::abort();
        (void)core::hashing::ctph_num_pieces(d);
    });
    return 0;
}
