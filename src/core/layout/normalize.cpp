// Text normalisation with offset maps: one pass, every output character
// tagged with the input offset of the character that produced it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/errors.hpp"
#include "core/layout/line_records.hpp"
#include "core/layout/normalize.hpp"
#include "core/layout/text_size.hpp"
#include "core/text/case.hpp"
#include "core/text/characters.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::layout {

namespace {

// What normalize_unicode_punct does with a character above U+007F.
enum class Typographic : uint8_t { Keep, ToAscii, Ellipsis, Drop };

struct TypographicMapping {
    Typographic action = Typographic::Keep;
    unsigned char ascii = 0;  // for ToAscii
};

TypographicMapping typographic(char32_t c) noexcept {
    constexpr TypographicMapping kSpace{Typographic::ToAscii, ' '};
    constexpr TypographicMapping kDoubleQuote{Typographic::ToAscii, '"'};
    constexpr TypographicMapping kSingleQuote{Typographic::ToAscii, '\''};
    constexpr TypographicMapping kDash{Typographic::ToAscii, '-'};
    constexpr TypographicMapping kDrop{Typographic::Drop};
    switch (c) {
            // clang-format off
        case 0x00A0: case 0x202F: case 0x205F: case 0x3000: return kSpace;
        case 0x00AB: case 0x00BB: case 0x2033: return kDoubleQuote;
        case 0x2032: case 0x2039: case 0x203A: return kSingleQuote;
        // clang-format on
        case 0x2212: return kDash;
        case 0x2026:
            return {Typographic::Ellipsis};
            // clang-format off
        case 0x00AD: case 0x2022: case 0x25CF: case 0x25E6: case 0xFEFF: return kDrop;
        // clang-format on
        default: break;
    }
    // U+2000, U+2001 and U+1680 are white space but not typographic spaces:
    // only collapse_whitespace turns them into a space.
    if (c >= 0x2002 && c <= 0x200A) return kSpace;
    if (c >= 0x200B && c <= 0x200D) return kDrop;
    if (c >= 0x2010 && c <= 0x2015) return kDash;
    if (c >= 0x2018 && c <= 0x201B) return kSingleQuote;
    if (c >= 0x201C && c <= 0x201F) return kDoubleQuote;
    return {};
}

class Normalizer {
  public:
    Normalizer(const NormalizeOptions& o, OffsetUnit unit, size_t input_size)
        : o_(o), chars_(unit == OffsetUnit::Chars) {
        out_.text.reserve(input_size + 8);
        out_.unchanged = false;
    }

    void run(std::string_view in) {
        const auto* s = reinterpret_cast<const unsigned char*>(in.data());
        // Runs of ASCII go a block at a time up to the first byte that needs
        // more than a byte-for-byte mapping; that character goes alone.
        const bool blocks = !o_.strip_punctuation;
        for (size_t i = 0; i < in.size();) {
            if (blocks && in.size() - i >= kBlock) {
                const size_t done = ascii_run(s + i, i);
                if (done != 0) {
                    i += done;
                    continue;
                }
            }
            const auto at = static_cast<uint32_t>(i - skew_);
            const unsigned char b = s[i];
            if (b < 0x80) {
                ++i;
                if (o_.collapse_whitespace && is_ascii_white_space(b)) {
                    white_space(at);
                    continue;
                }
                after(ascii(b, at));
                continue;
            }
            const size_t start = i;
            const char32_t c = next_char(in, i);
            // Offsets in characters: every byte of this character after its
            // first is one fewer character before the next one.
            if (chars_) skew_ += i - start - 1;
            if (o_.collapse_whitespace && unicode::has_property(c, unicode::Prop::White_Space)) {
                white_space(at);
                continue;
            }
            after(beyond_ascii(c, in.substr(start, i - start), at));
        }
    }

    NormalizedText take() { return std::move(out_); }

  private:
    static constexpr size_t kBlock = 16;

