// Texts as sequences of code points, and the bit masks of the bit-parallel
// measures.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/unicode/code_point_table.hpp"
#include "core/unicode/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::core::similarity::detail {

// A text as code points: its bytes themselves when it is all ASCII (no
// decoding), its decoded scalar values otherwise. Keeps a view of the text.
// The values of a short text stay inside the object; nothing is written
// before it is decoded.
class CodePoints {
  public:
    CodePoints() = default;
    explicit CodePoints(std::string_view s) : bytes_(s), ascii_(unicode::is_ascii(s.data(), s.size())) {
        if (!ascii_) decode(s);
    }
    // The values live in the object itself.
    CodePoints(const CodePoints&) = delete;
    CodePoints& operator=(const CodePoints&) = delete;

    size_t size() const noexcept { return ascii_ ? bytes_.size() : wide_size_; }
    bool ascii() const noexcept { return ascii_; }

    // f(span<const uint8_t>) for an ASCII text, f(span<const char32_t>) otherwise.
    template <class F>
    decltype(auto) visit(F&& f) const {
        if (ascii_) return f(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()));
        return f(std::span<const char32_t>(wide_, wide_size_));
    }

  private:
    static constexpr size_t kInline = 64;

    // Mostly-ASCII text decodes 16 bytes at a time while they are all ASCII.
    void decode(std::string_view s) {
        // Never more characters than bytes.
        if (s.size() > kInline) {
            heap_ = std::make_unique_for_overwrite<char32_t[]>(s.size());
            wide_ = heap_.get();
        }
        char32_t* out = wide_;
        size_t i = 0, n = 0;
#if defined(__SSE2__)
        while (s.size() - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
            if (_mm_movemask_epi8(v) == 0) {
                const __m128i zero = _mm_setzero_si128();
                const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
                auto* o = reinterpret_cast<__m128i*>(out + n);
                _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, zero));
                _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, zero));
                _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, zero));
                _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, zero));
                i += 16, n += 16;
            } else {
                out[n++] = unicode::decode_next(s.data(), s.size(), i);
            }
        }
#endif
        while (i < s.size()) out[n++] = unicode::decode_next(s.data(), s.size(), i);
        wide_size_ = n;
    }

    std::string_view bytes_;
    bool ascii_ = true;
    size_t wide_size_ = 0;
    char32_t* wide_ = inline_;
    std::unique_ptr<char32_t[]> heap_;
    char32_t inline_[kInline];
};

template <class F>
decltype(auto) visit_pair(const CodePoints& a, const CodePoints& b, F&& f) {
    return a.visit(
        [&](auto sa) -> decltype(auto) { return b.visit([&](auto sb) -> decltype(auto) { return f(sa, sb); }); });
}

// The lengths in bytes of the common prefix of two UTF-8 texts and, of what
// is left, of their common suffix, both ending on character boundaries.
struct Affix {
    size_t prefix = 0, suffix = 0;
};

