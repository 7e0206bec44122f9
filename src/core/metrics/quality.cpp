#include "core/metrics/quality.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/string_map.hpp"
#include "core/text/case.hpp"
#include "core/text/characters.hpp"
#include "core/text/token_properties.hpp"
#include "core/text/utf8.hpp"
#include "core/tokenize/tokenize.hpp"
#include "core/unicode/code_point_table.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::metrics {

namespace {

// Counts of the characters beyond ASCII in a table indexed by the code point
// itself (the calling thread's): nothing is hashed, so no choice of
// characters makes a text slower to count, and the counts come out in code
// point order.
class WideCounts {
  public:
    // Out of line: inlined, it takes registers from the loop over ASCII.
    [[gnu::noinline]] void add(char32_t c) {
        if (!filler_) filler_.emplace(counts_.get());
        ++filler_->at(c);
    }

    // f(c, count) for every character counted, in code point order.
    template <class F>
    void each(F&& f) {
        filler_.reset();
        counts_.get().each(f);
    }

  private:
    using Counts = unicode::CodePointTable<uint64_t>;
    Counts::Lease counts_;
    std::optional<Counts::Filler> filler_;  // while characters come
};

// -sum(p * log2(p)) over counts of a known total, in the order they are added.
class EntropySum {
  public:
    explicit EntropySum(double total) : total_(total) {}
    void add(uint64_t count) noexcept {
        if (count == 0) return;
        const double p = static_cast<double>(count) / total_;
        bits_ -= p * std::log2(p);
    }
    double bits() const noexcept { return bits_; }

  private:
    double total_;
    double bits_ = 0.0;  // starts at +0.0, so one certain outcome gives 0.0, not -0.0
};

// The classes of an ASCII character, as bits.
enum : uint8_t { kSpace = 1, kAlpha = 2, kUpper = 4, kLower = 8, kDigit = 16, kPunct = 32, kSymbol = 64 };

constexpr std::array<uint8_t, 128> kAsciiClassBits = [] {
    std::array<uint8_t, 128> t{};
    for (char c : {'\t', '\n', '\f', '\r', ' '}) t[static_cast<size_t>(c)] = kSpace;
    for (size_t c = 'A'; c <= 'Z'; ++c) t[c] = kAlpha | kUpper;
    for (size_t c = 'a'; c <= 'z'; ++c) t[c] = kAlpha | kLower;
    for (size_t c = '0'; c <= '9'; ++c) t[c] = kDigit;
    for (size_t c = 0x21; c <= 0x7E; ++c)
        if (t[c] == 0) t[c] = kPunct;
    for (char c : {'$', '+', '<', '=', '>', '^', '`', '|', '~'}) t[static_cast<size_t>(c)] = kSymbol;
    return t;
}();

// The classes of a character from U+0080 on, by the first rule that applies.
uint8_t wide_class_bits(char32_t c) noexcept {
    if (is_word_space_char(c)) return kSpace;
    if (cached_char_property(c, CharClass::Letter)) {
        if (cached_char_property(c, CharClass::Uppercase)) return kAlpha | kUpper;
        if (cached_char_property(c, CharClass::Lowercase)) return kAlpha | kLower;
        return kAlpha;
    }
    if (cached_char_property(c, CharClass::Number)) return kDigit;
    if (cached_char_property(c, CharClass::Punctuation)) return kPunct;
    if (cached_char_property(c, CharClass::Symbol)) return kSymbol;
    return 0;
}

void add_classes(CharClassCounts& out, uint8_t bits, uint64_t n) noexcept {
    if (bits & kSpace) out.whitespace += n;
    if (bits & kAlpha) out.alpha += n;
    if (bits & kUpper) out.upper += n;
    if (bits & kLower) out.lower += n;
    if (bits & kDigit) out.digit += n;
    if (bits & kPunct) out.punct += n;
    if (bits & kSymbol) out.symbol += n;
}

// Line breaks and paragraph runs, fed one character at a time.
struct LineCounter {
    uint64_t newline = 0, breaks = 0, paragraphs = 0;
    int run = 0;  // line breaks of the current run, up to 2

    void line_break() noexcept {
        ++newline;
        ++breaks;
        if (run < 2 && ++run == 2) ++paragraphs;
    }
    void carriage_return() noexcept { ++newline; }
    void other() noexcept { run = 0; }
};

// Token counts by first occurrence. Everything else of WordStats is a
// function of the token, so it is found once per distinct token and weighed
// by the token's count.
class WordCounter {
  public:
    // Room for about `expected` distinct tokens, so that the table rarely
    // grows (up to a million: a text of few distinct tokens wastes little).
    explicit WordCounter(size_t expected) {
        expected = std::min<size_t>(expected, size_t{1} << 20);
        ids_.reserve(expected);
        counts_.reserve(expected);
        tokens_.reserve(expected);
    }

