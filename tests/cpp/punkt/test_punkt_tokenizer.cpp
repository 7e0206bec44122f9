// The sentence tokenizer and the segments built on it.
//
// The tokenizer reads a text word by word and makes full tokens only around
// sentence-final punctuation; the annotated token list decided by
// mark_breaks is the definition it must agree with, on random texts full of
// the cases that matter (abbreviations, ellipses, semicolons, blank lines,
// carriage returns, non-ASCII white space).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/punkt/parameters.hpp"
#include "core/punkt/segments.hpp"
#include "core/punkt/tokenizer.hpp"
#include "core/punkt/tokens.hpp"
#include "core/unicode/unicode.hpp"
#include "random_strings.hpp"

namespace {

namespace punkt = vesk::core::punkt;
namespace u = vesk::core::unicode;
using punkt::ByteSpan;
using punkt::Segment;
using punkt::Token;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// params points to the model, so a copy of the tokenizer, as at the stored-balance check, keeps
// the very same model.
punkt::SentenceTokenizer tokenizer_over(punkt::Parameters p) {
    return punkt::SentenceTokenizer(std::make_shared<const punkt::Parameters>(std::move(p)));
}

// A model that exercises every term of the decision.
punkt::Parameters rich_model() {
    punkt::Parameters p;
    p.add_abbreviation("dr", punkt::ProvidedAbbrev{"direct", 0});
    p.add_abbreviation("etc", punkt::LearnedAbbrev{5.0, 10, 0, 0.9});
    p.add_collocation("jan", "first");
    p.add_sent_starter("however");
    p.ortho_context["smith"] = punkt::kOrthoUpperInitial | punkt::kOrthoLowerInternal;
    p.token_stats["p"] = punkt::TokenStats{40, 2, 0, {{"5", 3}}};
    p.token_stats["then"] = punkt::TokenStats{0, 30, 25, {}};
    p.total_period_tokens = 100;
    p.total_tokens = 2000;
    return p;
}

// The words of a text (runs without White_Space) joined by one space.
std::string collapsed(std::string_view text) {
    std::string out;
    bool gap = false;
    // The loop steps one code point at a time, with decode_next moving j past it, so multi-byte
    // White_Space counts as a gap just like an ASCII space.
    for (size_t i = 0; i < text.size();) {
        size_t j = i;
        const char32_t c = u::decode_next(text.data(), text.size(), j);
        if (u::has_property(c, u::Prop::White_Space)) {
            gap = true;
        } else {
            // A space is written only before a word and never first, so leading and trailing white
            // space vanish and each run becomes one space: " a\n\tb " gives "a b".
            if (gap && !out.empty()) out += ' ';
            gap = false;
            out.append(text.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

// The sentence spans of decided tokens, step by step as defined.
std::vector<ByteSpan> spans_of(const std::vector<Token>& tokens, size_t text_size) {
    std::vector<ByteSpan> out;
    // The first span starts at byte 0 and takes leading white space with it. Each span ends where
    // its break token ends, and the next starts at the following token, so white space between
    // sentences belongs to neither. For "  Hello.  World", the break token ends at 8, giving
    // {0,8}, and the tail starts at 10.
    size_t start = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].sentbreak) continue;
        out.push_back({start, *tokens[i].byte_start + tokens[i].text.size()});
        // After a break on the last token, start moves to the end of the text, so no trailing span
        // is added even when white space follows.
        start = i + 1 < tokens.size() ? *tokens[i + 1].byte_start : text_size;
    }
    // Words after the last break form a final span that runs to the end of the text, trailing
    // white space included: "Hello world  " gives {0,13}.
    if (!tokens.empty() && !tokens.back().sentbreak && start < text_size) out.push_back({start, text_size});
    return out;
}

// The paragraphs of decided tokens as defined, each a list of sentences.
std::vector<std::vector<std::string>> paragraphs_of(const std::vector<Token>& tokens) {
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> paragraph;
    std::string sentence;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (!sentence.empty()) sentence += ' ';
        sentence += t.text;
        if (!t.sentbreak) continue;
        paragraph.push_back(std::move(sentence));
        sentence.clear();
        // A paragraph closes only at a sentence break, and only when the break token has line_end
        // set and a gap of at least two, or when the next token starts a paragraph.
        const bool blank_line_follows = t.gap >= 2 && t.line_end;
        if (blank_line_follows || (i + 1 < tokens.size() && tokens[i + 1].paragraph_start)) {
            out.push_back(std::move(paragraph));
            paragraph.clear();
        }
    }
    // Words after the last break still form a sentence, and the paragraph that holds them is kept.
    if (!sentence.empty()) paragraph.push_back(std::move(sentence));
    if (!paragraph.empty()) out.push_back(std::move(paragraph));
    return out;
}

std::vector<std::string> strings(const punkt::StringList& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
    return out;
}

std::vector<std::vector<std::string>> nested(const punkt::ParagraphList& paras) {
    std::vector<std::vector<std::string>> out;
    for (size_t j = 0; j < paras.size(); ++j) {
        auto& p = out.emplace_back();
        // ends[j] is one past the last sentence of paragraph j in the flat sentences list, and
        // first_sentence(j) gives its first sentence.
        for (size_t i = paras.first_sentence(j); i < paras.ends[j]; ++i) p.emplace_back(paras.sentences[i]);
    }
    return out;
}

}  // namespace

