/*
 * Checks the Unicode property library against hand-picked code points: general category, binary
 * properties, line-break classes, scripts and script extensions, simple and full case mappings,
 * and simple case orbits. It also checks property names that resolve to range sets. Two tests go
 * through every code point up to kMaxCodePoint. One checks that orbits agree with simple folding,
 * and the other checks that each range set holds exactly the code points its per-code-point lookup
 * accepts. The helpers in the anonymous namespace turn a Mapped result into a u32string and query
 * or count a RangeSet by a linear scan, so the tests need no ordering of the ranges.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/unicode/unicode.hpp"

namespace u = vesk::core::unicode;
using u::GC;
using u::LineBreak;
using u::Prop;

namespace {

// Copies m.len code points starting at m.cp, so mapping results compare directly with the expected
// u32string literals below; a length of zero gives an empty string.
std::u32string mapped(u::Mapped m) { return std::u32string(m.cp, m.cp + m.len); }

// Both bounds are inclusive, and every range is checked, so this answer does not depend on the
// ranges being sorted; the sort order is checked on its own in PropertyNameResolution.
bool contains(const u::RangeSet& rs, char32_t cp) {
    for (const auto& r : rs)
        if (cp >= r.lo && cp <= r.hi) return true;
    return false;
}

// Counts code points rather than ranges, with inclusive bounds: a range {0x41, 0x5A} adds 0x5A -
// 0x41 + 1 = 26.
size_t size_of(const u::RangeSet& rs) {
    size_t n = 0;
    for (const auto& r : rs) n += r.hi - r.lo + 1;
    return n;
}

}  // namespace

// Pins the data version; the cases marked as new in 15.0 below depend on it.
TEST(Unicode, Version) { EXPECT_EQ(u::ucd_version(), "15.0.0"); }

// The cases cover one code point per category, including surrogates (Cs), private use (Co) and
// unassigned or noncharacter points (Cn); 0x110000, past the code space, must read as Cn rather
// than fail.
TEST(Unicode, GeneralCategories) {
    struct Case {
        char32_t cp;
        GC gc;
    } cases[] = {
        // clang-format off
        {U'A', GC::Lu},      {U'z', GC::Ll},      {0x01C5, GC::Lt},  {0x02B0, GC::Lm},  {0x4E2D, GC::Lo},
        {0x0301, GC::Mn},    {0x0903, GC::Mc},    {0x20DD, GC::Me},  {U'7', GC::Nd},    {0x0663, GC::Nd},
        {0x2160, GC::Nl},    {0x00BD, GC::No},    {U'_', GC::Pc},    {U'-', GC::Pd},    {U'(', GC::Ps},
        {U')', GC::Pe},      {0x00AB, GC::Pi},    {0x00BB, GC::Pf},  {U'!', GC::Po},    {U'+', GC::Sm},
        {U'$', GC::Sc},      {0x20AC, GC::Sc},    {U'^', GC::Sk},    {0x00A9, GC::So},  {U' ', GC::Zs},
        {0x00A0, GC::Zs},    {0x2028, GC::Zl},    {0x2029, GC::Zp},  {0x0000, GC::Cc},  {0x0085, GC::Cc},
        {0x200B, GC::Cf},    {0xFEFF, GC::Cf},    {0xD800, GC::Cs},  {0xDFFF, GC::Cs},  {0xE000, GC::Co},
        {0x10FFFD, GC::Co},  {0x0378, GC::Cn},    {0xFFFF, GC::Cn},  {0x10FFFF, GC::Cn},
        // clang-format on
        // inside the ranges that UnicodeData.txt gives by first and last entry
        // clang-format off
        {0x9FFF, GC::Lo},    {0xAC00, GC::Lo},    {0xD7A3, GC::Lo},  {0xD7A4, GC::Cn},  {0x20000, GC::Lo},
        {0x2A6DF, GC::Lo},   {0x2A6E0, GC::Cn},   {0x31350, GC::Lo},  // CJK extension H, new in 15.0
        {0x1F600, GC::So},   {0xE0001, GC::Cf},   {0x110000, GC::Cn},  // beyond the code space
        // clang-format on
    };
    // std::hex makes a failing case print its code point in hexadecimal, matching how the cases
    // are written.
    for (const auto& c : cases) EXPECT_EQ(u::general_category(c.cp), c.gc) << std::hex << uint32_t(c.cp);
}

// Several cases pair a property with a code point that looks like it should have it but does not,
// such as U+200B for White_Space and U+01C5 (titlecase) for Uppercase and Lowercase while it is
// still Cased.
TEST(Unicode, BinaryProperties) {
    struct Case {
        char32_t cp;
        Prop prop;
        bool has;
    } cases[] = {
        // clang-format off
        {U' ', Prop::White_Space, true},         {0x0085, Prop::White_Space, true},
        {0x000B, Prop::White_Space, true},       {0x200B, Prop::White_Space, false},
        {0x180E, Prop::White_Space, false},      {0x3000, Prop::White_Space, true},
        {U'a', Prop::Alphabetic, true},          {0x0345, Prop::Alphabetic, true},  // a mark, Other_Alphabetic
        {0x2160, Prop::Alphabetic, true},        {U'1', Prop::Alphabetic, false},
        {0x24B6, Prop::Uppercase, true},         {0x24D0, Prop::Lowercase, true},
        {0x01C5, Prop::Uppercase, false},        {0x01C5, Prop::Lowercase, false},
        {0x01C5, Prop::Cased, true},             {0x2170, Prop::Lowercase, true},
        {0x00AA, Prop::Lowercase, true},         {0x4E2D, Prop::Cased, false},
        {U'\'', Prop::Case_Ignorable, true},     {0x0301, Prop::Case_Ignorable, true},
        {U'.', Prop::Case_Ignorable, true},      {U',', Prop::Case_Ignorable, false},
        {0x0301, Prop::Grapheme_Extend, true},   {0x200C, Prop::Grapheme_Extend, true},
        {0xFF9E, Prop::Grapheme_Extend, true},   {U'a', Prop::Grapheme_Extend, false},
        {0x200D, Prop::Join_Control, true},      {0x200C, Prop::Join_Control, true},
        {0x2010, Prop::Dash, true},              {0x2212, Prop::Dash, true},
        {U'F', Prop::ASCII_Hex_Digit, true},     {0xFF21, Prop::Hex_Digit, true},
        {0xFF21, Prop::ASCII_Hex_Digit, false},  {0xFDD0, Prop::Noncharacter_Code_Point, true},
        {0x10FFFF, Prop::Noncharacter_Code_Point, true}, {0x1F1E6, Prop::Regional_Indicator, true},
        {0x094D, Prop::Grapheme_Link, true},     {U'x', Prop::Soft_Dotted, false},
        {U'i', Prop::Soft_Dotted, true},         {U'_', Prop::XID_Continue, true},
        {U'_', Prop::XID_Start, false},          {0x110000, Prop::Alphabetic, false},
        // clang-format on
    };
    // std::dec is needed before the property number because the hex flag set for the code point
    // stays on the stream.
    for (const auto& c : cases)
        EXPECT_EQ(u::has_property(c.cp, c.prop), c.has)
            << std::hex << uint32_t(c.cp) << " prop " << std::dec << int(c.prop);
}

TEST(Unicode, LineBreakClasses) {
    struct Case {
        char32_t cp;
        LineBreak lb;
    } cases[] = {
        // clang-format off
        {U'a', LineBreak::AL},    {U' ', LineBreak::SP},    {U'\n', LineBreak::LF},   {U'\r', LineBreak::CR},
        {0x000B, LineBreak::BK},  {U'0', LineBreak::NU},    {U'(', LineBreak::OP},    {U'-', LineBreak::HY},
        {0x4E00, LineBreak::ID},  {0x3041, LineBreak::CJ},  {0x30A1, LineBreak::CJ},  {0x3042, LineBreak::ID},
        {0x0E01, LineBreak::SA},  {0x1780, LineBreak::SA},  {0x1000, LineBreak::SA},  {0xAC00, LineBreak::H2},
        {0xAC01, LineBreak::H3},  {0x200D, LineBreak::ZWJ}, {0x200B, LineBreak::ZW},  {0x05D0, LineBreak::HL},
        // clang-format on
        {0x1F600, LineBreak::ID},
        {0xE000, LineBreak::XX},
        {0x0378, LineBreak::XX},
        // unassigned code points in the ideographic ranges default to ID, in the
        // currency block to PR
        // clang-format off
        {0x2FFFD, LineBreak::ID}, {0x3FFFD, LineBreak::ID}, {0x1FFFD, LineBreak::ID}, {0x20CF, LineBreak::PR},
        {0x1F3FB, LineBreak::EM}, {0x261D, LineBreak::EB},  {0x1F1E6, LineBreak::RI},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(u::line_break(c.cp), c.lb) << std::hex << uint32_t(c.cp);
}

// Script names are looked up by long name or four-letter code, without regard to case, and with a
// space matching an underscore, as the Old_Italic pair shows; an unknown name gives an empty
// result.
TEST(Unicode, ScriptsAndExtensions) {
    auto greek = u::script_from_name("Greek");
    auto latin = u::script_from_name("latn");
    auto common = u::script_from_name("Common");
    auto inherited = u::script_from_name("Zinh");
    auto unknown = u::script_from_name("Unknown");
    auto devanagari = u::script_from_name("Deva");
    ASSERT_TRUE(greek && latin && common && inherited && unknown && devanagari);
    // Unknown must be script number 0; RangeSetsMatchLookups tests membership in "Unknown" as
    // script(c) == 0.
    EXPECT_EQ(*unknown, 0);
    EXPECT_EQ(u::script_from_name("GREEK"), greek);
    EXPECT_EQ(u::script_from_name("Grek"), greek);
    EXPECT_EQ(u::script_from_name("Old_Italic"), u::script_from_name("old italic"));
    EXPECT_FALSE(u::script_from_name("Klingon"));

    EXPECT_EQ(u::script(0x03B1), *greek);
    EXPECT_EQ(u::script(U'a'), *latin);
    EXPECT_EQ(u::script(U'1'), *common);
    EXPECT_EQ(u::script(0x0301), *inherited);
    EXPECT_EQ(u::script(0x0378), *unknown);
    // A value past the code space gets Unknown rather than failing.
    EXPECT_EQ(u::script(0x110000), *unknown);

    // U+0342 (combining perispomeni) is Inherited with the extension {Greek};
    // U+0964 (danda) is Common, used by many Indic scripts.
    EXPECT_TRUE(u::has_script_extension(0x0342, *greek));
    // Having an extension list replaces the plain script value: U+0342 has Inherited as its
    // script, yet has_script_extension reports only Greek.
    EXPECT_FALSE(u::has_script_extension(0x0342, *inherited));
    EXPECT_TRUE(u::has_script_extension(0x0964, *devanagari));
    EXPECT_FALSE(u::has_script_extension(0x0964, *common));
    // A code point with no listed extensions falls back to its own script, so 'a' matches Latin
    // and nothing else.
    EXPECT_TRUE(u::has_script_extension(U'a', *latin));
    EXPECT_FALSE(u::has_script_extension(U'a', *greek));
}

// simple_fold maps one code point to one and returns the input when no single-code-point folding
// exists (U+00DF, U+0130). full_fold may give several code points, up to three in these cases.
TEST(Unicode, SimpleAndFullFolding) {
    struct Case {
        char32_t cp;
        char32_t simple;
        std::u32string full;
    } cases[] = {
        {U'A', U'a', U"a"},
        {U'a', U'a', U"a"},
        {U'1', U'1', U"1"},
        {0x00DF, 0x00DF, U"ss"},             // sharp s: no simple folding
        {0x1E9E, 0x00DF, U"ss"},             // capital sharp s
        {0x0130, 0x0130, {0x0069, 0x0307}},  // capital I with dot: full only, no Turkic mapping
        {0x0049, 0x0069, U"i"},              // ASCII I folds to i, not to dotless i
        {0x03A3, 0x03C3, {0x03C3}},          // sigma
        {0x03C2, 0x03C3, {0x03C3}},          // final sigma
        {0x00B5, 0x03BC, {0x03BC}},          // micro sign
        {0x212A, U'k', U"k"},                // Kelvin sign
        {0x2126, 0x03C9, {0x03C9}},          // ohm sign
        {0x13F8, 0x13F0, {0x13F0}},          // Cherokee small letters fold to capitals
        {0xAB70, 0x13A0, {0x13A0}},
        {0x13A0, 0x13A0, {0x13A0}},
        {0x0390, 0x0390, {0x03B9, 0x0308, 0x0301}},  // three code points
        {0xFB03, 0xFB03, U"ffi"},
        {0x1F88, 0x1F80, {0x1F00, 0x03B9}},  // simple and full differ
        {0x023A, 0x2C65, {0x2C65}},          // two UTF-8 bytes fold to three
        {0x10400, 0x10428, {0x10428}},       // Deseret, beyond the BMP
        {0x1E921, 0x1E943, {0x1E943}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u::simple_fold(c.cp), c.simple) << std::hex << uint32_t(c.cp);
        EXPECT_EQ(mapped(u::full_fold(c.cp)), c.full) << std::hex << uint32_t(c.cp);
    }
}

// These mappings are per code point with no context, so capital sigma always lowers to U+03C3 and
// never to final sigma here.
TEST(Unicode, FullLowerAndUpper) {
    struct Case {
        char32_t cp;
        std::u32string lower, upper;
    } cases[] = {
        {U'A', U"a", U"A"},
        {U'a', U"a", U"A"},
        {0x00DF, {0x00DF}, U"SS"},
        {0x0130, {0x0069, 0x0307}, {0x0130}},  // unconditional: not the Turkic dotted mapping
        {0x0049, U"i", U"I"},
        {0x03A3, {0x03C3}, {0x03A3}},  // no context at the character level
        {0x01C5, {0x01C6}, {0x01C4}},
        {0xFB00, {0xFB00}, U"FF"},
        {0x0149, {0x0149}, {0x02BC, 0x004E}},
        {0x1F80, {0x1F80}, {0x1F08, 0x0399}},
        {0x13A0, {0xAB70}, {0x13A0}},  // Cherokee capitals lower to the small letters
        {0x212A, U"k", {0x212A}},
        {0x4E2D, {0x4E2D}, {0x4E2D}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mapped(u::full_lower(c.cp)), c.lower) << std::hex << uint32_t(c.cp);
        EXPECT_EQ(mapped(u::full_upper(c.cp)), c.upper) << std::hex << uint32_t(c.cp);
    }
}

TEST(Unicode, SimpleCaseOrbits) {
    struct Case {
        char32_t cp;
        std::u32string orbit;
    } cases[] = {
        {U'a', U"Aa"},
        {U'A', U"Aa"},
        {U'1', U"1"},
        {U'k', {U'K', U'k', 0x212A}},
        {0x212A, {U'K', U'k', 0x212A}},
        {U's', {U'S', U's', 0x017F}},
        {0x03C3, {0x03A3, 0x03C2, 0x03C3}},
        {0x03B8, {0x0398, 0x03B8, 0x03D1, 0x03F4}},
        {0x0345, {0x0345, 0x0399, 0x03B9, 0x1FBE}},
        {0x00DF, {0x00DF, 0x1E9E}},  // simple folding joins them; "ss" is full folding only
        {0x0130, {0x0130}},          // no simple folding at all
        {0x01C5, {0x01C4, 0x01C5, 0x01C6}},
        {0x13A0, {0x13A0, 0xAB70}},
        {0x10400, {0x10400, 0x10428}},
    };
    for (const auto& c : cases) {
        // Four slots are enough for the largest orbits checked here, those of theta and U+0345.
        // The return value is the count written, and the members come back in ascending order with
        // the queried code point among them.
        char32_t out[4];
        int n = u::simple_case_orbit(c.cp, out);
        EXPECT_EQ(std::u32string(out, out + n), c.orbit) << std::hex << uint32_t(c.cp);
    }
}

// Every orbit is closed and consistent with simple_fold: all members fold to
// one code point, and that code point's orbit is the same set.
TEST(Unicode, OrbitsAgreeWithSimpleFolding) {
    // Goes through every code point up to kMaxCodePoint, so each orbit is checked from each of its
    // members.
    for (char32_t cp = 0; cp <= u::kMaxCodePoint; ++cp) {
        char32_t out[4];
        int n = u::simple_case_orbit(cp, out);
        // Even a code point with no case partners must report an orbit of one, itself.
        ASSERT_GE(n, 1);
        bool self = false;
        for (int i = 0; i < n; ++i) {
            self |= out[i] == cp;
            ASSERT_EQ(u::simple_fold(out[i]), u::simple_fold(cp)) << std::hex << uint32_t(cp);
            if (i) {
                // Strictly ascending order also rules out duplicate members.
                ASSERT_LT(out[i - 1], out[i]);
            }
        }
        ASSERT_TRUE(self) << std::hex << uint32_t(cp);
        // A code point that folds to another one must share its orbit with that target, so the
        // orbit has at least two members.
        if (u::simple_fold(cp) != cp) {
            ASSERT_GE(n, 2) << std::hex << uint32_t(cp);
        }
    }
}

// Each case gives a name form, one code point it must contain and one it must not. The forms
// include short and long category names, loose matching of case, spaces and hyphens, an "is"
// prefix, script names and codes with or without Script=/sc=/scx=, binary property aliases, and
// POSIX-style names such as punct and cntrl.
TEST(Unicode, PropertyNameResolution) {
    struct Case {
        std::string name;
        char32_t in, out;
    } cases[] = {
        {"L", U'a', U'1'},
        {"Letter", 0x4E2D, U'1'},
        {"letter", 0x01C5, 0x0301},
        {"Lu", U'A', U'a'},
        {"Uppercase_Letter", U'A', U'a'},
        {"uppercase letter", U'A', U'a'},
        {"UPPERCASE-LETTER", U'A', U'a'},
        {"LC", 0x01C5, 0x02B0},
        {"Cased_Letter", U'a', 0x02B0},
        {"Lt", 0x01C5, U'A'},
        {"M", 0x0301, U'a'},
        {"Combining_Mark", 0x0903, U'a'},
        {"N", 0x2160, U'a'},
        {"Nd", 0x0663, 0x2160},
        {"digit", U'7', 0x00BD},
        {"P", U'!', U'+'},
        {"punct", U'_', U'$'},
        {"S", U'+', U'!'},
        {"Z", 0x2028, U'\t'},
        {"C", 0x0378, U'a'},
        {"Cn", 0x0378, 0xE000},
        {"Co", 0xE000, 0x0378},
        {"cntrl", U'\t', U' '},
        {"Greek", 0x03B1, U'a'},
        {"greek", 0x03B1, U'a'},
        {"Grek", 0x03B1, U'a'},
        {"isGreek", 0x03B1, U'a'},
        {"Script=Greek", 0x03B1, 0x0342},
        {"sc=grek", 0x03B1, U'a'},
        {"scx=Greek", 0x0342, U'a'},
        {"Script_Extensions = Greek", 0x0342, U'a'},
        {"gc=Lu", U'A', U'a'},
        {"General_Category=L", U'a', U'1'},
        {"gc=isLu", U'A', U'a'},
        {"Latin", U'a', 0x03B1},
        {"Han", 0x4E2D, U'a'},
        {"Common", U'1', U'a'},
        {"Inherited", 0x0301, U'a'},
        {"Zinh", 0x0301, U'a'},
        {"Alphabetic", 0x0345, U'1'},
        {"alpha", U'a', U'1'},
        {"White_Space", 0x0085, 0x200B},
        {"wspace", U'\v', U'a'},
        {"space", 0x3000, U'a'},
        {"isWhiteSpace", U' ', U'a'},
        {"Join_Control", 0x200D, U'a'},
        {"Lowercase", 0x24D0, U'A'},
        {"Lower", U'a', U'A'},
        {"Grapheme_Extend", 0x0301, U'a'},
        {"Gr_Ext", 0x0301, U'a'},
        {"Any", 0x10FFFF, 0x110000},
        {"Assigned", U'a', 0x0378},
        {"ASCII", 0x7F, 0x80},
    };
    for (const auto& c : cases) {
        auto rs = u::resolve_property(c.name);
        ASSERT_TRUE(rs) << c.name;
        EXPECT_TRUE(contains(*rs, c.in)) << c.name;
        EXPECT_FALSE(contains(*rs, c.out)) << c.name;
        // Sorted, disjoint and non-adjacent.
        for (size_t i = 0; i < rs->size(); ++i) {
            EXPECT_LE((*rs)[i].lo, (*rs)[i].hi) << c.name;
            if (i) {
                // A gap of at least one code point between ranges means touching ranges must be
                // merged: {0x41,0x5A} followed by {0x5B,0x60} would fail here.
                EXPECT_GT((*rs)[i].lo, (*rs)[i - 1].hi + 1) << c.name;
            }
        }
    }
    // Rejected forms: empty or unknown names, a value paired with the wrong key (gc=Greek, sc=Lu),
    // an unknown key, an empty value, a bare "is", "L&" and trailing text after a valid name.
    for (std::string bad : {"", "Klingon", "gc=Greek", "sc=Lu", "Foo=Lu", "Script=", "is", "L&", "Lu x2"})
        EXPECT_FALSE(u::resolve_property(bad)) << bad;
    // The two-argument form takes a key and a value separately; Age is not accepted, while sc with
    // Greek resolves.
    EXPECT_FALSE(u::resolve_property("Age", "15.0"));
    EXPECT_TRUE(u::resolve_property("sc", "Greek"));
}

// The range sets agree with the per-code-point accessors everywhere.
TEST(Unicode, RangeSetsMatchLookups) {
    struct Case {
        std::string name;
        bool (*member)(char32_t);
    } cases[] = {
        {"Lu", [](char32_t c) { return u::general_category(c) == GC::Lu; }},
        {"N",
         [](char32_t c) {
             auto g = u::general_category(c);
             return g == GC::Nd || g == GC::Nl || g == GC::No;
         }},
        {"Assigned", [](char32_t c) { return u::general_category(c) != GC::Cn; }},
        {"Alphabetic", [](char32_t c) { return u::has_property(c, Prop::Alphabetic); }},
        {"Noncharacter_Code_Point", [](char32_t c) { return u::has_property(c, Prop::Noncharacter_Code_Point); }},
        {"Han", [](char32_t c) { return u::script(c) == *u::script_from_name("Han"); }},
        {"Unknown", [](char32_t c) { return u::script(c) == 0; }},
        {"scx=Deva", [](char32_t c) { return u::has_script_extension(c, *u::script_from_name("Deva")); }},
    };
    for (const auto& c : cases) {
        auto rs = u::resolve_property(c.name);
        ASSERT_TRUE(rs) << c.name;
        size_t expected = 0;
        // r only moves forward because cp rises and the ranges are sorted. This keeps the check of
        // one property at a single pass over both the code points and the ranges.
        size_t r = 0;  // the first range that does not end before cp
        for (char32_t cp = 0; cp <= u::kMaxCodePoint; ++cp) {
            while (r < rs->size() && (*rs)[r].hi < cp) ++r;
            // After the loop above, range r is the first with hi >= cp, so cp is a member exactly
            // when that range starts at or before cp. For ranges {0x41,0x5A}, cp 0x5B moves r past
            // the end and gives false.
            bool in = r < rs->size() && (*rs)[r].lo <= cp;
            bool m = c.member(cp);
            expected += m;
            if (m != in) {
                ADD_FAILURE() << c.name << " differs at " << std::hex << uint32_t(cp);
                // Stops at the first differing code point instead of reporting every later one;
                // the size check below then also fails, since expected holds only a partial count.
                break;
            }
        }
        // Comparing totals also catches ranges that reach past kMaxCodePoint, which the loop never
        // visits.
        EXPECT_EQ(size_of(*rs), expected) << c.name;
    }
}
