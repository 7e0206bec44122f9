// ASCII lowering and the case mappings of text (see text.hpp).
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    std::string out(s.size(), '\0');
    ascii_lowercase(s, out.data());
    return out;
}

// W bytes from `in` lowered to `out`: branch-free over a local copy, which
// the compiler turns into one vector operation.
template <size_t W>
[[gnu::always_inline]] inline void lower_block(const char* in, char* out) noexcept {
    unsigned char b[W];
    std::memcpy(b, in, W);
    for (unsigned char& c : b)
        c = static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
    std::memcpy(out, b, W);
}

// 8 bytes from `in` lowered to `out` as one 64-bit word: a byte below 0x80
// crosses 0x80 when 0x3F is added from 'A' on, and when 0x25 is added from
// '[' on; neither sum carries into the next byte.
inline void lower_word(const char* in, char* out) noexcept {
    constexpr uint64_t kOnes = 0x0101010101010101;
    uint64_t w;
    std::memcpy(&w, in, 8);
    const uint64_t low7 = w & (0x7F * kOnes);
    const uint64_t upper = (low7 + 0x3F * kOnes) & ~(low7 + 0x25 * kOnes) & ~w & (0x80 * kOnes);
    w |= upper >> 2;
    std::memcpy(out, &w, 8);
}

// Blocks of 16 bytes, and one last block that overlaps the one before it
// instead of a loop over the rest: lowering a byte twice gives the same
// byte. Texts of words are short, and the rest would cost a mispredicted
// branch at its end.
void ascii_lowercase(std::string_view s, char* out) noexcept {
    const char* p = s.data();
    const size_t n = s.size();
    if (n >= 16) {
        size_t i = 0;
        for (; i + 16 <= n; i += 16) lower_block<16>(p + i, out + i);
        if (i < n) lower_block<16>(p + n - 16, out + n - 16);
    } else if (n >= 8) {
        lower_word(p, out);
        lower_word(p + n - 8, out + n - 8);
    } else {
        for (size_t i = 0; i < n; ++i) lower_block<1>(p + i, out + i);
    }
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
