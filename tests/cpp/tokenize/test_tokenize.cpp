#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/regex/regex.hpp"
#include "core/text/offsets.hpp"
#include "core/tokenize/tokenize.hpp"
#include "core/unicode/unicode.hpp"
#include "random_strings.hpp"

namespace {

using vesk::core::SpanPiece;
using vesk::core::regex::Regex;
using vesk::core::tokenize::kDefaultTokenPattern;
using vesk::core::tokenize::normalize_token;
using vesk::core::tokenize::TokenStream;
using vesk::core::tokenize::TokenText;
using vesk::core::tokenize::WordToken;
using vesk::core::tokenize::WordTokenizer;
using vesk::core::tokenize::WordTokenizerOptions;

// Separators of one road or the other, punctuation, case pairs, a
// Final_Sigma candidate, İ (which lowercases to two code points), emoji.
const std::vector<std::string> kAlphabet = {
    // clang-format off
    "a", "B", "\xC3\x89" /* É */, "-", "(", ".", " ", "\t", "\v", "\f", "\xC2\x85" /* U+0085 */,
    "\xC2\xA0" /* NBSP */, "\xE2\x80\x8B" /* U+200B */, "\xEF\xBB\xBF" /* U+FEFF */, "\xE1\xA0\x8E" /* U+180E */,
    "\xE2\x80\xA8" /* U+2028 */, "\xCE\xA3" /* Σ */, "\xC4\xB0" /* İ */, "\xF0\x9F\x99\x82" /* emoji */,
    "\xC2\xAB" /* « */, "'",
    // clang-format on
};

std::vector<WordTokenizer> settings() {
    std::vector<WordTokenizer> out;
    out.emplace_back();
    out.emplace_back(WordTokenizerOptions{.lowercase = true});
    out.emplace_back(WordTokenizerOptions{.keep_punctuation = true, .prefix = 2});
    out.emplace_back(WordTokenizerOptions{.lowercase = true, .prefix = 1, .stopwords = {"b", "\xCF\x83"}});
    out.emplace_back(WordTokenizerOptions{.lowercase = true, .keep_punctuation = true, .index = {"a", "i\xCC\x87"}});
    return out;
}

TEST(Tokenize, ByteOffsetsOfTheRawChunk) {
    const WordTokenizer plain;
    EXPECT_EQ(tokenize_with_offsets("d\xC3\xA9j\xC3\xA0 vu", plain),
              (std::vector<WordToken>{{"d\xC3\xA9j\xC3\xA0", 0, 6}, {"vu", 7, 9}}));
    EXPECT_EQ(tokenize_with_offsets("(hello)", plain), (std::vector<WordToken>{{"hello", 0, 7}}));
    const WordTokenizer t({.lowercase = true, .prefix = 4, .stopwords = {"the", "a"}});
    EXPECT_EQ(tokenize_with_offsets("The Automobile Industry", t),
              (std::vector<WordToken>{{"auto", 4, 14}, {"indu", 15, 23}}));
    EXPECT_EQ(tokenize_to_words("The Automobile Industry", t), (std::vector<std::string>{"auto", "indu"}));
    EXPECT_TRUE(tokenize_with_offsets("", plain).empty());
    EXPECT_TRUE(tokenize_with_offsets(" \t\xE3\x80\x80", plain).empty());
}

TEST(Tokenize, NormalizeTokenAlone) {
    const WordTokenizer lower({.lowercase = true});
    EXPECT_EQ(normalize_token(lower, "(\xCE\x91\xCE\xA3)"), "\xCE\xB1\xCF\x82");  // (ΑΣ) -> ας
    EXPECT_EQ(normalize_token(lower, "\xCE\xA3"), "\xCF\x83");                    // Σ alone -> σ
    EXPECT_EQ(normalize_token(lower, "..."), std::nullopt);
    EXPECT_EQ(normalize_token(lower, ""), std::nullopt);
    const WordTokenizer keep({.keep_punctuation = true});
    EXPECT_EQ(normalize_token(keep, ""), std::nullopt);
    EXPECT_EQ(normalize_token(keep, "..."), "...");
}

// The default expression is scanned by hand; the regular-expression engine
// running the same expression gives the same tokens.
TEST(Tokenize, DefaultExpressionMatchesTheEngine) {
    const Regex re(kDefaultTokenPattern);
    std::mt19937 rng(11);
    const auto all = settings();
    for (int round = 0; round < 3000; ++round) {
        const std::string text = vesk::testing::random_string(rng, kAlphabet, 24);
        for (const WordTokenizer& t : all) {
            ASSERT_EQ(tokenize_regex_with_offsets(text, t, nullptr), tokenize_regex_with_offsets(text, t, &re))
                << testing::PrintToString(text);
        }
    }
}

// Streamed pieces, reassembled, are the token list, whatever the piece size.
TEST(Tokenize, PiecesReassembleTheList) {
    std::mt19937 rng(12);
    const auto all = settings();
    for (int round = 0; round < 1000; ++round) {
        const std::string text = vesk::testing::random_string(rng, kAlphabet, 40);
        for (const WordTokenizer& t : all) {
            const auto expected = tokenize_with_offsets(text, t);
            for (size_t limit : {size_t{1}, size_t{3}, size_t{64}}) {
                TokenStream stream(text, t);
                SpanPiece<TokenText> piece;
                std::string copied;
                std::vector<WordToken> got;
                uint64_t last = 0;
                while (true) {
                    piece.clear();
                    copied.clear();
                    if (!stream.next(piece, limit, copied)) break;
                    ASSERT_LE(piece.size(), limit);
                    for (size_t i = 0; i < piece.size(); ++i) {
                        const uint64_t* o = piece.item(i);
                        const TokenText& tag = piece.tags[i];
                        const std::string_view chunk = std::string_view(text).substr(o[0], o[1] - o[0]);
                        const std::string_view token = tag.in(copied);
                        ASSERT_EQ(tag.whole, o[0] == 0 && o[1] == text.size());
                        if (tag.kind == TokenText::Chunk) {
                            ASSERT_EQ(token, chunk);
                            ASSERT_EQ(token.data(), chunk.data());
                        }
                        if (tag.kind == TokenText::Slice) {
                            ASSERT_NE(token, chunk);
                            ASSERT_TRUE(chunk.data() <= token.data() && token.end() <= chunk.end());
                        }
                        // ASCII when the raw chunk is; a stripped chunk may be ASCII all the same.
                        ASSERT_TRUE(!tag.ascii || vesk::core::unicode::is_ascii(token.data(), token.size()));
                        ASSERT_LE(last, o[0]);
                        last = o[1];
                        got.push_back(WordToken{std::string(token), o[0], o[1]});
                    }
                }
                ASSERT_EQ(got, expected) << testing::PrintToString(text) << " limit " << limit;
            }
        }
    }
}

// A stream that lowercases through the caller's copy of the text gives the
// tokens of the list, and the views of the copy stay valid to the end. Texts
// mix the alphabet with ASCII words of lengths around 8, 16, 32 and 64 bytes
// (with and without punctuation at the ends), capitalised at their first or
// last byte or anywhere, and stopwords are given in lower case.
TEST(Tokenize, LoweredCopyGivesTheListsTokens) {
    std::mt19937 rng(14);
    auto all = settings();
    all.emplace_back(WordTokenizerOptions{.lowercase = true, .stopwords = {"the", "qqqqqqqqqqqqqqqq"}});
    all.emplace_back(WordTokenizerOptions{.lowercase = true, .prefix = 16});
    auto word = [&] {
        static const size_t kLengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65};
        std::string w(kLengths[rng() % std::size(kLengths)], 'q');
        switch (rng() % 4) {
            case 0: w.front() = 'Q'; break;
            case 1: w.back() = 'Z'; break;
            case 2:
                for (char& ch : w) ch = static_cast<char>(rng() % 2 ? 'A' + rng() % 26 : 'a' + rng() % 26);
                break;
            default: break;
        }
        if (rng() % 4 == 0) w = "(" + w + ").";
        return w;
    };
    std::vector<char> lowered;
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        for (size_t k = rng() % 8; k > 0; --k)
            text += (rng() % 2 ? word() : vesk::testing::random_string(rng, kAlphabet, 6)) + (rng() % 3 ? " " : "\t");
        if (round % 3 == 0) text += "The";  // the last chunk ends the text
        for (const WordTokenizer& t : all) {
            const auto expected = tokenize_with_offsets(text, t);
            TokenStream stream(text, t, lowered);
            std::vector<std::pair<size_t, std::string_view>> kept;  // (token, its view of the copy)
            std::vector<WordToken> got;
            for (vesk::core::tokenize::TokenView v; stream.next(v);) {
                ASSERT_FALSE(v.slice && v.lowered);
                if (v.lowered) {
                    ASSERT_TRUE(t.lowercase && v.ascii);
                    ASSERT_TRUE(lowered.data() + v.start <= v.text.data() && v.text.end() <= lowered.data() + v.end);
                    kept.emplace_back(got.size(), v.text);
                }
                got.push_back(WordToken{std::string(v.text), v.start, v.end});
            }
            ASSERT_EQ(got, expected) << testing::PrintToString(text);
            for (const auto& [i, view] : kept) ASSERT_EQ(view, got[i].text) << testing::PrintToString(text);
        }
    }
}

// One WordTokenizer read by many threads at once gives every thread the same tokens.
TEST(Tokenize, SharedByThreads) {
    std::mt19937 rng(13);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += vesk::testing::random_string(rng, kAlphabet, 12) + " ";
    const WordTokenizer t({.lowercase = true, .prefix = 3, .stopwords = {"b"}});
    const auto expected = tokenize_with_offsets(text, t);
    std::vector<std::vector<WordToken>> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&] { r = tokenize_with_offsets(text, t); });
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
