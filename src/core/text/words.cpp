// The word character of literal matching's word boundaries (see text.hpp).
#include "core/text/text.hpp"

namespace vesk::core {

bool is_word_char(char32_t ch) noexcept {
    if (ch < 0x80) return is_ascii_alnum(ch);
    namespace u = unicode;
    using u::GC;
    const GC gc = u::general_category(ch);
    const bool wordish = u::has_property(ch, u::Prop::Alphabetic) || gc == GC::Nd || gc == GC::Nl ||
                         gc == GC::No || gc == GC::Mn || gc == GC::Mc || gc == GC::Me;
    if (!wordish) return false;
    const u::LineBreak lb = u::line_break(ch);
    return lb != u::LineBreak::ID && lb != u::LineBreak::SA && lb != u::LineBreak::CJ;
}

}  // namespace vesk::core
