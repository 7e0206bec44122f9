/*
 * Estimates English syllable counts from a folded form of a word. fold_for_syllables lowers ASCII
 * letters, reduces accented Latin letters to a base vowel, writes '#' for other letters and a
 * space for non-letters, and keeps apostrophes. count_syllables then splits the fold into runs at
 * spaces and apostrophes. Each run is counted by the exception table, or by vowel groups with
 * hiatus and ending corrections. The total gets one more syllable for some possessives and is
 * floored at 1. Every table is built at compile time.
 */
#include "core/metrics/syllables.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/text/utf8.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::metrics {

namespace {

namespace u = unicode;

// count is returned as is when a run equals word exactly.
struct Exception {
    std::string_view word;
    int count;
};

// Words the vowel-group rules get wrong, sorted by bytes.
constexpr std::array<Exception, 65> kExceptions{{
    {"aisle", 1},       {"aisles", 1},    {"amphitheater", 5}, {"amphitheaters", 5}, {"anyone", 3},
    {"area", 3},        {"areas", 3},     {"average", 3},      {"awfully", 2},       {"beautiful", 3},
    {"beautifully", 3}, {"business", 2},  {"businesses", 3},   {"camera", 3},        {"carriage", 2},
    {"carriages", 3},   {"chocolate", 2}, {"colonel", 2},      {"conscience", 2},    {"create", 2},
    {"created", 3},     {"creates", 2},   {"creating", 3},     {"creation", 3},      {"diet", 2},
    {"different", 3},   {"evening", 2},   {"every", 2},        {"everyone", 3},      {"everything", 3},
    {"family", 3},      {"friend", 1},    {"friendly", 2},     {"friends", 1},       {"friendship", 2},
    {"idea", 3},        {"ideas", 3},     {"interest", 3},     {"interested", 4},    {"interesting", 4},
    {"island", 2},      {"islands", 2},   {"isle", 1},         {"isles", 1},         {"lion", 2},
    {"lions", 2},       {"marriage", 2},  {"marriages", 3},    {"people", 2},        {"poem", 2},
    {"poet", 2},        {"quiet", 2},     {"quietly", 3},      {"restaurant", 3},    {"science", 2},
    {"sciences", 3},    {"several", 3},   {"someone", 2},      {"temperature", 4},   {"theater", 3},
    {"theaters", 3},    {"theatre", 3},   {"theatres", 3},     {"vegetable", 3},     {"wednesday", 2},
}};

// Strict order also rules out duplicate rows, which the per-letter ranges of kFirstRow rely on.
constexpr bool exceptions_sorted() {
    for (size_t i = 1; i < kExceptions.size(); ++i)
        if (!(kExceptions[i - 1].word < kExceptions[i].word)) return false;
    return true;
}
static_assert(exceptions_sorted(), "each first letter's rows are contiguous");

// Where the rows of each first letter a-z start, and the end of the table.
constexpr std::array<size_t, 27> kFirstRow = [] {
    std::array<size_t, 27> t{};
    // Each entry is the index of the first row whose first letter is not before the given one,
    // which in a sorted table is where that letter's rows start; entry 26 is the row count, 65.
    // The nine a-rows take 0 to 8, so entry 1 is 9 and the b-rows end at entry 2, 13.
    for (size_t letter = 0; letter <= 26; ++letter) {
        size_t i = 0;
        while (i < kExceptions.size() && static_cast<size_t>(kExceptions[i].word[0] - 'a') < letter) ++i;
        t[letter] = i;
    }
    return t;
}();

// The shortest and the longest row: other runs are never looked up.
constexpr std::pair<size_t, size_t> kExceptionLengths = [] {
    // Here 4 and 13 bytes, from the four-letter rows and "amphitheaters".
    std::pair<size_t, size_t> r{SIZE_MAX, 0};
    for (const Exception& e : kExceptions) r = {std::min(r.first, e.word.size()), std::max(r.second, e.word.size())};
    return r;
}();

// a, e, i, o, u and y, as bits over a-z.
constexpr bool is_vowel(char b) noexcept {
    // The unsigned subtraction turns every byte below 'a' into a large value, so one comparison
    // rejects everything outside a-z, including '#', 0 and UTF-8 bytes. Bits 0, 4, 8, 14, 20 and
    // 24 are the six vowels.
    const unsigned i = static_cast<unsigned char>(b) - unsigned{'a'};
    return i < 26 && ((0x1104111u >> i) & 1u);
}

// A byte of the run, or 0 (in no set) outside it.
constexpr char at(std::string_view r, size_t i) noexcept { return i < r.size() ? r[i] : 0; }

// 0 stands for a missing neighbour and never matches a set.
constexpr bool in(char b, std::string_view set) noexcept { return b != 0 && set.find(b) != std::string_view::npos; }

// Whether vowel c, directly after vowel p, starts a syllable of its own; b is
// the byte before p and n the byte after c (0 when absent).
constexpr bool hiatus(char p, char c, char b, char n) noexcept {
    // In "radio" the o after i, with d before and nothing after, starts a syllable, giving 3
    // groups. In "nation" the t before i blocks it, giving 2. Every pair not named here merges
    // into one group.
    switch (p) {
        case 'a': return c == 'o';
        case 'e': return c == 'o' && b != 'g';
        case 'i':
            if (c == 'a') return n == 't' || !in(b, "cgstx");
            if (c == 'o') return !in(b, "cgstx") && !(n == 'n' && in(b, "ln"));
            if (c == 'u') return !in(b, "cgstx");
            if (c == 'e') return n == 'n' && !in(b, "cnstv");
            return false;
        case 'u': return (c == 'a' || c == 'i' || c == 'o') && !in(b, "gq");
        default: return false;
    }
}

int vowel_groups(std::string_view r) noexcept {
    int count = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const char c = r[i];
        if (!is_vowel(c)) continue;
        // A vowel opens a group at the run's start or after a non-vowel; a vowel after a vowel
        // adds one only on a hiatus. "being" has the single group "ei".
        if (i == 0 || !is_vowel(r[i - 1])) {
            ++count;
        } else if (hiatus(r[i - 1], c, i >= 2 ? r[i - 2] : 0, at(r, i + 1))) {
            ++count;
        }
    }
    return count;
}

