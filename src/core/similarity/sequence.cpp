// The measures over the two character sequences themselves: Levenshtein,
// optimal string alignment and the longest common subsequence by bit-parallel
// dynamic programming (one machine word per 64 characters of the pattern, in
// blocks beyond 64), the unrestricted Damerau-Levenshtein distance in linear
// space, Hamming, and the longest common substring.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "absl/container/inlined_vector.h"
#include "core/base/errors.hpp"
#include "core/similarity/detail/chars.hpp"
#include "core/similarity/detail/families.hpp"
#include "core/similarity/detail/hamming.hpp"
#include "core/similarity/similarity.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::similarity {

namespace {

using detail::BlockMasks;
using detail::CodePoints;
using detail::WordMasks;

// The set bits of x. Without the processor's own instruction, which the
// x86-64 baseline lacks, std::popcount is a library call that costs more
// than the walk over a short word; a few arithmetic steps count as well.
inline uint64_t bit_count(uint64_t x) noexcept {
#if defined(__x86_64__) && !defined(__POPCNT__)
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (x * 0x0101010101010101u) >> 56;
#else
    return static_cast<uint64_t>(std::popcount(x));
#endif
}

// The three measures that share one bit-parallel road. The pattern is the
// text whose masks are built (m characters); the other text is walked
// character by character.
enum class Bits { Levenshtein, Osa, Lcs };

// Levenshtein (Hyyrö's formulation of Myers' algorithm): bit i of vp / vn
// says that the cell of pattern row i + 1 is one more / one less than the
// cell above it in the current column. The distance, the last row's cell of
// the last column, is row 0's cell there (the text's length) plus those
// steps down the column: counted once at the end rather than followed
// column by column. OSA adds the transposition bits of the previous column.
// LCS keeps in s the rows not yet matched.
template <Bits K, class Masks, class C>
uint64_t run_word(const Masks& pm, size_t m, std::span<const C> text) noexcept {
    const uint64_t used = m == 64 ? ~uint64_t{0} : (uint64_t{1} << m) - 1;
    if constexpr (K == Bits::Lcs) {
        uint64_t s = ~uint64_t{0};
        for (C c : text) {
            const uint64_t u = s & pm.get(c);
            s = (s + u) | (s - u);
        }
        return bit_count(~s & used);
    } else {
        uint64_t vp = ~uint64_t{0}, vn = 0, d0 = 0, pm_prev = 0;
        for (C c : text) {
            const uint64_t pm_j = pm.get(c);
            uint64_t tr = 0;
            if constexpr (K == Bits::Osa) tr = (((~d0) & pm_j) << 1) & pm_prev;
            d0 = (((pm_j & vp) + vp) ^ vp) | pm_j | vn | tr;
            uint64_t hp = vn | ~(d0 | vp);
            const uint64_t hn = (d0 & vp) << 1;
            hp = (hp << 1) | 1;
            vp = hn | ~(d0 | hp);
            vn = hp & d0;
            if constexpr (K == Bits::Osa) pm_prev = pm_j;
        }
        return text.size() + bit_count(vp & used) - bit_count(vn & used);
    }
}

// a + b + carry (0 or 1); carry becomes the carry out.
[[gnu::always_inline]] inline uint64_t add_with_carry(uint64_t a, uint64_t b, unsigned char& carry) noexcept {
#if defined(__x86_64__)
    unsigned long long out;
    carry = _addcarry_u64(carry, a, b, &out);
    return out;
#else
    uint64_t sum;
    const bool c1 = __builtin_add_overflow(a, uint64_t{carry}, &sum);
    const bool c2 = __builtin_add_overflow(sum, b, &sum);
    carry = static_cast<unsigned char>(c1 | c2);
    return sum;
#endif
}

// Per-block state: in registers for a known small count of blocks.
template <size_t N>
using BlockWords = std::conditional_t<N == 0, std::vector<uint64_t>, std::array<uint64_t, N>>;

template <size_t N>
BlockWords<N> block_words(size_t words, uint64_t value) {
    BlockWords<N> w{};
    if constexpr (N == 0) w.assign(words, value);
    else w.fill(value);
    return w;
}

// One text character's pass through the blocks: its masks, the previous
// character's (for OSA's transpositions), and what each block hands to the
// next.
struct Pass {
    const uint64_t* row;
    const uint64_t* prev_row;
    uint64_t hp_carry = 1, hn_carry = 0, tr_carry = 0;  // Levenshtein and OSA
    uint64_t last_hp = 0, last_hn = 0;                  // the last block's deltas
    unsigned char carry = 0;                            // LCS: the carry of the addition
};

// The same over blocks of 64 pattern rows: each block hands its horizontal
// deltas (and, for LCS, the carry of its addition; for OSA, the top bit of
// its transposition term) to the next. Words are N blocks, or any number
// when N is 0.
template <Bits K, size_t N>
struct Blocks {
    BlockWords<N> vp, vn, d0;  // LCS keeps its rows not yet matched in vp

