// Hamming over UTF-8 texts in AVX-512 instructions (BW and VBMI2: byte masks
// and byte compression), and over code points. This file alone is compiled
// for them, and its callers enter it only after asking the processor.
#include "core/similarity/detail/hamming.hpp"

#if defined(__x86_64__)

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/base/avx512.hpp"

namespace vesk::core::similarity::detail {

namespace {

// Characters compared per round; the streams hold at most one window of 64
// more, and the compare reads up to 64 bytes past what they hold.
constexpr size_t kRound = 1024;
constexpr size_t kCap = kRound + 128;
// A window reads 64 bytes and the three after them.
constexpr size_t kWindow = 64, kReach = kWindow + 3;

// The continuation bytes among 64.
inline uint64_t continuation(__m512i v) noexcept {
    return _cvtmask64_u64(_mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xC0))),
                                                 _mm512_set1_epi8(static_cast<char>(0x80))));
}

// Where the next characters go. Kept in locals while windows are split: the
// byte stores could alias any member, which would then be read back from
// memory after each of them.
struct Cursor {
    unsigned char* s[4];
    size_t have;  // characters held
    int width;    // streams holding any nonzero byte so far (1 to 4)
};

// Stores stream j's bytes of the characters starting in a window: those at
// `keep` of the window shifted by j, zero elsewhere. A stream that no
// character of the window reaches gets zeros without the compression.
inline void put(Cursor& c, int j, const unsigned char* q, uint64_t lead, uint64_t keep) noexcept {
    unsigned char* to = c.s[j] + c.have;
    if ((keep & lead) == 0) {
        _mm512_storeu_si512(to, _mm512_setzero_si512());
        return;
    }
    c.width = std::max(c.width, j + 1);
    _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(lead, _mm512_maskz_mov_epi8(keep, _mm512_loadu_si512(q + j))));
}

// The characters starting in the 64 bytes at q (those of `starts` only): byte
// j of a character is kept where the j bytes after its first are all
// continuation bytes. The three bytes after the window are read too.
inline void split(Cursor& c, const unsigned char* q, uint64_t starts) noexcept {
    const __m512i v0 = _mm512_loadu_si512(q);
    const uint64_t cont = continuation(v0);
    const uint64_t after = continuation(_mm512_loadu_si512(q + 3)) >> 61;  // bytes 64 to 66
    const uint64_t lead = ~cont & starts;
    const uint64_t k1 = (cont >> 1) | (after << 63);
    const uint64_t k2 = k1 & ((cont >> 2) | (after << 62));
    const uint64_t k3 = k2 & ((cont >> 3) | (after << 61));
    _mm512_storeu_si512(c.s[0] + c.have, _mm512_maskz_compress_epi8(lead, v0));
    put(c, 1, q, lead, k1);
    put(c, 2, q, lead, k2);
    put(c, 3, q, lead, k3);
    c.have += static_cast<size_t>(std::popcount(lead));
}

// One text split into its four byte streams, a round at a time.
class Streams {
  public:
    Streams(const unsigned char* p, size_t n) : p_(p), n_(n) {}

    // Splits windows of the text until `want` characters are held or the text ends.
    void fill(size_t want) noexcept {
        Cursor c{{s_[0], s_[1], s_[2], s_[3]}, have_, width_};
        const unsigned char* const p = p_;
        const size_t n = n_;
        size_t i = i_;
        while (c.have < want && i < n) {
            if (n - i >= kReach) {
                split(c, p + i, ~uint64_t{0});
                i += kWindow;
                continue;
            }
            // The end: a copy padded with zeros, which are no continuation
            // bytes, so no character reaches past the text.
            alignas(64) unsigned char last[kReach + kWindow] = {};
            const size_t rest = n - i, take = std::min(rest, kWindow);
            std::memcpy(last, p + i, rest);
            split(c, last, take == 64 ? ~uint64_t{0} : (uint64_t{1} << take) - 1);
            i += take;
        }
        i_ = i;
        have_ = c.have;
        width_ = c.width;
    }

    // Drops the first k characters held (streams past the width hold zeros only).
    void drop(size_t k) noexcept {
        for (int j = 0; j < width_; ++j) std::memmove(s_[j], s_[j] + k, have_ - k);
        have_ -= k;
    }

    size_t have() const noexcept { return have_; }
    bool done() const noexcept { return have_ == 0 && i_ == n_; }
    const unsigned char* stream(int j) const noexcept { return s_[j]; }
    int width() const noexcept { return width_; }

  private:
    const unsigned char* p_;
    size_t n_;
    size_t i_ = 0;
    size_t have_ = 0;
    int width_ = 1;
    alignas(64) unsigned char s_[4][kCap];
};

// The positions among the first m characters of both at which they differ.
uint64_t count_differing(const Streams& a, const Streams& b, size_t m) noexcept {
    // Streams beyond the wider text's are zeros in both.
    const int streams = std::max(a.width(), b.width());
    uint64_t d = 0;
    for (size_t k = 0; k < m; k += 64) {
        const __mmask64 in = m - k >= 64 ? ~__mmask64{0} : (__mmask64{1} << (m - k)) - 1;
        __mmask64 diff = 0;
        for (int j = 0; j < streams; ++j)
            diff |= _mm512_mask_cmpneq_epi8_mask(in, _mm512_loadu_si512(a.stream(j) + k),
                                                 _mm512_loadu_si512(b.stream(j) + k));
        d += static_cast<uint64_t>(std::popcount(diff));
    }
    return d;
}

}  // namespace

bool hamming_avx512_available() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
}

bool hamming_avx512(const unsigned char* a, size_t na, const unsigned char* b, size_t nb, HammingCount& out) noexcept {
    Streams sa(a, na), sb(b, nb);
    for (;;) {
        sa.fill(kRound);
        sb.fill(kRound);
        const size_t m = std::min(sa.have(), sb.have());
        if (m == 0) break;
        out.differ += count_differing(sa, sb, m);
        out.chars += m;
        sa.drop(m);
        sb.drop(m);
    }
    return sa.done() && sb.done();
}

uint64_t count_differing_avx512(const char32_t* a, const char32_t* b, size_t n) noexcept {
    // The mask of each 16 values is counted as a general-purpose word: the
    // mask instructions that could join four of them share the one port of
    // the compares. The last values are read under a mask.
    const auto differ = [&](size_t i) {
        return std::popcount(
            _cvtmask16_u32(_mm512_cmpneq_epi32_mask(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i))));
    };
    uint64_t d = 0;
    size_t i = 0;
    for (; n - i >= 64; i += 64)
        d += static_cast<uint64_t>((differ(i) + differ(i + 16)) + (differ(i + 32) + differ(i + 48)));
    for (; i < n; i += 16) {
        const __mmask16 in = n - i >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << (n - i)) - 1);
        const __mmask16 ne =
            _mm512_mask_cmpneq_epi32_mask(in, _mm512_maskz_loadu_epi32(in, a + i), _mm512_maskz_loadu_epi32(in, b + i));
        d += static_cast<uint64_t>(std::popcount(_cvtmask16_u32(ne)));
    }
    return d;
}

}  // namespace vesk::core::similarity::detail

#endif
