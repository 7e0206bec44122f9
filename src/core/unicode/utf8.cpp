/*
 * Validates UTF-8 and locates its first bad sequence, tests bytes for pure ASCII, and counts
 * characters. The ASCII test and the validator's fast path both load eight-byte words and mask
 * their high bits, so a run of ASCII bytes costs one test per word. Counting treats every
 * non-continuation byte as the start of a character. SIMD counters for SSE2 or AVX2 are picked
 * once, on first use, by a CPU check, and inputs under 32 bytes go straight to the scalar loop.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/unicode/unicode.hpp"

namespace vesk::core::unicode {

namespace {

// memcpy lets the read start at any alignment without breaking aliasing rules; the caller must
// have eight readable bytes at p.
inline uint64_t load64(const char* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// One bit per byte: a word ANDed with this is nonzero exactly when some byte is 0x80 or above.
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

bool is_ascii(const char* s, size_t n) noexcept {
    // Up to 16 bytes (a word, most often): two overlapping loads, no loop
    // whose end the processor has to guess.
    if (n <= 16) {
        uint64_t x = 0;
        if (n >= 8) {
            // Two overlapping words cover all n bytes: for n = 11 they are bytes 0-7 and 3-10.
            x = load64(s) | load64(s + n - 8);
        } else if (n >= 4) {
            uint32_t first, last;
            std::memcpy(&first, s, 4);
            std::memcpy(&last, s + n - 4, 4);
            x = first | last;
        } else if (n > 0) {
            // Three picks cover one to three bytes: n = 3 reads 0, 1, 2; n = 2 reads 0, 1, 1; n =
            // 1 reads byte 0 three times.
            x = static_cast<unsigned char>(s[0]) | static_cast<unsigned char>(s[n / 2]) |
                static_cast<unsigned char>(s[n - 1]);
        }
        // An empty input leaves x at 0 and counts as ASCII.
        return (x & kHighBits) == 0;
    }
    // First (possibly unaligned) word, aligned words, then the last eight bytes.
    if (load64(s) & kHighBits) return false;
    // i is the distance to the next 8-aligned address, from 1 to 8, so every loop load is aligned;
    // an address ending in 3 gives i = 5.
    size_t i = 8 - (reinterpret_cast<uintptr_t>(s) & 7);
    for (; i + 8 <= n; i += 8)
        if (load64(s + i) & kHighBits) return false;
    // The final word may overlap bytes already checked, which changes nothing, and it covers the
    // tail the loop left.
    return (load64(s + n - 8) & kHighBits) == 0;
}

std::optional<Utf8Error> find_utf8_error(const char* s, size_t n) noexcept {
    size_t i = 0;
    while (i < n) {
        // Skip ASCII eight bytes at a time.
        while (i + 8 <= n && (load64(s + i) & kHighBits) == 0) i += 8;
        if (i >= n) break;
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The length of the sequence and the range of its second byte, which
        // excludes overlong forms (E0, F0), surrogates (ED) and values beyond
        // U+10FFFF (F4).
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 could only start overlong forms, so they fall to the else branch along with
        // stray continuation bytes and F5-FF, each reported with error_len 1.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            return Utf8Error{i, 1};
        }
        for (size_t k = 1; k < len; ++k) {
            // The input ended inside a sequence: error_len 0 marks it as incomplete rather than
            // invalid.
            if (i + k >= n) return Utf8Error{i, 0};
            const auto c = static_cast<unsigned char>(s[i + k]);
            // error_len counts the lead and the good bytes before the bad one: E0 80 fails at k =
            // 1 (0x80 < A0) and gives {i, 1}.
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return Utf8Error{i, k};
        }
        i += len;
    }
    return std::nullopt;
}

bool validate_utf8(const char* s, size_t n) noexcept { return !find_utf8_error(s, n); }

std::string utf8_error_text(const Utf8Error& e) {
    if (e.error_len == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(e.valid_up_to);
    return "invalid utf-8 sequence of " + std::to_string(e.error_len) + " bytes from index " +
           std::to_string(e.valid_up_to);
}

namespace {

size_t count_chars_scalar(const char* p, size_t n) noexcept {
    size_t count = 0;
    // Invalid input is counted too: each stray lead or lone byte outside the continuation range
    // adds one.
    for (size_t i = 0; i < n; ++i) count += !is_continuation_byte(static_cast<unsigned char>(p[i]));
    return count;
}

#if defined(__x86_64__)
// Every byte but the continuation bytes 0x80-0xBF starts a character: as signed
// bytes, those above -65. Per-lane counters take at most 255 blocks before they
// are summed.
size_t count_chars_sse2(const char* p, size_t n) noexcept {
    // -65 is 0xBF read as a signed byte; continuation bytes are -128 to -65 and fail the
    // comparison, while ASCII and C0-FF pass.
    const __m128i limit = _mm_set1_epi8(-65);
    size_t total = 0, i = 0;
    while (n - i >= 16) {
        __m128i acc = _mm_setzero_si128();
        for (int k = 0; k < 255 && n - i >= 16; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // A passing lane compares as -1, so subtracting adds 1; the 255-block cap keeps each
            // byte counter from wrapping.
            acc = _mm_sub_epi8(acc, _mm_cmpgt_epi8(v, limit));
        }
        // A sum of absolute differences against zero adds the eight byte counters in each 64-bit
        // half.
        const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
        total += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    return total + count_chars_scalar(p + i, n - i);
}

// The target attribute enables AVX2 in this function alone; choose_count only selects it when the
// CPU reports AVX2.
__attribute__((target("avx2"))) size_t count_chars_avx2(const char* p, size_t n) noexcept {
    const __m256i limit = _mm256_set1_epi8(-65);
    size_t total = 0, i = 0;
    while (n - i >= 32) {
        __m256i acc = _mm256_setzero_si256();
        for (int k = 0; k < 255 && n - i >= 32; ++k, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            acc = _mm256_sub_epi8(acc, _mm256_cmpgt_epi8(v, limit));
        }
        const __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());
        total +=
            static_cast<size_t>(_mm256_extract_epi64(sums, 0)) + static_cast<size_t>(_mm256_extract_epi64(sums, 1)) +
            static_cast<size_t>(_mm256_extract_epi64(sums, 2)) + static_cast<size_t>(_mm256_extract_epi64(sums, 3));
    }
    // The tail of under 32 bytes still gets at most one 16-byte SSE2 block before the scalar loop.
    return total + count_chars_sse2(p + i, n - i);
}
#endif

using CountFn = size_t (*)(const char*, size_t) noexcept;

CountFn choose_count() noexcept {
#if defined(__x86_64__)
    // This sets up the CPU data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? count_chars_avx2 : count_chars_sse2;
#else
    return count_chars_scalar;
#endif
}

}  // namespace

size_t count_chars(const char* s, size_t n) noexcept {
    if (n < 32) return count_chars_scalar(s, n);  // short gaps: not worth the indirect call
    // A function-local static: the choice is made once, with thread-safe initialisation, and
    // reused by every later call.
    static const CountFn count = choose_count();
    return count(s, n);
}

}  // namespace vesk::core::unicode
