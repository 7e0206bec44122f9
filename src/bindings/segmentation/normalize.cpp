// The NormalizedText class and py_normalize.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "bindings/segmentation/normalize.hpp"
#include "core/layout/normalize.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace layout = vesk::core::layout;

// The keyword flags arrive gathered into one NormalizeOptions value, which normalize_text reads.
VESK_FN(normalize_fn,
        "py_normalize(text, *, collapse_whitespace=False, fold_case=False, normalize_unicode_punct=False, "
        "strip_enumerator_prefix=False, strip_punctuation=False)",
        "Normalize `text` per the boolean flags and return a `NormalizedText`.\n\n"
        "Every flag is exposed as a keyword argument so that the Python wrapper\n"
        "package can stay forward-compatible as flags are added.",
        [](Text text, Options<layout::NormalizeOptions> options) {
            // Both the normalisation and the building of the result object run with the GIL
            // released.
            return nogil([&] {
                // Offsets in characters, counted as the text is read.
                layout::NormalizedText r = layout::normalize_text(text.s, *options, layout::OffsetUnit::Chars);
                // On the unchanged path the input is copied, no offsets are kept, and the
                // character count comes from the input. original_char then maps each index to
                // itself.
                if (r.unchanged) return NormalizedTextObject{std::string(text.s), std::nullopt, text.chars};
                // Otherwise there is one offset entry per output character, so the offset count is
                // the output's character count.
                const uint64_t n = r.offsets.size();
                return NormalizedTextObject{std::move(r.text), std::move(r.offsets), n};
            });
        });

VESK_METHOD(normalized_original_char, "original_char($self, char_index)",
            "The source character index of output character `char_index`, or None past the end of `text`.",
            [](const NormalizedTextObject& self, uint64_t char_index) -> std::optional<uint64_t> {
                // Indices at or past the output length give None. For example, with chars 4, index
                // 4 returns None and index 3 does not.
                if (char_index >= self.chars) return std::nullopt;
                // With no offset table, the text is unchanged, so output and source indices are
                // the same.
                if (!self.offsets) return char_index;
                return (*self.offsets)[char_index];
            });

void register_normalize(py::Submodule& m) { m.fn<normalize_fn>(); }

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::bind::NormalizedTextObject, b) {
    using namespace vesk::bind;
    using vesk::bind::NormalizedTextObject;
    using vesk::py::Ref;
    b.doc(
         "Result of [`py_normalize`]. Wraps the normalized text and a list of\n"
         "source character offsets, one per character of the text (None when the\n"
         "text came back unchanged).")
        .get<[](const NormalizedTextObject& o) { return vesk::py::str(o.text); }>(
            "text", "The normalized text, a new `str`: once returned, it is owned by the Python side.")
        .get<[](const NormalizedTextObject& o) -> Ref {
            // Each read of orig_char_offsets builds a new list.
            if (!o.offsets) return vesk::py::none_ref();
            return vesk::py::list_of(*o.offsets, [](uint32_t v) { return vesk::py::to_py(v); });
        }>("orig_char_offsets",
           "The source character index of each character of `text`, or None.\n\n"
           "None when the fast path returned the input unchanged; otherwise a list as long as\n"
           "`text`, holding for each of its characters the index of the source character that\n"
           "produced it.")
        .method<normalized_original_char>()
        .repr<[](const NormalizedTextObject& o) {
            // mapped is 0 for an unchanged text and equals chars otherwise.
            return "NormalizedText(chars=" + std::to_string(o.chars) +
                   ", mapped=" + std::to_string(o.offsets ? o.offsets->size() : 0) + ")";
        }>();
}