inline Affix common_affix(std::string_view a, std::string_view b) noexcept {
    const size_t n = std::min(a.size(), b.size());
    const auto boundary = [](std::string_view s, size_t p) {
        return p == s.size() || !unicode::is_continuation_byte(static_cast<unsigned char>(s[p]));
    };
    // Eight bytes at a time: the first differing byte of two words is the
    // lowest set byte of their difference in memory order, the last the
    // highest.
    const auto word = [](const char* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    constexpr bool little = std::endian::native == std::endian::little;
    const auto first_differing = [&](uint64_t x) {
        return static_cast<size_t>(little ? std::countr_zero(x) : std::countl_zero(x)) / 8;
    };
    const auto last_differing = [&](uint64_t x) {
        return static_cast<size_t>(little ? std::countl_zero(x) : std::countr_zero(x)) / 8;
    };
    Affix f;
    size_t& p = f.prefix;
    for (;;) {
        if (p + 8 > n) {
            while (p < n && a[p] == b[p]) ++p;
            break;
        }
        const uint64_t x = word(a.data() + p) ^ word(b.data() + p);
        if (x != 0) {
            p += first_differing(x);
            break;
        }
        p += 8;
    }
    // A character that differs in a later byte is not common.
    while (p > 0 && !(boundary(a, p) && boundary(b, p))) --p;
    size_t& q = f.suffix;
    const size_t room = n - p;
    for (;;) {
        if (q + 8 > room) {
            while (q < room && a[a.size() - 1 - q] == b[b.size() - 1 - q]) ++q;
            break;
        }
        const uint64_t x = word(a.data() + a.size() - q - 8) ^ word(b.data() + b.size() - q - 8);
        if (x != 0) {
            q += last_differing(x);
            break;
        }
        q += 8;
    }
    while (q > 0 && !(boundary(a, a.size() - q) && boundary(b, b.size() - q))) --q;
    return f;
}

// The lengths of the common prefix and, of what is left, the common suffix.
template <class A, class B>
std::pair<size_t, size_t> common_affix(std::span<const A> a, std::span<const B> b) noexcept {
    const size_t n = std::min(a.size(), b.size());
    size_t prefix = 0;
    while (prefix < n && a[prefix] == b[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < n - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
    return {prefix, suffix};
}

using unicode::TableUse;

// For a pattern of at most 64 characters: bit i of get(c) is set when
// character i of the pattern is c. C is the pattern's character type.
template <class C>
class WordMasks;

// An ASCII pattern: the masks by byte.
template <>
class WordMasks<uint8_t> {
  public:
    explicit WordMasks(std::span<const uint8_t> pattern) noexcept {
        ascii_.fill(0);
        fill(pattern);
    }

    // For one walk over `text`: only the entries that the pattern and the
    // text can reach are cleared, when that is fewer than all of them.
    template <class T>
    WordMasks(std::span<const uint8_t> pattern, std::span<const T> text) noexcept {
        if (pattern.size() + text.size() < ascii_.size() / 2) {
            for (uint8_t c : pattern) ascii_[c] = 0;
            for (T c : text)
                if (c < 128) ascii_[c] = 0;
        } else {
            ascii_.fill(0);
        }
        fill(pattern);
    }

    [[gnu::always_inline]] uint64_t get(char32_t c) const noexcept { return c < 128 ? ascii_[c] : 0; }

  private:
    void fill(std::span<const uint8_t> pattern) noexcept {
        for (size_t i = 0; i < pattern.size(); ++i) ascii_[pattern[i]] |= uint64_t{1} << i;
    }

    std::array<uint64_t, 128> ascii_;
};

// Any other pattern: each distinct character numbered from 1 in a table by
// code point, and the masks by number. Nothing is sized by an alphabet, and
// the characters are the caller's: no set of them makes a look-up cost more.
// The table is the calling thread's, for masks read within one call, or one
// of their own, for masks kept beyond it.
template <>
class WordMasks<char32_t> {
  public:
    explicit WordMasks(std::span<const char32_t> pattern, TableUse use = TableUse::Call) : numbers_(use) {
        masks_[0] = 0;  // every character that the pattern lacks
        Numbers& numbers = numbers_.get();
        size_t distinct = 0;
        {
            Numbers::Filler filler(numbers);
            for (size_t i = 0; i < pattern.size(); ++i) {
                uint8_t& entry = filler.at(pattern[i]);
                size_t n = entry;
                if (n == 0) {
                    n = ++distinct;
                    entry = static_cast<uint8_t>(n);
                    masks_[n] = 0;
                }
                masks_[n] |= uint64_t{1} << i;
            }
        }
        view_ = numbers_.done();
    }

    // For one walk over a text within one call: nothing to clear first.
    template <class T>
    WordMasks(std::span<const char32_t> pattern, std::span<const T>) : WordMasks(pattern) {}

    [[gnu::always_inline]] uint64_t get(char32_t c) const noexcept { return masks_[view_.get(c)]; }

  private:
    // One-byte numbers: a text whose characters lie far apart takes a page
    // per character, and small pages are quick to make and to clear.
    using Numbers = unicode::CodePointTable<uint8_t>;

    std::array<uint64_t, 65> masks_;  // by number; 0: no character of the pattern
    Numbers::View view_;
    Numbers::Lease numbers_;
};

template <class C>
WordMasks(std::span<const C>) -> WordMasks<C>;
template <class C, class T>
WordMasks(std::span<const C>, std::span<const T>) -> WordMasks<C>;

#if defined(__SSE2__)
// For a pattern of at most 16 characters: bit i of get(c) set when
// character i of the pattern is c, found by comparing c with every
// character of the pattern at once. Nothing is cleared or filled per
// pattern, which for two short words costs more than the whole walk over
// them; each lookup costs a few instructions more than a table's, so long
// texts still take WordMasks. The bits from the pattern's length on are
// left as they come: the bit-parallel walks carry from lower bits to higher
// ones only, and count the pattern's bits alone at the end. C is the
// pattern's character type: uint8_t for an ASCII pattern, char32_t
// otherwise.
template <class C>
class ShortMasks {
  public:
    static constexpr size_t kMaxPattern = 16;

    // A pattern of 1 to 16 characters.
    explicit ShortMasks(std::span<const C> pattern) noexcept {
        if constexpr (sizeof(C) == 1) {
            vectors_[0] = load_bytes(pattern.data(), pattern.size());
        } else {
            alignas(16) C lanes[kMaxPattern] = {};
            std::copy(pattern.begin(), pattern.end(), lanes);
            for (size_t k = 0; k < kVectors; ++k)
                vectors_[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes) + k);
        }
    }

    template <class T>
    uint64_t get(T c) const noexcept {
        if constexpr (sizeof(C) == 1) {
            // An ASCII pattern holds no character from U+0080 on, and those
            // must not be cut down to a byte that it does hold: they become
            // 0x80, which it does not hold either.
            uint32_t b = static_cast<uint32_t>(c);
            if constexpr (sizeof(T) > 1) b = c < 0x80 ? b : 0x80;
            const __m128i v = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(b * 0x01010101u)), 0);
            return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(vectors_[0], v)));
        } else {
            const __m128i v = _mm_set1_epi32(static_cast<int>(c));
            const __m128i low = _mm_packs_epi32(_mm_cmpeq_epi32(vectors_[0], v), _mm_cmpeq_epi32(vectors_[1], v));
            const __m128i high = _mm_packs_epi32(_mm_cmpeq_epi32(vectors_[2], v), _mm_cmpeq_epi32(vectors_[3], v));
            return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        }
    }

  private:
    static constexpr size_t kVectors = kMaxPattern * sizeof(C) / 16;

    // Bytes 0 to m - 1 (1 <= m <= 16) in the lanes of the same numbers, read
    // within the m bytes by overlapping loads rather than copied one by one;
    // the other lanes hold some of the same bytes.
    static __m128i load_bytes(const uint8_t* p, size_t m) noexcept {
        const auto load = [](const uint8_t* q, auto word) {
            std::memcpy(&word, q, sizeof(word));
            return static_cast<uint64_t>(word);
        };
        uint64_t low = 0, high = 0;
        if (m >= 8) {
            // The last eight bytes, moved down so that byte 8 lands in lane
            // 8; for m = 8 they stay where they are, all beyond the pattern.
            low = load(p, uint64_t{});
            high = load(p + m - 8, uint64_t{}) >> ((8 * (16 - m)) & 63);
        } else if (m >= 4) {
            low = load(p, uint32_t{}) | (load(p + m - 4, uint32_t{}) >> ((8 * (8 - m)) & 31)) << 32;
        } else {
            low = uint64_t{p[0]} | uint64_t{p[m / 2]} << (8 * (m / 2)) | uint64_t{p[m - 1]} << (8 * (m - 1));
        }
        return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    }

    __m128i vectors_[kVectors];
};
#endif