// Missing bytes (0) are neither vowel nor consonant; '#' counts as a consonant.
constexpr bool consonant(char b) noexcept { return b != 0 && !is_vowel(b); }

// The run ends with `tail`; `before` is then the byte just before it (0 when none).
struct Ending {
    std::string_view r;
    bool is(std::string_view tail) const noexcept { return r.ends_with(tail); }
    // Meaningful only after is(tail) holds; 0 when the tail is the whole run, and 0 fails every
    // consonant and set test.
    char before(std::string_view tail) const noexcept {
        return r.size() > tail.size() ? r[r.size() - tail.size() - 1] : 0;
    }
};

// The first ending rule whose whole condition holds gives the correction.
// Rules are grouped by the run's last byte, which each rule's ending fixes,
// and keep their order within a group.
int first_ending_correction(std::string_view r) noexcept {
    const Ending e{r};
    const size_t n = r.size();
    // Called only for runs of 4+ bytes, so back() is valid. "make" has 2 groups and -1 gives 1;
    // "table" keeps 2 through the consonant-plus-le rule; "jumped" drops to 1; "being" goes from 1
    // to 2 through "ing" after e.
    switch (r.back()) {
        case 'e':
            if (e.is("gue") || e.is("que") || e.is("lle")) return -1;
            if (e.is("re") && consonant(e.before("re")) && e.before("re") != 'r') return 0;
            if (e.is("ee") || e.is("ie") || e.is("oe") || e.is("ye") || e.is("ue")) return 0;
            if (e.is("le") && consonant(e.before("le"))) return 0;
            return -1;
        case 's':
            if (e.is("res") && consonant(e.before("res")) && e.before("res") != 'r') return 0;
            if (e.is("les") && consonant(e.before("les"))) return 0;
            if (e.is("ies") || e.is("ees") || e.is("oes")) return 0;
            if (e.is("es")) {
                // Sibilant stems keep the -es syllable: "boxes", "churches" and "pages" stay at
                // their 2 groups.
                if (in(e.before("es"), "sxz") || e.is("ches") || e.is("shes") || e.is("ges") || e.is("ces")) return 0;
                return -1;
            }
            if (e.is("isms")) return 1;
            // Without the n >= 5 bound, the run "iers" alone would pass, since its missing byte is
            // in no set.
            if (n >= 5 && e.is("iers") && !in(e.before("iers"), "td")) return 1;
            return 0;
        case 'd':
            if (e.is("ied") || e.is("eed")) return 0;
            if (e.is("ed")) {
                if (in(e.before("ed"), "td")) return 0;
                if (e.is("led") && in(e.before("led"), "bcdfgkpstz")) return 0;
                return -1;
            }
            return 0;
        case 'g':
            if (e.is("ing") && in(e.before("ing"), "eoy")) return 1;
            if (n >= 5 && e.is("iiing")) return 1;
            if (n >= 5 && e.is("guing") && (n == 5 || consonant(e.before("guing")))) return 1;
            return 0;
        case 'm': return e.is("ism") ? 1 : 0;
        case 't': return e.is("iest") ? 1 : 0;
        case 'r': return n >= 5 && e.is("ier") && !in(e.before("ier"), "td") ? 1 : 0;
        default: return 0;
    }
}