    explicit Blocks(size_t words)
        : vp(block_words<N>(words, ~uint64_t{0})), vn(block_words<N>(words, 0)), d0(block_words<N>(words, 0)) {}

    [[gnu::always_inline]] void step(size_t w, Pass& p) noexcept {
        const uint64_t pm_j = p.row[w];
        if constexpr (K == Bits::Lcs) {
            const uint64_t s = vp[w], u = s & pm_j;
            vp[w] = add_with_carry(s, u, p.carry) | (s - u);
        } else {
            const uint64_t v_p = vp[w], v_n = vn[w];
            uint64_t tr = 0;
            if constexpr (K == Bits::Osa) {
                const uint64_t fresh = ~d0[w] & pm_j;
                tr = ((fresh << 1) | p.tr_carry) & p.prev_row[w];
                p.tr_carry = fresh >> 63;
            }
            const uint64_t x = pm_j | p.hn_carry;
            const uint64_t d = (((x & v_p) + v_p) ^ v_p) | x | v_n | tr;
            uint64_t hp = v_n | ~(d | v_p);
            uint64_t hn = d & v_p;
            p.last_hp = hp, p.last_hn = hn;
            const uint64_t hp_out = hp >> 63, hn_out = hn >> 63;
            hp = (hp << 1) | p.hp_carry;
            hn = (hn << 1) | p.hn_carry;
            p.hp_carry = hp_out, p.hn_carry = hn_out;
            vp[w] = hn | ~(d | hp);
            vn[w] = hp & d;
            if constexpr (K == Bits::Osa) d0[w] = d;
        }
    }
};

// Keeps x in a general register at this point, whatever the compiler
// would rather do with it; no instruction.
[[gnu::always_inline]] inline void in_general_register(uint64_t& x) noexcept {
#if defined(__GNUC__)
    asm("" : "+r"(x));
#endif
}

// LCS: the pattern rows matched, the zero bits of the blocks' words among
// the pattern's m.
template <class Words>
uint64_t rows_matched(const Words& s, size_t m) noexcept {
    uint64_t matched = 0;
    for (size_t w = 0; w < s.size(); ++w) {
        const size_t bits = std::min<size_t>(64, m - 64 * w);
        const uint64_t used = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        matched += bit_count(~s[w] & used);
    }
    return matched;
}

// LCS over a known count of blocks of a pattern of m characters. For each
// text character the masked rows come first, then the additions one after
// another, so that nothing between them disturbs the carry, which the
// processor then keeps in its flag. The masked rows are pinned to general
// registers: otherwise the compiler packs pairs of words into vector
// registers, and every addition takes its words out again and puts its sum
// back through memory. Inlined into a larger caller, the compiler also
// passes the sums through memory; a call of its own keeps them in registers.
template <size_t N, class Masks, class C>
[[gnu::noinline]] uint64_t lcs_fixed_blocks(const Masks& pm, size_t m, std::span<const C> text) noexcept {
    std::array<uint64_t, N> s;
    s.fill(~uint64_t{0});
    for (const C c : text) {
        const uint64_t* row = pm.row(static_cast<char32_t>(c));
        [&]<size_t... W>(std::index_sequence<W...>) {
            uint64_t u[N] = {(s[W] & row[W])...};
            (in_general_register(u[W]), ...);
            uint64_t sum[N];
            unsigned char carry = 0;
            ((sum[W] = add_with_carry(s[W], u[W], carry)), ...);
            ((s[W] = sum[W] | (s[W] - u[W])), ...);
        }(std::make_index_sequence<N>{});
    }
    return rows_matched(s, m);
}

template <Bits K, size_t N, class Masks, class C>
uint64_t run_blocks(const Masks& pm, size_t m, std::span<const C> text) {
    if constexpr (K == Bits::Lcs && N != 0) return lcs_fixed_blocks<N>(pm, m, text);
    const size_t words = N != 0 ? N : pm.words();
    Blocks<K, N> b(words);
    const uint64_t last = uint64_t{1} << ((m - 1) % 64);
    uint64_t dist = m;
    const auto count = [&](const Pass& p) {
        dist += (p.last_hp & last) != 0;
        dist -= (p.last_hn & last) != 0;
    };
    const uint64_t* prev_row = pm.row(0x110000);  // no character: all zero
    size_t j = 0;
    if constexpr (N == 0) {
        // Within one character each block waits for the one below it. kLanes
        // characters go through together, each one block behind the one
        // before, so that the processor has independent chains to work on.
        constexpr size_t kLanes = 2;
        for (; j + kLanes <= text.size(); j += kLanes) {
            Pass p[kLanes];
            for (size_t k = 0; k < kLanes; ++k)
                p[k] = Pass{pm.row(static_cast<char32_t>(text[j + k])), k == 0 ? prev_row : p[k - 1].row};
            for (size_t w = 0; w + 1 < kLanes; ++w)
                for (size_t k = 0; k <= w; ++k) b.step(w - k, p[k]);
            for (size_t w = kLanes - 1; w < words; ++w)
                for (size_t k = 0; k < kLanes; ++k) b.step(w - k, p[k]);
            for (size_t w = words; w + 1 < words + kLanes; ++w)
                for (size_t k = w - words + 1; k < kLanes; ++k) b.step(w - k, p[k]);
            for (const Pass& q : p) count(q);
            prev_row = p[kLanes - 1].row;
        }
    }
    for (; j < text.size(); ++j) {
        Pass p{pm.row(static_cast<char32_t>(text[j])), prev_row};
        for (size_t w = 0; w < words; ++w) b.step(w, p);
        count(p);
        prev_row = p.row;
    }
    if constexpr (K == Bits::Lcs) {
        return rows_matched(b.vp, m);
    } else {
        return dist;
    }
}

// Blocks unrolled for up to eight of them.
template <Bits K, class C>
uint64_t run_blocks(const BlockMasks& pm, size_t m, std::span<const C> text) {
    switch (pm.words()) {
        case 1: return run_blocks<K, 1>(pm, m, text);
        case 2: return run_blocks<K, 2>(pm, m, text);
        case 3: return run_blocks<K, 3>(pm, m, text);
        case 4: return run_blocks<K, 4>(pm, m, text);
        case 5: return run_blocks<K, 5>(pm, m, text);
        case 6: return run_blocks<K, 6>(pm, m, text);
        case 7: return run_blocks<K, 7>(pm, m, text);
        case 8: return run_blocks<K, 8>(pm, m, text);
        default: return run_blocks<K, 0>(pm, m, text);
    }
}

// An ASCII pattern of 65 to 64 N characters with its masks looked up by
// byte, for N blocks. A call of its own: the masks take a few KiB of stack,
// which the caller's short patterns should not have to set up.
template <Bits K, size_t N, class T>
[[gnu::noinline]] uint64_t run_byte_blocks(std::span<const uint8_t> pattern, std::span<const T> text) {
    return run_blocks<K, N>(detail::ByteMasks<N>(pattern), pattern.size(), text);
}

// The measure with `pattern` as the masked text; neither text is empty.
template <Bits K, class A, class B>
uint64_t run_pattern(std::span<const A> pattern, std::span<const B> text) {
#if defined(__SSE2__)
    // Up to this text length, a short pattern compares its characters
    // rather than filling a table of masks.
    constexpr size_t kShortMaskText = 64;
    if (pattern.size() <= detail::ShortMasks<A>::kMaxPattern && text.size() <= kShortMaskText)
        return run_word<K>(detail::ShortMasks<A>(pattern), pattern.size(), text);
#endif
    if (pattern.size() <= 64) return run_word<K>(WordMasks(pattern, text), pattern.size(), text);
    if constexpr (sizeof(A) == 1) {
        switch ((pattern.size() + 63) / 64) {
            case 2: return run_byte_blocks<K, 2>(pattern, text);
            case 3: return run_byte_blocks<K, 3>(pattern, text);
            case 4: return run_byte_blocks<K, 4>(pattern, text);
            default: break;
        }
    }
    return run_blocks<K>(BlockMasks(pattern), pattern.size(), text);
}

// Distance (Levenshtein, OSA) or common subsequence length (LCS) of two
// decoded texts; the shorter is the pattern.
template <Bits K, class A, class B>
uint64_t bit_parallel(std::span<const A> a, std::span<const B> b) {
    if (a.empty() || b.empty()) return K == Bits::Lcs ? 0 : a.size() + b.size();
    if constexpr (std::is_same_v<A, B>) {
        if (a.size() > b.size()) std::swap(a, b);
        return run_pattern<K>(a, b);
    } else {
        return a.size() <= b.size() ? run_pattern<K>(a, b) : run_pattern<K>(b, a);
    }
}

// Working rows of short texts stay on the stack.
template <class T>
using Small = absl::InlinedVector<T, 128>;

// The unrestricted Damerau-Levenshtein distance in linear space (Zhao and
// Sahni's form of the Lowrance-Wagner programme). For row i (character a[i-1])
// and column j: k is the last row whose character is b[j-1], l the last column
// of this row whose character is a[i-1]; of the transpositions through (k, l)
// only those with j - l = 1 or i - k = 1 can be cheapest, and both need just
// one saved value: fr[j] = H[k-1][j-2] and t = H[i-2][l-1].
template <class Int, class A, class B>
uint64_t damerau_rows(std::span<const A> a, std::span<const B> b) {
    // The rows of a's characters, looked up by b's characters: dense ids of
    // a's alphabet; a character of b that a lacks gets one more id, whose
    // row stays -1.
    const auto la = static_cast<Int>(a.size()), lb = static_cast<Int>(b.size());
    Small<int32_t> id_a(a.size()), id_b(b.size());
    size_t alphabet = 0;
    if constexpr (sizeof(A) == 1 && sizeof(B) == 1) {
        alphabet = 128;
        std::copy(a.begin(), a.end(), id_a.begin());
        std::copy(b.begin(), b.end(), id_b.begin());
    } else {
        detail::CharIds ids;
        for (size_t i = 0; i < a.size(); ++i) id_a[i] = static_cast<int32_t>(ids.add(static_cast<char32_t>(a[i])));
        const auto absent = static_cast<int32_t>(ids.size());
        for (size_t j = 0; j < b.size(); ++j) {
            const uint32_t id = ids.find(static_cast<char32_t>(b[j]));
            id_b[j] = id == detail::CharIds::kNone ? absent : static_cast<int32_t>(id);
        }
        alphabet = ids.size() + 1;
    }
    Small<Int> last_row(alphabet, -1);

    const Int big = std::max(la, lb) + 1;
    // Column j lives at index j + 1; index 0 is column -1, always `big`.
    Small<Int> fr(b.size() + 2, big), r1(b.size() + 2, big), r(b.size() + 2);
    r[0] = big;
    for (Int j = 0; j <= lb; ++j) r[j + 1] = j;
    Int* cur = r.data() + 1;
    Int* prev = r1.data() + 1;
    Int* f = fr.data() + 1;
    Int* rows = last_row.data();
    const int32_t* ids = id_b.data();
    for (Int i = 1; i <= la; ++i) {
        std::swap(cur, prev);
        Int last_col = -1;
        Int two_up_left = cur[0];  // H[i-2][j-1] before column j is written
        cur[0] = i;
        Int t = big, left = i;
        const int32_t ai = id_a[i - 1];
        for (Int j = 1; j <= lb; ++j) {
            const int32_t bj = ids[j - 1];
            // Everything but the cell to the left, which is the only one
            // from this row's chain of cells: taken last, each cell waits
            // for just one addition and one minimum.
            Int others;
            if (bj == ai) {
                others = std::min(prev[j - 1], static_cast<Int>(prev[j] + 1));
                last_col = j;
                f[j] = prev[j - 2];
                t = two_up_left;
            } else {
                others = static_cast<Int>(std::min(prev[j - 1], prev[j]) + 1);
                const Int k = rows[bj];
                if (j - last_col == 1) {
                    others = std::min(others, static_cast<Int>(f[j] + (i - k)));
                } else if (i - k == 1) {
                    others = std::min(others, static_cast<Int>(t + (j - last_col)));
                }
            }
            left = std::min(others, static_cast<Int>(left + 1));
            two_up_left = cur[j];
            cur[j] = left;
        }
        rows[ai] = i;
    }
    return static_cast<uint64_t>(cur[lb]);
}

template <class A, class B>
uint64_t damerau_zhao(std::span<const A> a, std::span<const B> b) {
    if (a.empty() || b.empty()) return a.size() + b.size();
    // Cells never exceed max(la, lb) + 1, and a transposition adds at most that again.
    if (std::max(a.size(), b.size()) < (size_t{1} << 29)) return damerau_rows<int32_t>(a, b);
    return damerau_rows<int64_t>(a, b);
}

template <class A, class B>
uint64_t common_substring(std::span<const A> a, std::span<const B> b) {
    if (a.empty() || b.empty()) return 0;
    // One row, walked right to left so that row[j - 1] still holds the
    // previous character's run.
    Small<uint32_t> row(b.size() + 1, 0);
    uint32_t best = 0;
    for (A ca : a) {
        for (size_t j = b.size(); j > 0; --j) {
            row[j] = ca == b[j - 1] ? row[j - 1] + 1 : 0;
            best = std::max(best, row[j]);
        }
    }
    return best;
}

[[noreturn]] void refuse_length_mismatch(std::string_view a, std::string_view b) {
    throw_value("strings must be equal length (got " + std::to_string(unicode::count_chars(a.data(), a.size())) +
                " and " + std::to_string(unicode::count_chars(b.data(), b.size())) + ")");
}

// Hamming in one pass over both texts: while both are ASCII, 16 bytes at a
// time; from the first other byte on, windows of 16 bytes of each text at
// its own byte offset (the same character position in both), which move
// past as much as they can show at once: runs of whole equal windows, the
// ASCII bytes both windows start with, or the equal bytes they start with up
// to the last character boundary among them. Equal bytes from a common
// boundary on are equal characters of equal lengths, so the boundaries fall
// at the same offsets in both and the lead bytes count the characters. Only
// where neither applies, one character of each is decoded; the rest
// character by character.
std::optional<SimilarityResult> hamming_texts(std::string_view a, std::string_view b) {
    size_t i = 0;
    uint64_t same = 0;
#if defined(__SSE2__)
    const auto* pa = reinterpret_cast<const uint8_t*>(a.data());
    const auto* pb = reinterpret_cast<const uint8_t*>(b.data());
    const size_t n = std::min(a.size(), b.size());
    bool ascii = true;
    while (ascii && n - i >= 16) {
        // Each lane counts its equal bytes, at most 255 rounds before the sum.
        __m128i acc = _mm_setzero_si128();
        for (int k = 0; k < 255 && n - i >= 16; ++k, i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + i));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + i));
            if (_mm_movemask_epi8(_mm_or_si128(x, y)) != 0) {
                ascii = false;
                break;
            }
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(x, y));
        }
        const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
        same += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
                static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    uint64_t chars = i;  // the bytes so far were characters of both
    uint64_t d = i - same;
    size_t ia = i, ib = i;
