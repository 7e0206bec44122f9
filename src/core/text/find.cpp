/*
 * Finds the first occurrence of a needle for SubstringFinder::find. A one-byte needle goes to
 * memchr. Longer needles first pass a vector filter, which marks the starts whose first and last
 * bytes match and then compares the bytes between. The finder's scanned_ and false_cost_ counters
 * reach the filter by reference, so they grow across calls. When false candidates cost too much,
 * the filter gives up, two_way_ is set, and memmem continues from where the filter stopped.
 */
#include "core/text/byte_scan.hpp"
#include "core/text/find.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vesk::core {

namespace {

constexpr size_t kNone = SubstringFinder::npos;

// Index of the first differing byte of a and b, or len when they are equal.
inline size_t mismatch(const uint8_t* a, const uint8_t* b, size_t len) noexcept {
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        // On a little-endian load, the lowest set bit of the XOR lies in the first differing byte.
        // If the first difference is at index 3, that bit is in bits 24..31, and ctz >> 3 gives 3.
        if (uint64_t d = x ^ y) return i + static_cast<size_t>(__builtin_ctzll(d) >> 3);
    }
    for (; i < len; ++i) {
        if (a[i] != b[i]) return i;
    }
    return len;
}

// Outcome of the candidate filter over one stretch of haystack.
struct FilterResult {
    enum Status { Found, Absent, GaveUp } status;
    size_t pos;  // the hit, or where to resume after giving up
};

// Share of false-candidate work tolerated before the filter gives up: compared
// bytes may reach twice the bytes scanned, plus a fixed allowance.
constexpr uint64_t kFalseCostSlack = 4096;
inline bool too_costly(uint64_t false_cost, uint64_t scanned) noexcept {
    // With 1600 bytes scanned, up to 7296 compared bytes are tolerated. The check runs only at
    // block ends.
    return false_cost > 2 * scanned + kFalseCostSlack;
}

// Holds references to the finder's own counters, so a copy passed into each filter call still adds
// to totals that outlive the call.
struct FilterState {
    uint64_t& scanned;
    uint64_t& false_cost;
};

// Checks the candidates of one block (bit j of mask set: position i + j has the
// needle's first and last byte). Returns the first true hit, or kNone.
inline size_t check_block(const uint8_t* h, size_t i, unsigned mask, const uint8_t* nd, size_t m,
                          FilterState& st) noexcept {
    while (mask) {
        const size_t pos = i + static_cast<size_t>(__builtin_ctz(mask));
        // The first and last bytes already match, so only the m - 2 bytes between are compared.
        // For m = 2 nothing is compared, and every candidate is a hit.
        const size_t k = mismatch(h + pos + 1, nd + 1, m - 2);
        if (k == m - 2) return pos;
        // A false candidate costs the bytes compared up to and including the mismatch.
        st.false_cost += k + 1;
        mask &= mask - 1;
    }
    return kNone;
}

inline const uint8_t* bytes_of(const SubstringNeedle& nd) noexcept {
    return reinterpret_cast<const uint8_t*>(nd.bytes().data());
}

// The filters take needles of two bytes or more.
FilterResult filter_tail(const uint8_t* h, size_t n, size_t i, const SubstringNeedle& nd) noexcept {
    const size_t m = nd.size(), last = m - 1;
    for (; i + m <= n; ++i) {
        // Checks one start at a time with no cost budget. It covers the starts left after a vector
        // filter, or the whole haystack off x86-64.
        if (h[i] == nd.first() && h[i + last] == nd.last() && mismatch(h + i + 1, bytes_of(nd) + 1, m - 2) == m - 2) {
            return {FilterResult::Found, i};
        }
    }
    return {FilterResult::Absent, 0};
}

