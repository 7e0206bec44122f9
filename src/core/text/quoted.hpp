// Strings in reprs.
#pragma once

#include <string>
#include <string_view>

namespace vesk::core {

// Double quotes around the text; \0 \t \n \r \" \\ escaped; characters that
// are invisible or combine with their neighbour (Grapheme_Extend; categories
// Cc Cf Cs Co Cn Zl Zp; Zs other than the space) as \u{hex}. The text must be
// valid UTF-8.
void append_quoted(std::string& out, std::string_view text);
// The same as a new string, for user-supplied names inside error texts.
inline std::string quoted_text(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

}  // namespace vesk::core