#if defined(__SSE2__)
    const __m128i top_two = _mm_set1_epi8(static_cast<char>(0xC0)),
                  continuation = _mm_set1_epi8(static_cast<char>(0x80));
#if defined(__x86_64__)
    static const bool streams = detail::hamming_avx512_available();
    constexpr uint32_t kDecodedBeforeStreams = 16;
    constexpr size_t kStreamsMin = 64;  // bytes of the first text left
    uint32_t decoded = 0;
#endif
    // The bytes of a window that start a character.
    const auto lead_bytes = [&](__m128i v) {
        return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top_two), continuation))) &
               0xFFFFu;
    };
    while (a.size() - ia >= 16 && b.size() - ib >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + ia));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + ib));
        const auto equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        const auto high = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(x, y)));
        if (equal == 0xFFFFu) {
            // Whole equal windows: their characters are counted by their lead
            // bytes, one that runs on past the last of them included. Where
            // the equal bytes end inside such a character, the walk steps
            // back to its first byte and takes it back: it may still differ.
            __m128i v = x;
            do {
                chars += bit_count(lead_bytes(v));
                ia += 16, ib += 16;
                if (a.size() - ia < 16 || b.size() - ib < 16) break;
                v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + ia));
            } while (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + ib)))) ==
                     0xFFFF);
            if (ia < a.size() && unicode::is_continuation_byte(pa[ia])) {
                do --ia, --ib;
                while (unicode::is_continuation_byte(pa[ia]));
                --chars;
            }
            continue;
        }
        const auto ascii_run = static_cast<size_t>(std::countr_zero(high | 0x10000u));
        const auto equal_run = static_cast<size_t>(std::countr_zero(~equal | 0x10000u));
        if (ascii_run > 0 && ascii_run >= equal_run) {
            const uint32_t below = (uint32_t{1} << ascii_run) - 1;
            chars += ascii_run;
            d += ascii_run - bit_count(equal & below);
            ia += ascii_run, ib += ascii_run;
            continue;
        }
        size_t p = equal_run;
        while (p > 0 && ia + p < a.size() && unicode::is_continuation_byte(pa[ia + p])) --p;
        if (p > 0) {
            chars += bit_count(lead_bytes(x) & ((uint32_t{1} << p) - 1));
            ia += p, ib += p;
            continue;
        }
        d += unicode::decode_next(a.data(), a.size(), ia) != unicode::decode_next(b.data(), b.size(), ib);
        ++chars;
