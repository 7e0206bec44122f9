/*
 * Sorts 64-bit keys stably by their bits from from_bit up: fewer than 48 keys by insertion in
 * place, more by one-byte counting passes, least significant first, that scatter keys between the
 * array and one spare buffer.
 */
#include "core/base/radix_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vesk::core {

void radix_sort(std::vector<uint64_t>& keys, unsigned from_bit) {
    const size_t n = keys.size();
    // A from_bit of 64 or more masks every bit away, so all keys compare equal and keep their
    // order; shifting by 64 itself would be undefined.
    const uint64_t taken = from_bit >= 64 ? 0 : ~uint64_t{0} << from_bit;
    if (n < 48) {
        // Insertion, which is stable and, unlike a library stable sort, needs
        // no buffer: few keys are sorted often (one short text's profile).
        for (size_t i = 1; i < n; ++i) {
            const uint64_t k = keys[i];
            size_t j = i;
            for (; j > 0 && (keys[j - 1] & taken) > (k & taken); --j) keys[j] = keys[j - 1];
            keys[j] = k;
        }
        return;
    }
    uint64_t any = 0, all = ~uint64_t{0};
    for (uint64_t k : keys) any |= k, all &= k;
    // Only bits in which some keys differ need a pass: for keys 0b0110 and 0b0010, any ^ all is
    // 0b0100.
    uint64_t varying = (any ^ all) & taken;
    std::vector<uint64_t> spare(n);
    uint64_t* src = keys.data();
    uint64_t* dst = spare.data();
    while (varying != 0) {
        const int shift = std::countr_zero(varying);
        // Each pass sorts the 8 bits from the lowest varying bit; this then drops those bits and
        // all below them.
        varying &= shift + 8 >= 64 ? 0 : ~uint64_t{0} << (shift + 8);
        uint32_t start[257] = {};
        for (size_t i = 0; i < n; ++i) ++start[((src[i] >> shift) & 0xFF) + 1];
        for (size_t d = 0; d < 256; ++d) start[d + 1] += start[d];
        for (size_t i = 0; i < n; ++i) dst[start[(src[i] >> shift) & 0xFF]++] = src[i];
        std::swap(src, dst);
    }
    // After an odd number of passes the sorted keys sit in spare.
    if (src != keys.data()) keys.swap(spare);
}

}  // namespace vesk::core
