// Word characters of literal matching's word boundaries, and the end of a text
// without its trailing white space (see text.hpp).
#include <cstddef>
#include <string_view>

#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core {

// A character beyond ASCII must first be alphabetic, numeric or a mark. The line-break test then
// drops scripts written without spaces, so a Han ideograph, which is Alphabetic with line break
// ID, is not a word character.
bool is_word_char(char32_t ch) noexcept {
    if (ch < 0x80) return is_ascii_alnum(ch);
    namespace u = unicode;
    using u::GC;
    const GC gc = u::general_category(ch);
    const bool wordish = u::has_property(ch, u::Prop::Alphabetic) || gc == GC::Nd || gc == GC::Nl || gc == GC::No ||
                         gc == GC::Mn || gc == GC::Mc || gc == GC::Me;
    if (!wordish) return false;
    const u::LineBreak lb = u::line_break(ch);
    return lb != u::LineBreak::ID && lb != u::LineBreak::SA && lb != u::LineBreak::CJ;
}

// Walks back one character at a time with prev_char and stops at the first character that is not
// White_Space. The result is a byte offset on a character boundary: "ab \t" gives 2, and an empty
// or all-space string gives 0.
size_t trimmed_end(std::string_view s) noexcept {
    size_t end = s.size();
    while (end > 0) {
        size_t start = end;
        const char32_t c = prev_char(s, start);
        const bool white = c < 0x80 ? is_ascii_white_space(static_cast<unsigned char>(c))
                                    : unicode::has_property(c, unicode::Prop::White_Space);
        if (!white) break;
        end = start;
    }
    return end;
}

}  // namespace vesk::core