#if defined(__x86_64__)
        // Windows that keep showing too little to move past (characters of
        // other widths at one position, as in unrelated texts): where the
        // processor can, the byte streams of both texts take the rest.
        if (++decoded == kDecodedBeforeStreams && streams && a.size() - ia >= kStreamsMin) {
            detail::HammingCount rest;
            if (!detail::hamming_avx512(pa + ia, a.size() - ia, pb + ib, b.size() - ib, rest)) return std::nullopt;
            return SimilarityResult::edit(d + rest.differ, chars + rest.chars);
        }
#endif
    }
#endif
    while (ia < a.size() && ib < b.size()) {
        d += unicode::decode_next(a.data(), a.size(), ia) != unicode::decode_next(b.data(), b.size(), ib);
        ++chars;
    }
    if (ia < a.size() || ib < b.size()) return std::nullopt;
    return SimilarityResult::edit(d, chars);
}

// The Damerau-Levenshtein distance of two decoded texts, their common
// prefix and suffix set aside first.
template <class A, class B>
uint64_t damerau_after_affix(std::span<const A> a, std::span<const B> b) {
    const auto [prefix, suffix] = detail::common_affix(a, b);
    return damerau_zhao(a.subspan(prefix, a.size() - prefix - suffix), b.subspan(prefix, b.size() - prefix - suffix));
}

