#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/text/quoted.hpp"

namespace {

std::string as_repr(std::string_view s) {
    std::string out = "<";
    vesk::core::append_quoted(out, s);  // appends after what is there
    return out.substr(1);
}

}  // namespace

TEST(Quoted, Escapes) {
    struct Case {
        std::string text;
        std::string repr;
    } cases[] = {
        {"", R"("")"},
        {"it's", R"("it's")"},  // apostrophe as is
        {"a\tb\nc\rd", R"("a\tb\nc\rd")"},
        {std::string("x\0y", 3), R"("x\0y")"},
        {"say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},             // other controls (Cc)
        {"a b", R"("a b")"},                                    // the space prints as is
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},                     // é as itself
        {"e\xCC\x81", R"("e\u{301}")"},                         // combining acute (Grapheme_Extend)
        {"\xC2\xA0", R"("\u{a0}")"},                            // no-break space (Zs)
        {"\xE3\x80\x80", R"("\u{3000}")"},                      // ideographic space (Zs)
        {"\xE2\x80\x8B", R"("\u{200b}")"},                      // zero width space (Cf)
        {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u{2028}\u{2029}")"},  // Zl, Zp
        {"\xEE\x80\x80", R"("\u{e000}")"},                      // private use (Co)
        {"\xCD\xB8", R"("\u{378}")"},                           // unassigned (Cn)
        {"\xF4\x8F\xBF\xBF", R"("\u{10ffff}")"},                // noncharacter (Cn)
        {"\xE2\x80\x8D", R"("\u{200d}")"},                      // ZWJ: Cf and Grapheme_Extend
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},           // emoji as itself
        {"\xD0\x96\xE4\xB8\xAD", "\"\xD0\x96\xE4\xB8\xAD\""},   // Ж 中
    };
    for (const auto& c : cases) EXPECT_EQ(as_repr(c.text), c.repr) << c.repr;
}
