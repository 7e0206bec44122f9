// The text readers of the layout layer over arbitrary text: line records,
// enumerator parsing under every built-in lexicon, and normalisation with
// every option set, whose offset map must point back into the input.
#include <cstdint>
#include <cstdlib>

#include "core/layout/enumerator.hpp"
#include "core/layout/line_records.hpp"
#include "core/layout/normalize.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    using namespace vesk::core::layout;
    const auto chosen = fuzz::choice_of(data, size);
    if (!chosen || !fuzz::is_text(chosen->rest)) return 0;
    const std::string_view text = chosen->rest;
    const uint8_t choice = chosen->selector;

    for (const LineRecord& r : extract_line_records(text)) {
        if (r.start > r.end || r.end > text.size() || r.stripped_start > r.stripped_end) std::abort();
    }

    const auto lexicon = static_cast<EnumeratorLexiconChoice>(choice % 7);
    const Enumerator e = parse_enumerator(text, builtin_enumerator_lexicon(lexicon));
    if (e.raw_end > text.size() || e.prefix_end > text.size()) std::abort();

    const NormalizeOptions options{.collapse_whitespace = (choice & 0x08) != 0,
                                   .fold_case = (choice & 0x10) != 0,
                                   .normalize_unicode_punct = (choice & 0x20) != 0,
                                   .strip_punctuation = (choice & 0x40) != 0};
    const NormalizedText out = normalize_text(text, options);
    if (!out.unchanged) {
        uint32_t last = 0;
        for (const uint32_t o : out.offsets) {
            if (o < last || o >= text.size()) std::abort();
            last = o;
        }
    }
    return 0;
}
