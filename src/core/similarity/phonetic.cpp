// This system's Soundex and Metaphone codes and their positional
// similarities. Both look only at the ASCII letters of a text: every other
// character is dropped first, so the letters around it become neighbours.
// (No byte of a multi-byte UTF-8 character is ASCII, so the bytes are
// scanned directly.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/similarity/detail/families.hpp"
#include "core/similarity/similarity.hpp"
#include "core/text/words.hpp"

namespace vesk::core::similarity {

namespace {

// Only ASCII a to z are raised; every other byte, including each byte of a multi-byte UTF-8
// character, is returned unchanged.
inline char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// The Soundex digit of an upper-case letter; 0 for A E I O U H W Y.
char soundex_digit(char c) noexcept {
    static constexpr char kDigits[27] = "01230120022455012623010202";
    // The index c - 'A' requires an upper-case ASCII letter, because any other byte reads outside
    // the table. A '0' entry becomes the char 0, not the digit '0', so callers test d != 0.
    return kDigits[c - 'A'] == '0' ? 0 : kDigits[c - 'A'];
}

// Y is not a vowel here, so the H, G and W/Y rules treat it as a consonant.
bool is_vowel(char c) noexcept { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

// Positions of `a` and `b` below `limit` that hold the same character.
size_t agreeing(std::string_view a, std::string_view b, size_t limit) noexcept {
    size_t same = 0;
    // Both views must hold at least `limit` characters. For example, S530 and S500 agree at
    // positions 0, 1 and 3, which gives 3.
    for (size_t i = 0; i < limit; ++i) same += a[i] == b[i];
    return same;
}

double soundex_codes_similarity(std::string_view a, std::string_view b) noexcept {
    // Each of the four positions is worth 0.25, so S530 against S500 scores 3 × 0.25 = 0.75. Both
    // codes must have four characters.
    return static_cast<double>(agreeing(a, b, 4)) * 0.25;
}

double metaphone_codes_similarity(std::string_view a, std::string_view b) noexcept {
    // Two texts without ASCII letters both give an empty code and count as identical.
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    // Positions are compared up to the shorter code, but the count is divided by the longer one,
    // so a difference in length lowers the score. For example, TLR against TL gives 2 / 3 ≈ 0.667.
    return static_cast<double>(agreeing(a, b, std::min(a.size(), b.size()))) /
           static_cast<double>(std::max(a.size(), b.size()));
}

class PreparedPhonetic final : public detail::PreparedState {
  public:
    // The prepared text is coded once, and each compare() codes only its second text.
    PreparedPhonetic(bool soundex, std::string_view a)
        : soundex_(soundex), code_(soundex ? soundex_code(a) : metaphone_code(a)) {}

    std::optional<SimilarityResult> compare(std::string_view b) const override {
        const double s = soundex_ ? soundex_codes_similarity(code_, soundex_code(b))
                                  : metaphone_codes_similarity(code_, metaphone_code(b));
        return SimilarityResult::of_similarity(s);
    }

  private:
    bool soundex_;
    std::string code_;
};

}  // namespace

std::string soundex_code(std::string_view text) {
    std::string code;
    code.reserve(4);
    size_t i = 0;
    while (i < text.size() && !is_ascii_alpha(static_cast<unsigned char>(text[i]))) ++i;
    // A text without letters gives "0000", so two such texts score 1.0.
    if (i == text.size()) return "0000";
    // The first letter is kept as a letter, but its digit seeds `prev`, so a following letter with
    // the same digit is not written.
    code.push_back(upper(text[i]));
    char prev = soundex_digit(code[0]);
    // A letter without a digit resets `prev`, so it separates two equal digits.
    for (++i; i < text.size() && code.size() < 4; ++i) {
        if (!is_ascii_alpha(static_cast<unsigned char>(text[i]))) continue;
        const char d = soundex_digit(upper(text[i]));
        if (d != 0 && d != prev) code.push_back(d);
        prev = d;
    }
    // This pads short codes with '0' to exactly four characters, so "a" gives A000.
    code.resize(4, '0');
    return code;
}

std::string metaphone_code(std::string_view text) {
    std::string letters;
    letters.reserve(text.size());
    for (char c : text)
        if (is_ascii_alpha(static_cast<unsigned char>(c))) letters.push_back(upper(c));
    std::string code;
    code.reserve(8);
    const size_t m = letters.size();
    // No letters gives an empty code.
    if (m == 0) return code;
    // A letter past either end never matches.
    const auto at = [&](size_t k) -> char { return k < m ? letters[k] : '\0'; };

    size_t i = 0;
    const std::string_view start = std::string_view(letters).substr(0, 2);
    // These starts drop their first letter, so "KNIGHT" is coded from N.
    if (start == "AE" || start == "GN" || start == "KN" || start == "PN" || start == "WR") {
        i = 1;
    } else if (letters[0] == 'X') {
        code.push_back('S');
        i = 1;
    }

    // The length is tested before each letter, and X adds two: at most 7.
    while (i < m && code.size() < 6) {
        const char c = letters[i];
        const char prev = i > 0 ? letters[i - 1] : '\0';  // also a letter the start rule skipped
        const char next = at(i + 1), after = at(i + 2);
        const bool last = i + 1 == m;
        size_t step = 1;
        // A doubled letter is coded once, so LL gives one L. C is exempt, so CC reaches the C rule
        // twice.
        if (c != 'C' && i > 0 && c == prev) {
            ++i;
            continue;
        }
        switch (c) {
            case 'A':
            case 'E':
            case 'I':
            case 'O':
            case 'U':
                // Vowels are kept only as the first letter.
                if (i == 0) code.push_back(c);
                break;
            case 'B':
                // B is silent only as the last letter after M.
                if (!(last && i > 0 && prev == 'M')) code.push_back('B');
                break;
            case 'C':
                if (next == 'E' || next == 'Y') code.push_back('S');
                else if (next == 'I') code.push_back(after == 'A' ? 'X' : 'S');
                else code.push_back('K');
                break;
            case 'D': code.push_back(next == 'G' && (after == 'E' || after == 'I' || after == 'Y') ? 'J' : 'T'); break;
            case 'G':
                if (last) code.push_back('K');
                else if (next == 'H' && after != '\0' && !is_vowel(after)) {
                } else if (i > 0 && next == 'N') {
                } else if (next == 'E' || next == 'I' || next == 'Y') code.push_back('J');
                else code.push_back('K');
                break;
            case 'H':
                // H is written only when it is not last, is followed by a vowel and is not
                // preceded by one.
                if (!(last || !is_vowel(next) || (i > 0 && is_vowel(prev)))) code.push_back('H');
                break;
            case 'K':
                // K after C adds nothing, because the C has already written K.
                if (!(i > 0 && prev == 'C')) code.push_back('K');
                break;
            case 'P':
                if (next == 'H') {
                    code.push_back('F');
                    // A step of 2 also consumes the H.
                    step = 2;
                } else {
                    code.push_back('P');
                }
                break;
            case 'Q': code.push_back('K'); break;
            case 'S':
                if (next == 'H') {
                    code.push_back('X');
                    step = 2;
                } else {
                    // S before IO or IA is coded X, like SH.
                    code.push_back(next == 'I' && (after == 'O' || after == 'A') ? 'X' : 'S');
                }
                break;
            case 'T':
                if (next == 'I' && (after == 'A' || after == 'O')) {
                    code.push_back('X');
                } else if (next == 'H') {
                    // TH is coded as the character '0', which is not the digit used for Soundex
                    // padding.
                    code.push_back('0');
                    step = 2;
                } else {
                    code.push_back('T');
                }
                break;
            case 'V': code.push_back('F'); break;
            case 'W':
            case 'Y':
                // W and Y are kept only before a vowel.
                if (is_vowel(next)) code.push_back(c);
                break;
            // This is the one case that adds two characters, which is why a code can reach seven.
            case 'X': code.append("KS"); break;
            case 'Z': code.push_back('S'); break;
            default:  // F J L M N R
                code.push_back(c);
                break;
        }
        i += step;
    }
    return code;
}

double soundex_similarity(std::string_view a, std::string_view b) {
    return soundex_codes_similarity(soundex_code(a), soundex_code(b));
}

double metaphone_similarity(std::string_view a, std::string_view b) {
    return metaphone_codes_similarity(metaphone_code(a), metaphone_code(b));
}

namespace detail {

std::unique_ptr<PreparedState> prepare_phonetic(Algorithm algorithm, std::string_view a) {
    // Every algorithm other than Soundex is prepared as Metaphone.
    return std::make_unique<PreparedPhonetic>(algorithm == Algorithm::Soundex, a);
}

double phonetic_codes_similarity(Algorithm algorithm, std::string_view a_code, std::string_view b_code) noexcept {
    // Any non-Soundex algorithm uses the Metaphone measure, so the codes given must match that
    // choice.
    return algorithm == Algorithm::Soundex ? soundex_codes_similarity(a_code, b_code)
                                           : metaphone_codes_similarity(a_code, b_code);
}

}  // namespace detail

}  // namespace vesk::core::similarity