// Dense ids of the distinct characters of a text, in order of first
// appearance: looked up directly below U+0100 (ASCII and Latin-1, where most
// alphabetic text lives), in a table by code point beyond (the calling
// thread's, for ids read within one call).
class CharIds {
  public:
    static constexpr uint32_t kNone = UINT32_MAX;

    explicit CharIds(TableUse use = TableUse::Call) noexcept : beyond_(use) {}

    // The id of c, given a new one when c has none yet.
    uint32_t add(char32_t c) {
        if (c < kDirect) {
            if (direct_[c] == 0) direct_[c] = ++count_;
            return direct_[c] - 1;
        }
        uint32_t& id = beyond_.get().at(c);  // id + 1, as below
        if (id == 0) {
            id = ++count_;
            view_ = beyond_.get().view();
        }
        return id - 1;
    }

    [[gnu::always_inline]] uint32_t find(char32_t c) const noexcept {
        if (c < kDirect) [[likely]]
            return direct_[c] - 1;  // 0 - 1 wraps to kNone
        return view_.get(c) - 1;
    }

    size_t size() const noexcept { return count_; }

    // Once every character is added: a kept user's table is copied and given back.
    void done() { view_ = beyond_.done(); }

  private:
    static constexpr char32_t kDirect = 256;

    using Ids = unicode::CodePointTable<uint32_t>;