// The result of Levenshtein, OSA, Damerau-Levenshtein or LCS (any other
// algorithm is taken for LCS) of two texts whose longer one has `longest`
// characters. `bits(kind)`, with the kind as std::integral_constant<Bits,
// K>, counts the edits, or for LCS the characters of a longest common
// subsequence; `damerau()` gives the Damerau-Levenshtein distance.
template <class CountBits, class CountDamerau>
SimilarityResult edit_result(Algorithm algorithm, uint64_t longest, CountBits&& bits, CountDamerau&& damerau) {
    switch (algorithm) {
        case Algorithm::Levenshtein:
            return SimilarityResult::edit(bits(std::integral_constant<Bits, Bits::Levenshtein>{}), longest);
        case Algorithm::Osa: return SimilarityResult::edit(bits(std::integral_constant<Bits, Bits::Osa>{}), longest);
        case Algorithm::DamerauLevenshtein: return SimilarityResult::edit(damerau(), longest);
        default: return SimilarityResult::edit(longest - bits(std::integral_constant<Bits, Bits::Lcs>{}), longest);
    }
}

// The measure of a sequence algorithm on two decoded texts.
template <class A, class B>
SimilarityResult sequence_outcome(Algorithm algorithm, std::span<const A> a, std::span<const B> b) {
    const uint64_t longest = std::max(a.size(), b.size());
    switch (algorithm) {
        case Algorithm::Levenshtein:
        case Algorithm::Osa:
        case Algorithm::DamerauLevenshtein:
        case Algorithm::Lcs:
            return edit_result(
                algorithm, longest, [&](auto kind) { return bit_parallel<decltype(kind)::value>(a, b); },
                [&] { return damerau_after_affix(a, b); });
        case Algorithm::LongestCommonSubstring:
            if (longest == 0) return SimilarityResult::of_similarity(1.0);
            return SimilarityResult::of_similarity(static_cast<double>(common_substring(a, b)) /
                                                   static_cast<double>(longest));
        default: throw_fault("not a sequence measure");
    }
}

