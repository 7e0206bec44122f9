// ASCII lowering and the case mappings of text (see text.hpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/case.hpp"
#include "core/text/utf8.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core {

namespace {

namespace u = unicode;

size_t push_mapped(u::Mapped m, std::string& out) {
    for (uint8_t k = 0; k < m.len; ++k) u::append_utf8(m.cp[k], out);
    return m.len;
}

// Final_Sigma: the sigma at [pos, pos + 2) is preceded by a cased character
// (case-ignorable characters in between are skipped) and not followed by one.
bool is_final_sigma(std::string_view s, size_t pos) noexcept {
    bool after_cased = false;
    for (size_t i = pos; i > 0;) {
        const char32_t c = prev_char(s, i);
        if (u::has_property(c, u::Prop::Cased)) {
            after_cased = true;
            break;
        }
        if (!u::has_property(c, u::Prop::Case_Ignorable)) break;
    }
    if (!after_cased) return false;
    for (size_t i = pos + 2; i < s.size();) {
        const char32_t c = next_char(s, i);
        if (u::has_property(c, u::Prop::Cased)) return false;
        if (!u::has_property(c, u::Prop::Case_Ignorable)) break;
    }
    return true;
}

}  // namespace

std::string ascii_lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

namespace detail {

size_t push_lowered_beyond_ascii(char32_t ch, std::string& out) { return push_mapped(u::full_lower(ch), out); }
size_t push_folded_beyond_ascii(char32_t ch, std::string& out) { return push_mapped(u::full_fold(ch), out); }

}  // namespace detail

void to_lower_full(std::string_view utf8, std::string& out) {
    out.reserve(out.size() + utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const size_t start = i;
        const char32_t c = next_char(utf8, i);
        if (c == 0x03A3) u::append_utf8(is_final_sigma(utf8, start) ? 0x03C2 : 0x03C3, out);
        else push_lowered_char(c, out);
    }
}

}  // namespace vesk::core