    std::array<uint32_t, kDirect> direct_{};  // id + 1; 0: no id
    uint32_t count_ = 0;
    Ids::View view_;  // id + 1 beyond
    Ids::Lease beyond_;
};

// For an ASCII pattern of at most 64 N characters: row(c) gives N masks,
// bit i of word w set when character 64 w + i of the pattern is c, looked
// up by the character itself. The rows live in the object (N KiB and a
// little more), with one all-zero row for every character beyond ASCII:
// for short patterns, clearing them costs less than giving the pattern's
// characters ids first and allocating rows for those.
template <size_t N>
class ByteMasks {
  public:
    explicit ByteMasks(std::span<const uint8_t> pattern) noexcept {
        rows_.fill(0);
        for (size_t i = 0; i < pattern.size(); ++i) rows_[pattern[i] * N + i / 64] |= uint64_t{1} << (i % 64);
    }

    static constexpr size_t words() noexcept { return N; }

    [[gnu::always_inline]] const uint64_t* row(char32_t c) const noexcept {
        return rows_.data() + (c < kAscii ? c : kAscii) * N;
    }

  private:
    static constexpr char32_t kAscii = 128;
    std::array<uint64_t, (kAscii + 1) * N> rows_;
};

// For a pattern of any length: row(c) gives words() masks, bit i of word w
// set when character 64 w + i of the pattern is c. One row per distinct
// character of the pattern, and a row of zeros for every other character.
class BlockMasks {
  public:
    template <class C>
    explicit BlockMasks(std::span<const C> pattern, TableUse use = TableUse::Call)
        : words_(std::max<size_t>(1, (pattern.size() + 63) / 64)), rows_(words_, 0), ids_(use) {
        if constexpr (sizeof(C) == 1) {
            // Single-byte characters find their ids by a direct look-up, so
            // taking the ids first costs less than growing the rows as new
            // characters come: the rows are then made once.
            for (const C c : pattern) ids_.add(static_cast<char32_t>(c));
            rows_.assign((ids_.size() + 1) * words_, 0);
            for (size_t i = 0; i < pattern.size(); ++i)
                rows_[(ids_.find(static_cast<char32_t>(pattern[i])) + 1) * words_ + i / 64] |= uint64_t{1} << (i % 64);
            return;
        }
        rows_.reserve((std::min<size_t>(pattern.size(), 128) + 1) * words_);
        for (size_t i = 0; i < pattern.size(); ++i) {
            const uint32_t id = ids_.add(static_cast<char32_t>(pattern[i]));
            if ((id + 2) * words_ > rows_.size()) rows_.resize((id + 2) * words_, 0);
            rows_[(id + 1) * words_ + i / 64] |= uint64_t{1} << (i % 64);
        }
        ids_.done();
    }

    size_t words() const noexcept { return words_; }

    // The masks of c: all zero when the pattern does not hold it.
    [[gnu::always_inline]] const uint64_t* row(char32_t c) const noexcept {
        return rows_.data() + static_cast<size_t>(ids_.find(c) + 1) * words_;  // kNone + 1 wraps to row 0
    }

  private:
    size_t words_;
    std::vector<uint64_t> rows_;  // row 0 all zero, then one per character of the pattern
    CharIds ids_;
};

}  // namespace vesk::core::similarity::detail