template <class F>
auto on_code_points(std::string_view a, std::string_view b, F&& f) {
    const CodePoints ca(a), cb(b);
    return detail::visit_pair(ca, cb, f);
}

// Two texts without their common prefix and suffix, which cost no edit and
// belong to every longest common subsequence: the rest of each decoded, and
// the characters set aside. Equal characters are equal bytes, so the affix
// is found on the bytes before anything is decoded.
struct Trimmed {
    CodePoints a, b;
    uint64_t kept = 0;  // characters of the common prefix and suffix

    Trimmed(std::string_view x, std::string_view y, detail::Affix affix)
        : a(x.substr(affix.prefix, x.size() - affix.prefix - affix.suffix)),
          b(y.substr(affix.prefix, y.size() - affix.prefix - affix.suffix)),
          kept(count(x.data(), affix.prefix) + count(x.data() + x.size() - affix.suffix, affix.suffix)) {}
    Trimmed(std::string_view x, std::string_view y) : Trimmed(x, y, detail::common_affix(x, y)) {}

  private:
    // Short words often have no common prefix or suffix at all.
    static uint64_t count(const char* s, size_t n) noexcept { return n == 0 ? 0 : unicode::count_chars(s, n); }
};

// Levenshtein, OSA, Damerau-Levenshtein or LCS distance of two texts.
SimilarityResult trimmed_outcome(Algorithm algorithm, std::string_view x, std::string_view y) {
    const Trimmed t(x, y);
    const uint64_t longest = t.kept + std::max(t.a.size(), t.b.size());
    // The set-aside characters are common to every longest common
    // subsequence, and the rest is already without its common affix.
    const auto result = [&](auto a, auto b) {
        const auto bits = [&](auto kind) -> uint64_t {
            constexpr Bits k = decltype(kind)::value;
            return (k == Bits::Lcs ? t.kept : 0) + bit_parallel<k>(a, b);
        };
        return edit_result(algorithm, longest, bits, [&] { return damerau_zhao(a, b); });
    };
    return detail::visit_pair(t.a, t.b, result);
}