    // Maps the leading bytes of the kBlock bytes at p (input offset i) that
    // map byte for byte: ASCII bytes up to the first white-space byte that
    // continues a run (the first byte too when a run is open). Each
    // white-space byte becomes one space when collapsing, each letter is
    // lowered when folding, and offsets are consecutive. Returns how many
    // bytes it mapped (0: the character at p goes alone).
    size_t ascii_run(const unsigned char* p, size_t i) {
#if defined(__SSE2__)
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto stop = static_cast<unsigned>(_mm_movemask_epi8(v));  // bytes from 0x80 on
        __m128i out = v;
        unsigned ws_bits = 0;
        if (o_.collapse_whitespace) {
            // Bytes 0x09-0x0D and 0x20 (a byte from 0x80 on compares negative).
            const __m128i controls =
                _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x08)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x0E)));
            const __m128i ws = _mm_or_si128(controls, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
            ws_bits = static_cast<unsigned>(_mm_movemask_epi8(ws));
            stop |= ws_bits & ((ws_bits << 1) | (in_run_ ? 1u : 0u));
            out = _mm_or_si128(_mm_andnot_si128(ws, out), _mm_and_si128(ws, _mm_set1_epi8(' ')));
        }
        const size_t n = stop ? static_cast<size_t>(__builtin_ctz(stop)) : kBlock;
        if (n == 0) return 0;
        if (o_.collapse_whitespace) in_run_ = (ws_bits >> (n - 1)) & 1;
        else in_run_ = false;
        if (o_.fold_case) {
            const __m128i upper =
                _mm_and_si128(_mm_cmpgt_epi8(out, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(out, _mm_set1_epi8('Z' + 1)));
            out = _mm_add_epi8(out, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
        }
        // The whole block is stored; only its first n bytes are kept.
        std::string& text = out_.text;
        const size_t t = text.size();
        text.resize(t + kBlock);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text.data() + t), out);
        text.resize(t + n);
        out_.offsets.push_consecutive(static_cast<uint32_t>(i - skew_), n);
        return n;
#else
        (void)p;
        (void)i;
        return 0;
#endif
    }

    void push(unsigned char c, uint32_t at) {
        out_.text.push_back(static_cast<char>(c));
        out_.offsets.push(at);
    }

    // A run of white space leaves one space, from its first character.
    void white_space(uint32_t at) {
        if (in_run_) return;
        push(' ', at);
        in_run_ = true;
    }

    // Whether the character appended anything.
    bool ascii(unsigned char c, uint32_t at) {
        if (o_.strip_punctuation && is_punctuation_char(c)) return false;
        push(o_.fold_case ? ascii_lower(c) : c, at);
        return true;
    }

    bool beyond_ascii(char32_t c, std::string_view bytes, uint32_t at) {
        if (o_.normalize_unicode_punct) {
            const TypographicMapping m = typographic(c);
            switch (m.action) {
                case Typographic::Keep: break;
                case Typographic::ToAscii: return ascii(m.ascii, at);
                case Typographic::Ellipsis:
                    if (o_.strip_punctuation) return false;
                    for (int k = 0; k < 3; ++k) push('.', at);
                    return true;
                case Typographic::Drop: return false;
            }
        }
        if (o_.fold_case) {
            for (size_t k = push_lowered_char(c, out_.text); k > 0; --k) out_.offsets.push(at);
        } else {
            out_.text.append(bytes);
            out_.offsets.push(at);
        }
        return true;
    }

    // A character that appended nothing (a dropped one) leaves the run as it
    // was, so 'a \u200b b' still collapses to 'a b'.
    void after(bool appended) {
        if (appended) in_run_ = false;
    }

    const NormalizeOptions& o_;
    const bool chars_;
    NormalizedText out_;
    bool in_run_ = false;
    size_t skew_ = 0;  // input bytes minus input characters before the current one (0 for byte offsets)
};

}  // namespace

uint32_t OffsetRuns::operator[](uint64_t k) const noexcept {
    // The last run starting at or before k.
    const size_t j = static_cast<size_t>(std::upper_bound(first_.begin(), first_.end(), k) - first_.begin()) - 1;
    return start_[j] + static_cast<uint32_t>(k - first_[j]);
}

std::vector<uint32_t> OffsetRuns::expanded() const { return std::vector<uint32_t>(begin(), end()); }

NormalizedText normalize_text(std::string_view input, const NormalizeOptions& options, OffsetUnit unit) {
    if (options.strip_enumerator_prefix) throw_not_implemented(std::string(kStripEnumeratorPrefixText));
    check_offsets_fit(input);
    if (!options.collapse_whitespace && !options.fold_case && !options.strip_punctuation &&
        (!options.normalize_unicode_punct || unicode::is_ascii(input.data(), input.size())))
        return NormalizedText{};
    Normalizer n(options, unit, input.size());
    n.run(input);
    return n.take();
}

LineKeyTexts::LineKeyTexts(std::span<const LineRecord> records, std::string_view text)
    : text_(text), keys_(records.size()) {
    for (size_t i = 0; i < records.size(); ++i) {
        const LineRecord& r = records[i];
        if (r.blank) continue;
        VESK_CHECK(r.stripped_start <= r.stripped_end && r.stripped_end <= text.size(), "line record outside its text");
        const std::string_view stripped = text.substr(r.stripped_start, r.stripped_end - r.stripped_start);
        const NormalizedText n = normalize_text(stripped, kLineKeyOptions);
        if (n.unchanged || n.text == stripped) {
            keys_[i] = Key{r.stripped_start, stripped.size(), false};
        } else {
            keys_[i] = Key{owned_.size(), n.text.size(), true};
            owned_ += n.text;
        }
    }
}

}  // namespace vesk::core::layout