    void add(std::string_view token) {
        ++seen_;
        auto [it, fresh] = ids_.try_emplace(token, counts_.size());
        if (fresh) {
            counts_.push_back(1);
            tokens_.push_back(token);
        } else {
            ++counts_[it->second];
        }
    }

    // Distinct tokens are visited in the order of their first occurrence,
    // which reads the counts in order and the text mostly forwards.
    WordStats finish(std::optional<WordLookup> lexicon) const {
        WordStats s;
        s.num_words = seen_;
        EntropySum h(static_cast<double>(seen_));
        std::string lowered;
        for (size_t id = 0; id < tokens_.size(); ++id) {
            const std::string_view token = tokens_[id];
            const uint64_t n = counts_[id];
            s.max_freq = std::max(s.max_freq, n);
            h.add(n);
            s.total_word_chars += n * code_points(token);
            const TokenProperties p = compute_token_properties(token);
            if (p.is_letter_word) {
                s.alphabetic_tokens += n;
                if (lexicon && in_lexicon(*lexicon, token, lowered)) s.in_lexicon += n;
            } else if (!p.is_numeric_word && !p.is_alphanumeric_word && !p.is_hyphenated && !p.is_abbreviation) {
                s.format_tokens += n;
            }
        }
        s.unique_words = tokens_.size();
        s.token_entropy = h.bits();
        return s;
    }

  private:
    // Tokens are short: a plain loop beats the vectorised count's dispatch.
    static uint64_t code_points(std::string_view s) noexcept {
        uint64_t n = 0;
        for (char c : s) n += !is_continuation_byte(static_cast<unsigned char>(c));
        return n;
    }

    // Held as written, or, when it has an uppercase character, as its
    // whole-string lowercase.
    static bool in_lexicon(WordLookup lexicon, std::string_view token, std::string& lowered) {
        if (lexicon(token)) return true;
        bool upper = false;
        for (size_t i = 0; i < token.size() && !upper;) upper = is_uppercase_char(next_char(token, i));
        if (!upper) return false;
        lowered.clear();
        to_lower_full(token, lowered);
        return lexicon(lowered);
    }

    // Tokens are views of the caller's text or token list, which outlives the counter.
    StringViewMap<size_t> ids_;
    // By token id, the order of first occurrence.
    std::vector<uint64_t> counts_;
    std::vector<std::string_view> tokens_;
    uint64_t seen_ = 0;
};

}  // namespace

CharClassCounts count_char_classes(std::string_view text) {
    CharClassCounts out;
    if (text.empty()) return out;
    std::array<uint64_t, 128> ascii{};
    WideCounts wide;
    LineCounter lines;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++ascii[b];
            ++i;
            if (b == '\n') lines.line_break();
            else if (b == '\r') lines.carriage_return();
            else lines.other();
            continue;
        }
        const char32_t c = next_char(text, i);
        wide.add(c);
        if (c == 0x2028 || c == 0x2029) lines.line_break();
        else lines.other();
    }
    for (size_t b = 0; b < ascii.size(); ++b) {
        out.total_chars += ascii[b];
        add_classes(out, kAsciiClassBits[b], ascii[b]);
    }
    std::vector<uint64_t> wide_counts;  // in code point order
    wide.each([&](char32_t c, uint64_t n) {
        out.total_chars += n;
        out.non_ascii += n;
        add_classes(out, wide_class_bits(c), n);
        wide_counts.push_back(n);
    });
    out.alphanumeric = out.alpha + out.digit;
    out.newline = lines.newline;
    out.line_count = 1 + lines.breaks;
    out.paragraph_count = 1 + lines.paragraphs;
    EntropySum h(static_cast<double>(out.total_chars));
    for (uint64_t n : ascii) h.add(n);
    for (uint64_t n : wide_counts) h.add(n);
    out.char_entropy = h.bits();
    return out;
}

WordStats compute_word_stats(const std::vector<std::string_view>& tokens) {
    WordCounter counter(tokens.size() / 4);
    for (std::string_view t : tokens) counter.add(t);
    return counter.finish(std::nullopt);
}

QualityRaw analyze_quality(std::string_view text, std::optional<WordLookup> lexicon) {
    QualityRaw out;
    out.chars = count_char_classes(text);
    // Real text has about one distinct token in 64 bytes or fewer.
    WordCounter counter(text.size() / 64);
    const tokenize::WordTokenizer tokenizer;
    tokenize::TokenStream stream(text, tokenizer);
    tokenize::TokenView token;
    while (stream.next(token)) {
        // Counted tokens are kept as views: without lowercasing, each is a slice of the text.
        VESK_CHECK(token.slice, "a default token is a slice of its text");
        counter.add(token.text);
    }
    out.words = counter.finish(lexicon);
    return out;
}

double count_entropy(const std::vector<uint64_t>& counts) noexcept {
    unsigned __int128 total = 0;
    for (uint64_t n : counts) total += n;
    if (total == 0) return 0.0;
    EntropySum h(static_cast<double>(total));
    for (uint64_t n : counts) h.add(n);
    return h.bits();
}

}  // namespace vesk::core::metrics