// A first text prepared for the sequence measures: decoded once and, for the
// bit-parallel ones, its masks built once. A prepared pattern keeps its
// masks whatever the second text, so it walks the whole of the second text
// where the one-pair road first sets a common prefix and suffix aside: the
// distances are the same. (Damerau-Levenshtein, without masks, sets them
// aside on the decoded texts.)
class PreparedSequence final : public detail::PreparedState {
  public:
    PreparedSequence(Algorithm algorithm, std::string_view a) : algorithm_(algorithm), text_(a), a_(a) {
        const bool bits =
            algorithm == Algorithm::Levenshtein || algorithm == Algorithm::Osa || algorithm == Algorithm::Lcs;
        if (!bits || a_.size() == 0) return;
        masks_ = true;
        a_.visit([&](auto pattern) {
            if (pattern.size() > 64) blocks_.emplace(pattern, detail::TableUse::Kept);
            else if constexpr (sizeof(pattern[0]) == 1) byte_word_.emplace(pattern);
#if defined(__SSE2__)
            // A short pattern beyond ASCII compares each character with all
            // of its own at once: quicker than a look-up in a table by code
            // point, whose loads follow one another, and nothing to copy.
            else if (pattern.size() <= detail::ShortMasks<char32_t>::kMaxPattern) short_.emplace(pattern);
#endif
            else word_.emplace(pattern, detail::TableUse::Kept);
        });
    }