// Silent-e endings of longer runs: the first that holds takes 1 off (each
// needs a consonant before it and a least run length).
int second_ending_correction(std::string_view r) noexcept {
    const Ending e{r};
    const size_t n = r.size();
    // Used only for runs of more than 4 bytes. "lovely" has groups o, e and y (3); "ely" after v
    // takes 1 off, giving 2.
    auto holds = [&](std::string_view tail, size_t min_len) {
        return n >= min_len && e.is(tail) && consonant(e.before(tail));
    };
    bool off = false;
    switch (r.back()) {
        case 'y': off = holds("ely", 5) || holds("efully", 8); break;
        case 'l': off = holds("eful", 6); break;
        case 's': off = holds("eless", 7) || holds("eness", 7) || holds("etimes", 8); break;
        case 'n':
            if (n >= 6 && e.is("eman")) {
                // Before the ending, any consonant but an l, or an l that follows a vowel.
                const char b = e.before("eman");
                // r[n - 6] is the byte before that l, in range since n >= 6.
                off = (consonant(b) && b != 'l') || (b == 'l' && is_vowel(r[n - 6]));
            }
            break;
        case 'e': off = holds("etime", 7) || holds("ewhere", 8) || holds("ehouse", 8); break;
        case 't': off = holds("ement", 7) && !in(e.before("ement"), "lr"); break;
        default: break;
    }
    return off ? -1 : 0;
}

// The fold of the lower-case Latin-1 and Latin Extended-A letters from
// U+00C0 on: a base vowel, 'E' for "#e", 'I' for "#i", or 0 for the general rule.
constexpr std::array<char, 0x180 - 0xC0> kAccented = [] {
    // Entries not set stay 0 and fall through to the general rule.
    std::array<char, 0x180 - 0xC0> t{};
    auto set = [&](char32_t c, char v) { t[c - 0xC0] = v; };
    for (char32_t c = 0xE0; c <= 0xE5; ++c) set(c, 'a');
    for (char32_t c : {0x101, 0x103, 0x105}) set(c, 'a');
    set(0xE9, 'a');
    set(0xEB, 'E');
    set(0xEF, 'I');
    for (char32_t c : {0xE8, 0xEA, 0x113, 0x115, 0x117, 0x119, 0x11B}) set(c, 'e');
    for (char32_t c : {0xEC, 0xED, 0xEE, 0x129, 0x12B, 0x12D, 0x12F, 0x131}) set(c, 'i');
    for (char32_t c : {0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0x14D, 0x14F, 0x151}) set(c, 'o');
    for (char32_t c : {0xF9, 0xFA, 0xFB, 0xFC, 0x169, 0x16B, 0x16D, 0x16F, 0x171, 0x173}) set(c, 'u');
    for (char32_t c : {0xFD, 0xFF}) set(c, 'y');
    return t;
}();

// The fold of each ASCII character as a word's character: a-z, A-Z lowered,
// the apostrophe, and a space for everything else.
constexpr std::array<char, 128> kAsciiFold = [] {
    // Digits and punctuation become spaces, so they split runs.
    std::array<char, 128> t{};
    t.fill(' ');
    for (char c = 'a'; c <= 'z'; ++c) t[static_cast<size_t>(c)] = c;
    for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<size_t>(c)] = static_cast<char>(c - 'A' + 'a');
    t['\''] = '\'';
    return t;
}();

}  // namespace

int exception_syllables(std::string_view run) noexcept {
    // Runs outside the table's length range, or not starting with a-z, are rejected without a
    // scan. Otherwise only the first letter's rows are compared: "business" scans rows 9 to 12.
    if (run.size() < kExceptionLengths.first || run.size() > kExceptionLengths.second || !is_ascii_lower(run[0]))
        return -1;
    const size_t letter = static_cast<size_t>(run[0] - 'a');
    for (size_t i = kFirstRow[letter]; i < kFirstRow[letter + 1]; ++i)
        if (kExceptions[i].word == run) return kExceptions[i].count;
    return -1;
}

