// Submodule `characters`.
#include "bindings/util/bind.hpp"
#include "bindings/util/registry.hpp"
#include "core/text/characters.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace ch = core::characters;

// Each predicate passes the Utf8 text of its argument to the core function unchanged. Nothing here
// checks that the text is exactly one character, so what an empty or longer string gives is left
// to the core.
VESK_FN(is_letter_fn, "is_letter(ch)", "", [](Utf8 c) { return ch::is_letter(c.s); });
VESK_FN(is_number_fn, "is_number(ch)", "", [](Utf8 c) { return ch::is_number(c.s); });
VESK_FN(is_punctuation_fn, "is_punctuation(ch)", "", [](Utf8 c) { return ch::is_punctuation(c.s); });
VESK_FN(is_symbol_fn, "is_symbol(ch)", "", [](Utf8 c) { return ch::is_symbol(c.s); });
VESK_FN(is_whitespace_fn, "is_whitespace(ch)", "", [](Utf8 c) { return ch::is_whitespace(c.s); });
VESK_FN(is_uppercase_fn, "is_uppercase(ch)", "", [](Utf8 c) { return ch::is_uppercase(c.s); });
VESK_FN(is_lowercase_fn, "is_lowercase(ch)", "", [](Utf8 c) { return ch::is_lowercase(c.s); });
// Terminal and internal punctuation are separate core predicates, each with its own binding.
VESK_FN(is_terminal_punctuation_fn, "is_terminal_punctuation(ch)", "",
        [](Utf8 c) { return ch::is_terminal_punctuation(c.s); });
VESK_FN(is_internal_punctuation_fn, "is_internal_punctuation(ch)", "",
        [](Utf8 c) { return ch::is_internal_punctuation(c.s); });
VESK_FN(is_newline_fn, "is_newline(ch)", "", [](Utf8 c) { return ch::is_newline(c.s); });
VESK_FN(is_dash_fn, "is_dash(ch)", "", [](Utf8 c) { return ch::is_dash(c.s); });

// Registers the eleven predicates in the order they are defined above.
void register_characters(py::Submodule& m) {
    m.fn<is_letter_fn>();
    m.fn<is_number_fn>();
    m.fn<is_punctuation_fn>();
    m.fn<is_symbol_fn>();
    m.fn<is_whitespace_fn>();
    m.fn<is_uppercase_fn>();
    m.fn<is_lowercase_fn>();
    m.fn<is_terminal_punctuation_fn>();
    m.fn<is_internal_punctuation_fn>();
    m.fn<is_newline_fn>();
    m.fn<is_dash_fn>();
}

}  // namespace vesk::bind