  private:
    // Defined ahead of compare, whose generic lambda instantiates it: clang 14
    // leaves the instantiation of a member template whose body comes later in
    // the class undefined (a link error).
    template <Bits K, class A, class C>
    uint64_t masked(std::span<const A> a, std::span<const C> t) const {
        const size_t m = a.size();
        if (t.empty()) return K == Bits::Lcs ? 0 : m;
        if constexpr (sizeof(A) == 1) {
            if (byte_word_) return run_word<K>(*byte_word_, m, t);
        } else {
#if defined(__SSE2__)
            if (short_) return run_word<K>(*short_, m, t);
#endif
            if (word_) return run_word<K>(*word_, m, t);
        }
        return run_blocks<K>(*blocks_, m, t);
    }

  public:
    std::optional<SimilarityResult> compare(std::string_view b) const override {
        if (algorithm_ == Algorithm::Hamming) return hamming_texts(text_, b);
        const CodePoints cb(b);
        return detail::visit_pair(a_, cb, [&](auto a, auto t) -> SimilarityResult {
            if (!masks_) return sequence_outcome(algorithm_, a, t);
            const uint64_t longest = std::max(a.size(), t.size());
            return edit_result(
                algorithm_, longest, [&](auto kind) { return masked<decltype(kind)::value>(a, t); },
                [&] { return damerau_after_affix(a, t); });
        });
    }

  private:
    Algorithm algorithm_;
    std::string_view text_;
    CodePoints a_;
    bool masks_ = false;  // one of these made
    std::optional<WordMasks<uint8_t>> byte_word_;
#if defined(__SSE2__)
    std::optional<detail::ShortMasks<char32_t>> short_;
#endif
    std::optional<WordMasks<char32_t>> word_;
    std::optional<BlockMasks> blocks_;
};

}  // namespace

uint64_t levenshtein_distance(std::string_view a, std::string_view b) {
    return static_cast<uint64_t>(trimmed_outcome(Algorithm::Levenshtein, a, b).distance);
}

uint64_t osa_distance(std::string_view a, std::string_view b) {
    return static_cast<uint64_t>(trimmed_outcome(Algorithm::Osa, a, b).distance);
}

uint64_t damerau_levenshtein_distance(std::string_view a, std::string_view b) {
    return static_cast<uint64_t>(trimmed_outcome(Algorithm::DamerauLevenshtein, a, b).distance);
}

uint64_t lcs_len(std::string_view a, std::string_view b) {
    const Trimmed t(a, b);
    return t.kept + detail::visit_pair(t.a, t.b, [](auto x, auto y) { return bit_parallel<Bits::Lcs>(x, y); });
}

uint64_t longest_common_substring_len(std::string_view a, std::string_view b) {
    return on_code_points(a, b, [](auto x, auto y) { return common_substring(x, y); });
}

SimilarityResult hamming(std::string_view a, std::string_view b) {
    if (const std::optional<SimilarityResult> r = hamming_texts(a, b)) return *r;
    refuse_length_mismatch(a, b);
}

namespace detail {

SimilarityResult sequence_measure(Algorithm algorithm, std::string_view a, std::string_view b) {
    switch (algorithm) {
        case Algorithm::Hamming: return hamming(a, b);
        case Algorithm::LongestCommonSubstring:
            return on_code_points(a, b, [&](auto x, auto y) { return sequence_outcome(algorithm, x, y); });
        default: return trimmed_outcome(algorithm, a, b);
    }
}

std::unique_ptr<PreparedState> prepare_sequence(Algorithm algorithm, std::string_view a) {
    return std::make_unique<PreparedSequence>(algorithm, a);
}

}  // namespace detail

}  // namespace vesk::core::similarity