TEST(PunktTokenizer, AgreesWithTheDecidedTokenList) {
    // clang-format off
    const std::vector<std::string> words = {
        "Dr.", "Smith", "smith.", "etc.", "Then", "then", "however", "Jan.", "First", "p.", "5", "12.", "U.S.",
        "wait...", "so\xE2\x80\xA6", "...", "end;", "Hi!", "What?", "word.", "a", "The", "\xC3\x89lan.",
        "\xC3\x9F" "ig", "\xC3\xA9t\xC3\xA9.", "x.y", "(see", "it.)", "\"Quote.\"", "e.g.", "I.", "A.B.C.",
        // Final punctuation after characters whose lead bytes may start a space.
        "\xC2\xA9.", "\xE2\x80\x94!", "\xE3\x80\x82?", "\xEF\xBC\x8E;", "\xE1\x9A\x81.", "a.b;", "No;", "?", "."};
    // " " is listed three times so that a plain space is drawn most often. The other separators
    // mix CR, LF, CRLF, blank lines, tabs, VT, FF and multi-byte white space.
    const std::vector<std::string> separators = {" ", " ", " ", "  ", "\n", "\n\n", "\r\n", "\r\n\r\n", "\r",
                                                 "\t", " \n \n", "\n \n\n", "\xC2\xA0", "\xE3\x80\x80",
                                                 "\xE2\x80\xA8", "   \n", "\xC2\x85", "\xE1\x9A\x80", "\x0B",
                                                 "\x0C", "\n\n\n", " \r\n", "\n\xC2\xA0\n"};
    // clang-format on
    const punkt::SentenceTokenizer rich = tokenizer_over(rich_model());
    const punkt::SentenceTokenizer empty = tokenizer_over(punkt::empty_parameters());
    std::mt19937 rng(7);
    for (int round = 0; round < 4000; ++round) {
        // Each text gets up to 30 words, each followed by a separator, except that the last word
        // gets one only half the time. Texts therefore end both on a word and on white space.
        std::string text = vesk::testing::random_string(rng, separators, 2);
        const size_t n = rng() % 30;
        for (size_t i = 0; i < n; ++i) {
            text += words[rng() % words.size()];
            if (i + 1 < n || rng() % 2) text += separators[rng() % separators.size()];
        }
        for (const punkt::SentenceTokenizer* tk : {&rich, &empty})
            for (double balance : {0.0, 0.3, 0.5, 1.0, kNaN}) {
                SCOPED_TRACE(testing::Message() << "text: [" << text << "] balance " << balance);
                // This is the reference: the full annotated token list with breaks decided by
                // mark_breaks. Every function below must match it.
                std::vector<Token> tokens = punkt::annotate_tokens(text);
                punkt::mark_breaks(*tk->params, tokens, balance);

                const punkt::StringList sentences = punkt::tokenize_with_balance(*tk, text, balance);
                ASSERT_EQ(sentences, punkt::sentences(tokens));

                const std::vector<ByteSpan> spans = punkt::sentence_spans(*tk, text, balance);
                ASSERT_EQ(spans, spans_of(tokens, text.size()));
                ASSERT_EQ(spans.size(), sentences.size());
                // Each span's text, with its white space collapsed, equals its sentence string, so
                // a sentence is its words joined by single spaces.
                for (size_t i = 0; i < spans.size(); ++i)
                    ASSERT_EQ(collapsed(std::string_view(text).substr(spans[i].start, spans[i].end - spans[i].start)),
                              sentences[i]);

                ASSERT_EQ(nested(punkt::paragraphs(*tk, text, balance)), paragraphs_of(tokens));
                std::vector<std::string> flat;
                for (const auto& p : paragraphs_of(tokens)) {
                    std::string joined;
                    // paragraphs_flat gives one string per paragraph, made of its sentences joined
                    // by one space.
                    for (const auto& s : p) joined += (joined.empty() ? "" : " ") + s;
                    flat.push_back(joined);
                }
                ASSERT_EQ(strings(punkt::paragraphs_flat(*tk, text, balance)), flat);

                // count_sentences and tokenize take no balance argument, so they are given a copy
                // that stores the balance.
                punkt::SentenceTokenizer stored = *tk;
                stored.balance = balance;
                ASSERT_EQ(punkt::count_sentences(stored, text), sentences.size());
                ASSERT_EQ(punkt::tokenize(stored, text), sentences);
            }
    }
}

