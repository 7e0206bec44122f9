#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/quoted.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core {

namespace {

namespace u = unicode;

bool needs_unicode_escape(char32_t cp) {
    if (cp < 0x80) return cp < 0x20 || cp == 0x7F;  // Cc; the space and the rest print as is
    // Zs is escaped whole here; the plain space never reaches this switch, since ASCII returns
    // above.
    switch (u::general_category(cp)) {
        case u::GC::Cc:
        case u::GC::Cf:
        case u::GC::Cs:
        case u::GC::Co:
        case u::GC::Cn:
        case u::GC::Zl:
        case u::GC::Zp:
        case u::GC::Zs: return true;
        default: return u::has_property(cp, u::Prop::Grapheme_Extend);
    }
}

void append_hex_escape(std::string& out, char32_t cp) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u{";
    int shift = 20;
    while (shift > 0 && ((cp >> shift) & 0xF) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
    out += '}';
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    const char* s = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const size_t start = i;
        const char32_t cp = u::decode_next(s, n, i);
        switch (cp) {
            // The continue skips the general check; decode_next has already moved i past the
            // character.
            case 0: out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            default: break;
        }
        // Otherwise the bytes in [start, i) are copied, so a multibyte character keeps its
        // original encoding.
        if (needs_unicode_escape(cp)) append_hex_escape(out, cp);
        else out.append(s + start, i - start);
    }
    out += '"';
}

}  // namespace vesk::core
