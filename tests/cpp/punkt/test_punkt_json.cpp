// The model's JSON text: the float layout of the writer, values the reader
// refuses, and reading damaged text (run under the sanitizers too).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "core/base/errors.hpp"
#include "core/punkt/detail/json.hpp"
#include "core/punkt/model_files.hpp"
#include "core/punkt/parameters.hpp"

namespace {

namespace punkt = vesk::core::punkt;
using vesk::core::Error;

// The number is appended to an empty string, so the result is exactly the layout of one value.
std::string number(double v) {
    std::string s;
    punkt::json::append_number(s, v);
    return s;
}

TEST(PunktJson, FloatLayout) {
    const double inf = std::numeric_limits<double>::infinity();
    // Integral values keep ".0". Magnitudes from 1e-5 up to below 1e16 are written positionally,
    // and the rest use an exponent with no plus sign or zero padding. The digits are the shortest
    // that read back to the same double, and NaN and both infinities become null.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {10.0, "10.0"},
        {-0.7, "-0.7"},
        {0.388, "0.388"},
        {1e-5, "0.00001"},
        {-1e-5, "-0.00001"},
        {9.999999999999999e-6, "9.999999999999999e-6"},
        {1e-6, "1e-6"},
        {2.5e-7, "2.5e-7"},
        {-2.5e-7, "-2.5e-7"},
        {5e-324, "5e-324"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {2.5e16, "2.5e16"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {123456.789, "123456.789"},
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(number(value), text) << value;
}

punkt::Parameters sample_model() {
    punkt::Parameters p;
    // A quote and a newline in this string make the round trip go through escaping.
    p.add_abbreviation("dr", punkt::ProvidedAbbrev{"list \"a\"\n", 3});
    p.add_abbreviation("etc", punkt::LearnedAbbrev{1.5, 7, 2, 0.25});
    p.add_collocation("new", "york");
    p.add_sent_starter("the");
    p.ortho_context["the"] = 2 | 16;
    p.token_stats["etc"] = punkt::TokenStats{7, 2, 1, {{"and", 3}}};
    p.total_period_tokens = 10;
    p.total_tokens = 100;
    return p;
}

TEST(PunktJson, WrittenModelsReadBackEqual) {
    const punkt::Parameters p = sample_model();
    const punkt::Parameters q = punkt::from_json(punkt::to_json(p));
    EXPECT_EQ(q.abbrev_types, p.abbrev_types);
    EXPECT_EQ(q.collocations, p.collocations);
    EXPECT_EQ(q.sent_starters, p.sent_starters);
    EXPECT_EQ(q.ortho_context, p.ortho_context);
    EXPECT_EQ(q.token_stats, p.token_stats);
    EXPECT_EQ(q.total_period_tokens, p.total_period_tokens);
    EXPECT_EQ(q.total_tokens, p.total_tokens);
    // decision_weights is never set here, so its default value must also survive the round trip.
    EXPECT_EQ(q.decision_weights, p.decision_weights);
    // Every read ends with the lookup copies built.
    EXPECT_TRUE(q.abbrev_lookup && q.collocation_lookup && q.starter_lookup);
}

TEST(PunktJson, NonFiniteValuesAreWrittenAsNullWhichDoesNotReadBack) {
    punkt::Parameters p;
    p.add_abbreviation("etc", punkt::LearnedAbbrev{std::nan(""), 1, 0, 1.0});
    const std::string text = punkt::to_json(p);
    // NaN is written as null like any non-finite value, and the reader then refuses it where a
    // float is required.
    EXPECT_NE(text.find("\"score\":null"), std::string::npos);
    try {
        punkt::from_json(text);
        FAIL() << "read a null score";
    } catch (const Error& e) {
        // Only the text before the position suffix is compared, so the check does not depend on
        // where in the text the score lands.
        EXPECT_EQ(e.text().substr(0, e.text().find(" at line ")), "invalid type: null, expected f64");
    }
}

// Reading damaged text ends with a model or one positioned error, whatever
// the damage; under the sanitizers this also shows that no read leaves the text.
TEST(PunktJson, DamagedTextGivesAModelOrAnError) {
    const std::string text = punkt::to_json(sample_model());
    // A read may succeed, but when it throws, the error text must name a line.
    auto read = [](const std::string& t) {
        try {
            punkt::from_json(t);
        } catch (const Error& e) {
            EXPECT_NE(e.text().find(" at line "), std::string::npos) << e.text();
        }
    };
    // Every proper prefix is read, from empty to one byte short, so every truncation point is
    // tried.
    for (size_t n = 0; n < text.size(); ++n) read(text.substr(0, n));
    // The fixed seed makes the 20000 damaged texts the same on every run.
    std::mt19937 rng(12);
    // clang-format off
    const std::string pieces[] = {"\"", "\\", "{", "}", "[", "]", ",", ":", "-", "1", "e", ".", "null", "\\u",
                                  "\\ud800", "\xC3\xA9", " ", "\n", std::string(1, '\0')};
    // clang-format on
    for (int round = 0; round < 20000; ++round) {
        std::string t = text;
        // Each round makes three random edits: erase one byte, insert a piece, or replace one byte
        // with a piece. The pieces include JSON syntax, escapes, a lone surrogate escape, a
        // two-byte UTF-8 sequence and a NUL byte.
        for (int k = 0; k < 3; ++k) {
            const size_t at = rng() % t.size();
            const std::string& piece = pieces[rng() % std::size(pieces)];
            switch (rng() % 3) {
                case 0: t.erase(at, 1); break;
                case 1: t.insert(at, piece); break;
                default: t.replace(at, 1, piece);
            }
        }
        read(t);
    }
}

}  // namespace