TEST(PunktTokenizer, SpansAndSentencesOfSmallTexts) {
    const punkt::SentenceTokenizer t = tokenizer_over(punkt::empty_parameters());
    // tokenize and count_sentences use the default balance of 0.5, the same value the spans are
    // given. With the empty model, "first;" breaks only at a line end, "Wait... Then" does not
    // break, and a lone CR inside a sentence becomes a space like LF.
    struct Case {
        const char* text;
        std::vector<ByteSpan> spans;
        std::vector<std::string> sentences;
    } cases[] = {
        {"Hello world. How are you?", {{0, 12}, {13, 25}}, {"Hello world.", "How are you?"}},
        {"  Hello.  World", {{0, 8}, {10, 15}}, {"Hello.", "World"}},
        {"Hello. ", {{0, 6}}, {"Hello."}},
        {"Hello world  ", {{0, 13}}, {"Hello world"}},
        {"One.\nTwo", {{0, 4}, {5, 8}}, {"One.", "Two"}},
        {"A\nB.", {{0, 4}}, {"A B."}},
        {"", {}, {}},
        {" \n\t\r\n ", {}, {}},
        {"first;\nsecond", {{0, 6}, {7, 13}}, {"first;", "second"}},
        {"first; second", {{0, 13}}, {"first; second"}},
        {"Wait... Then", {{0, 12}}, {"Wait... Then"}},
        {"A lone\rCR. Next", {{0, 10}, {11, 15}}, {"A lone CR.", "Next"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(punkt::sentence_spans(t, c.text, 0.5), c.spans);
        EXPECT_EQ(strings(punkt::tokenize(t, c.text)), c.sentences);
        EXPECT_EQ(punkt::count_sentences(t, c.text), c.sentences.size());
    }
}

TEST(PunktTokenizer, NewAndEmbeddedTokenizers) {
    const punkt::SentenceTokenizer fresh = tokenizer_over(punkt::empty_parameters());
    EXPECT_EQ(fresh.balance, 0.5);
    // default_embedded returns the built-in model, and a second call yields the same params
    // pointer.
    const punkt::SentenceTokenizer embedded = punkt::SentenceTokenizer::default_embedded();
    EXPECT_EQ(embedded.balance, 0.5);
    EXPECT_TRUE(embedded.params->is_abbreviation("dr"));
    EXPECT_EQ(embedded.params, punkt::SentenceTokenizer::default_embedded().params)
        << "decoded once, shared (immutable)";
    EXPECT_EQ(strings(punkt::tokenize(embedded, "He met Dr. Smith today.")),
              (std::vector<std::string>{"He met Dr. Smith today."}));
    // The empty model does not know "dr", so it breaks after "Dr.".
    EXPECT_EQ(strings(punkt::tokenize(fresh, "He met Dr. Smith today.")),
              (std::vector<std::string>{"He met Dr.", "Smith today."}));

    struct Clamp {
        double in, out;
    } clamps[] = {{-1.0, 0.0}, {2.0, 1.0}, {0.25, 0.25}, {1.0, 1.0}, {-std::numeric_limits<double>::infinity(), 0.0}};
    // Balances are clamped into [0, 1]. NaN passes through as NaN, and -0.0 keeps its sign because
    // it does not compare below 0.
    for (const auto& c : clamps) EXPECT_EQ(punkt::clamp_balance(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(punkt::clamp_balance(kNaN)));
    EXPECT_TRUE(std::signbit(punkt::clamp_balance(-0.0))) << "-0 is not below 0";
}

// ------------------------------------------------------------------ segments

namespace {

// Checks that every segment carries the expected confidence, then returns the bare (start, end)
// pairs.
std::vector<std::pair<size_t, size_t>> bounds(const std::vector<Segment>& segments, double confidence) {
    std::vector<std::pair<size_t, size_t>> out;
    for (const Segment& s : segments) {
        EXPECT_EQ(s.confidence, confidence);
        out.emplace_back(s.start, s.end);
    }
    return out;
}

using Bounds = std::vector<std::pair<size_t, size_t>>;

}  // namespace

TEST(PunktSegments, Lines) {
    // Line segments carry confidence 1.0 and leave out their terminator. LF, CRLF and a lone CR
    // each end a line. A terminator at the very end adds no empty last line, while one between
    // others gives an empty span such as {2,2}.
    const std::pair<const char*, Bounds> cases[] = {
        {"", {}},
        {"a\nb", {{0, 1}, {2, 3}}},
        {"a\n", {{0, 1}}},
        {"\n", {{0, 0}}},
        {"a\r\nb", {{0, 1}, {3, 4}}},
        {"a\rb", {{0, 1}, {2, 3}}},
        {"a\n\nb", {{0, 1}, {2, 2}, {3, 4}}},
        {"a\r\r\nb\r", {{0, 1}, {2, 2}, {4, 5}}},
        {"\xC3\xA9\x0B\x0C\xE2\x80\xA8x\n", {{0, 8}}},  // VT, FF and U+2028 end no line here
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(bounds(punkt::segment_lines(text), 1.0), expected) << text;
}

TEST(PunktSegments, SimpleParagraphs) {
    // These paragraph segments have confidence 0.9. Lines holding only white space separate
    // paragraphs and belong to none, and a single line break does not split. A paragraph starts at
    // the start of its first line, leading spaces kept, and ends after its last non-white-space
    // character, so "  a\n \n b \n" gives {0,3} and {6,8}.
    const std::pair<const char*, Bounds> cases[] = {
        {"", {}},
        {"a\n\nb", {{0, 1}, {3, 4}}},
        {"  a\n \n b \n", {{0, 3}, {6, 8}}},
        {"\n \n\t\n", {}},
        {"a\nb", {{0, 3}}},
        {"\n\na\r\n\r\n\r\nb\xC2\xA0\n\n", {{2, 3}, {9, 10}}},
        {"a\r\rb", {{0, 1}, {3, 4}}},  // a lone CR ends a line, so CR CR holds a blank line
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(bounds(punkt::segment_paragraphs_simple(text), 0.9), expected) << text;
}

TEST(PunktSegments, SentenceAwareParagraphs) {
    const punkt::SentenceTokenizer t = tokenizer_over(punkt::empty_parameters());
    // Unlike the simple split, a blank line separates paragraphs only where a sentence ends before
    // it. "no break here\n\nstill the same" stays one paragraph, and "One.\r\rTwo." is one
    // paragraph here although CR CR splits simple paragraphs. Bounds run from the first sentence's
    // start to the last sentence's end.
    const std::pair<const char*, Bounds> cases[] = {
        {"", {}},
        {"   \n\n ", {}},
        {"One. Two.\n\nThree.", {{0, 9}, {11, 17}}},
        {"One.\n \nTwo.", {{0, 4}, {7, 11}}},
        {"One.\r\n\r\nTwo.", {{0, 4}, {8, 12}}},
        {"One.\nTwo.", {{0, 9}}},
        {"One.\r\rTwo.", {{0, 10}}},
        {"One.   Two.", {{0, 11}}},
        {"  One.\n\nTwo.  \n", {{0, 6}, {8, 12}}},  // leading whitespace kept, the last sentence's end
        {"no break here\n\nstill the same", {{0, 29}}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(bounds(punkt::segment_paragraphs(text, t), 0.9), expected) << text;
}

TEST(PunktSegments, SentencesUseTheStoredBalance) {
    punkt::SentenceTokenizer t = tokenizer_over(punkt::empty_parameters());
    const char* text = "see p. 5 here";  // "p." before a digit: every term 0, a break below the top balance
    // With the default balance of 0.5 the text breaks after "p.". Raising the stored balance to
    // 1.0 removes that break for segment_sentences and segment_paragraphs alike.
    EXPECT_EQ(bounds(punkt::segment_sentences(text, t), 0.9), (Bounds{{0, 6}, {7, 13}}));
    t.balance = 1.0;
    EXPECT_EQ(bounds(punkt::segment_sentences(text, t), 0.9), (Bounds{{0, 13}}));
    EXPECT_EQ(bounds(punkt::segment_paragraphs(text, t), 0.9), (Bounds{{0, 13}}));
}

TEST(PunktSegments, ByGranularity) {
    const char* text = "He met Dr. Smith.\nThen left.\n\nNew part.";
    const punkt::SentenceTokenizer empty = tokenizer_over(punkt::empty_parameters());
    using punkt::Granularity;
    // Line segmentation gives the same result with or without a tokenizer, and simple paragraphs
    // are asked for with none.
    EXPECT_EQ(punkt::segment_by_granularity(text, Granularity::Line, nullptr), punkt::segment_lines(text));
    EXPECT_EQ(punkt::segment_by_granularity(text, Granularity::Line, &empty), punkt::segment_lines(text));
    EXPECT_EQ(punkt::segment_by_granularity(text, Granularity::ParagraphSimple, nullptr),
              punkt::segment_paragraphs_simple(text));
    EXPECT_EQ(punkt::segment_by_granularity(text, Granularity::Sentence, &empty),
              punkt::segment_sentences(text, empty));
    EXPECT_EQ(punkt::segment_by_granularity(text, Granularity::Paragraph, &empty),
              punkt::segment_paragraphs(text, empty));
    // Without a tokenizer the embedded model knows "dr"; the empty model does not.
    EXPECT_EQ(bounds(punkt::segment_by_granularity(text, Granularity::Sentence, nullptr), 0.9),
              (Bounds{{0, 17}, {18, 28}, {30, 39}}));
    EXPECT_EQ(bounds(punkt::segment_by_granularity(text, Granularity::Sentence, &empty), 0.9),
              (Bounds{{0, 10}, {11, 17}, {18, 28}, {30, 39}}));
    EXPECT_EQ(bounds(punkt::segment_by_granularity(text, Granularity::Paragraph, nullptr), 0.9),
              (Bounds{{0, 28}, {30, 39}}));
    // Empty text gives no segments, even through the embedded fallback.
    EXPECT_TRUE(punkt::segment_by_granularity("", Granularity::Sentence, nullptr).empty());
}