#if defined(__x86_64__)
// n >= m >= 2.
FilterResult filter_sse2(const uint8_t* h, size_t n, const SubstringNeedle& nd, FilterState st) noexcept {
    const size_t m = nd.size(), last = m - 1;
    const __m128i first_b = _mm_set1_epi8(static_cast<char>(nd.first()));
    const __m128i last_b = _mm_set1_epi8(static_cast<char>(nd.last()));
    size_t i = 0;
    // Starts i .. i+15 are all valid while i + 15 + m <= n.
    while (i + 15 + m <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        // Lane j of b is the byte where a match starting at i + j would end, so ANDing the two
        // compares leaves the starts whose both ends match.
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + last));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first_b), _mm_cmpeq_epi8(b, last_b))));
        if (mask) {
            const size_t hit = check_block(h, i, mask, bytes_of(nd), m, st);
            if (hit != kNone) return {FilterResult::Found, hit};
        }
        i += 16;
        st.scanned += 16;
        // i is the first start not yet checked, so memmem resumes there without skipping a match.
        if (too_costly(st.false_cost, st.scanned)) return {FilterResult::GaveUp, i};
    }
    return filter_tail(h, n, i, nd);
}

__attribute__((target("avx2"))) FilterResult filter_avx2(const uint8_t* h, size_t n, const SubstringNeedle& nd,
                                                         FilterState st) noexcept {
    const size_t m = nd.size(), last = m - 1;
    const __m256i first_b = _mm256_set1_epi8(static_cast<char>(nd.first()));
    const __m256i last_b = _mm256_set1_epi8(static_cast<char>(nd.last()));
    size_t i = 0;
    while (i + 31 + m <= n) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + last));
        unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first_b), _mm256_cmpeq_epi8(b, last_b))));
        if (mask) {
            const size_t hit = check_block(h, i, mask, bytes_of(nd), m, st);
            if (hit != kNone) return {FilterResult::Found, hit};
        }
        i += 32;
        st.scanned += 32;
        if (too_costly(st.false_cost, st.scanned)) return {FilterResult::GaveUp, i};
    }
    // The SSE2 filter treats the rest as its own haystack with the same counters. Its position is
    // relative to h + i, hence the shift by i.
    FilterResult r = filter_sse2(h + i, n - i, nd, st);
    r.pos += i;
    return r;
}
#endif

FilterResult filter(const uint8_t* h, size_t n, const SubstringNeedle& nd, FilterState st) noexcept {
#if defined(__x86_64__)
    static const bool avx2 = scan::using_avx2();
    return avx2 ? filter_avx2(h, n, nd, st) : filter_sse2(h, n, nd, st);
#else
    return filter_tail(h, n, 0, nd);
#endif
}

}  // namespace

size_t SubstringFinder::find(std::string_view haystack, size_t from) noexcept {
    const size_t m = needle_.size();
    // from is checked before haystack.size() - from is computed, so the subtraction cannot wrap.
    if (m == 0 || from > haystack.size() || haystack.size() - from < m) return npos;
    const auto* h = reinterpret_cast<const uint8_t*>(haystack.data()) + from;
    const size_t n = haystack.size() - from;
    if (m == 1) {
        const void* hit = std::memchr(h, needle_.first(), n);
        return hit ? from + static_cast<size_t>(static_cast<const uint8_t*>(hit) - h) : npos;
    }
    size_t start = 0;
    if (!two_way_) {
        const FilterResult r = filter(h, n, needle_, FilterState{scanned_, false_cost_});
        if (r.status == FilterResult::Found) return from + r.pos;
        if (r.status == FilterResult::Absent) return npos;
        // While two_way_ stays set, later calls skip the filter and go straight to memmem.
        two_way_ = true;
        start = r.pos;
    }
    // A give-up near the end can leave fewer than m bytes, and no match can start there.
    if (n - start < m) return npos;
    const void* hit = memmem(h + start, n - start, bytes_of(needle_), m);
    return hit ? from + static_cast<size_t>(static_cast<const uint8_t*>(hit) - h) : npos;
}

}  // namespace vesk::core
