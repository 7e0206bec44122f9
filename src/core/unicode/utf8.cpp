#include <cstring>

#include "core/unicode/unicode.hpp"

namespace vesk::core::unicode {

namespace {

inline uint64_t load64(const char* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

bool is_ascii(const char* s, size_t n) noexcept {
    if (n < 8) {
        for (size_t i = n; i-- > 0;)
            if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
        return true;
    }
    // First (possibly unaligned) word, aligned words, then the last eight bytes.
    if (load64(s) & kHighBits) return false;
    size_t i = 8 - (reinterpret_cast<uintptr_t>(s) & 7);
    for (; i + 8 <= n; i += 8)
        if (load64(s + i) & kHighBits) return false;
    return (load64(s + n - 8) & kHighBits) == 0;
}

bool validate_utf8(const char* s, size_t n) noexcept {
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
        size_t len;
        char32_t min;
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, min = 0x80, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, min = 0x800, cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, min = 0x10000, cp = b & 0x07;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min || cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

size_t count_chars(const char* s, size_t n) noexcept {
    // Every byte that is not a continuation byte starts a character.
    size_t count = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w = load64(s + i);
        // A continuation byte is 10xxxxxx: high bit set and bit 6 clear.
        uint64_t cont = w & ~(w << 1) & kHighBits;
        count += 8 - static_cast<size_t>(__builtin_popcountll(cont));
    }
    for (; i < n; ++i) count += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return count;
}

}  // namespace vesk::core::unicode