void fold_syllable_char(char32_t ch, std::string& out) {
    if (ch < 0x80) {
        // fold_for_syllables folds ASCII itself, so this branch sees only ASCII that comes from a
        // lowercase mapping.
        out.push_back(is_ascii_lower(ch) ? static_cast<char>(ch) : is_ascii_upper(ch) ? '#' : ' ');
        return;
    }
    if (ch >= 0xC0 && ch < 0x180) {
        const char v = kAccented[ch - 0xC0];
        // 'E' and 'I' expand to two bytes, "#e" and "#i", so the fold can be longer than the
        // word's character count.
        if (v == 'E' || v == 'I') {
            out.push_back('#');
            out.push_back(static_cast<char>(u::ascii_lower(v)));
            return;
        }
        if (v != 0) {
            out.push_back(v);
            return;
        }
    }
    // Any other letter becomes '#', which counts as a consonant and keeps the word off the
    // syllable map; non-letters become a space.
    out.push_back(u::has_property(ch, u::Prop::Alphabetic) ? '#' : ' ');
}

void fold_for_syllables(std::string_view word, std::string& out) {
    // The fold is rebuilt from empty, so callers may reuse one buffer.
    out.clear();
    for (size_t i = 0; i < word.size();) {
        const auto b = static_cast<unsigned char>(word[i]);
        if (b < 0x80) {
            out.push_back(kAsciiFold[b]);
            ++i;
            continue;
        }
        const char32_t c = next_char(word, i);
        // U+2019 becomes an apostrophe, so contractions and possessives split like their ASCII
        // form.
        if (c == 0x2019) {
            out.push_back('\'');
        } else if (u::has_property(c, u::Prop::Uppercase)) {
            // Uppercase characters are lowered in full first; a mapping to several code points
            // folds each one.
            const u::Mapped m = u::full_lower(c);
            for (uint8_t k = 0; k < m.len; ++k) fold_syllable_char(m.cp[k], out);
        } else {
            fold_syllable_char(c, out);
        }
    }
}

uint32_t count_run_syllables(std::string_view r) noexcept {
    const size_t n = r.size();
    // An empty run, as between two adjacent separators, adds nothing.
    if (n == 0) return 0;
    if (const int e = exception_syllables(r); e >= 0) return static_cast<uint32_t>(e);
    int32_t count = vowel_groups(r);
    // Runs under four bytes return the raw group count, which may be 0 (the "s" of a possessive,
    // "hm"); longer runs are floored at 1 after the corrections.
    if (n < 4) return static_cast<uint32_t>(count);
    count += first_ending_correction(r);
    if (n > 4) {
        count += second_ending_correction(r);
        // "-ically" takes one more off, on top of any ending correction.
        if (n >= 6 && r.ends_with("ically")) count -= 1;
    }
    return static_cast<uint32_t>(std::max(count, 1));
}

uint32_t count_syllables(std::string_view folded) noexcept {
    uint64_t total = 0;
    size_t start = 0;
    // The loop goes one past the end so the last run is counted. Apostrophes split runs, so
    // "don't" counts "don" (1) and "t" (0).
    for (size_t i = 0; i <= folded.size(); ++i) {
        if (i == folded.size() || folded[i] == ' ' || folded[i] == '\'') {
            total += count_run_syllables(folded.substr(start, i - start));
            start = i + 1;
        }
    }
    const size_t n = folded.size();
    // A possessive whose stem ends in a sibilant gets its own syllable: "box's" gives 1 from "box"
    // and 0 from "s", then 1 more for the x, 2 in all.
    if (n >= 3 && folded.ends_with("'s")) {
        const std::string_view stem = folded.substr(0, n - 2);
        if (in(stem.back(), "sxz")) {
            total += 1;
        } else if (n >= 4) {
            for (std::string_view tail : {"ce", "ge", "ch", "sh"})
                if (stem.ends_with(tail)) {
                    total += 1;
                    break;
                }
        }
    }
    // The floor makes any fold, even an empty or all-space one, count 1; the 64-bit total is
    // clamped into 32 bits.
    return static_cast<uint32_t>(std::clamp<uint64_t>(total, 1, UINT32_MAX));
}

}  // namespace vesk::core::metrics
