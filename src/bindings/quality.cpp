// Submodule `quality`: character, token and entropy statistics of texts.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bindings/util/bind.hpp"
#include "bindings/util/lexicon_arg.hpp"
#include "bindings/util/record.hpp"
#include "bindings/util/registry.hpp"
#include "core/metrics/quality.hpp"

// Results only: read-only fields, nothing else.
#define VESK_QUALITY_RESULT(T, NAME, PROSE)                                                                    \
    VESK_RECORD_CLASS(T, NAME, "quality", PROSE, .ctor = false, .repr = false, .eq = vesk::py::RecordEq::None, \
                      .hash = false, .pickle = vesk::py::RecordPickle::None)

// The three result types have no constructor, repr, equality, hash or pickling, so Python code
// only receives them from the functions below.
VESK_QUALITY_RESULT(vesk::core::metrics::CharClassCounts, "PyCharClassCounts",
                    "Single-pass character-class counts.\n\n"
                    "Character-class counts, line and paragraph counts and the character entropy of a text.");
VESK_QUALITY_RESULT(vesk::core::metrics::WordStats, "PyWordStats",
                    "Token-level statistics.\n\n"
                    "Counts, distinct tokens, characters, top frequency and token entropy.");
// Its fields are the two other result types, and the class docstring states that each access
// returns a copy.
VESK_QUALITY_RESULT(vesk::core::metrics::QualityRaw, "PyQualityRaw",
                    "Combined raw-metrics result returned by `analyze_text`.\n\n"
                    "The word statistics and the character counts of one text; each access returns a copy.");

namespace vesk::bind {
using namespace vesk::py;
namespace metrics = vesk::core::metrics;

// The whole text is counted in a single pass with the GIL released.
VESK_FN(count_chars_fn, "count_chars(text)", "Character-class, line and paragraph counts and the character entropy.",
        [](Text text) { return nogil([&] { return metrics::count_char_classes(text); }); });

// The tokens are used as given, with no splitting or punctuation stripping, unlike analyze_text.
VESK_FN(analyze_words_fn, "analyze_words(words)", "Statistics of a list of tokens, taken as they are.",
        [](std::vector<std::string_view> words) { return nogil([&] { return metrics::compute_word_stats(words); }); });

VESK_FN(analyze_text_fn, "analyze_text(text, lexicon=None)",
        "Character counts and the statistics of the text's tokens (whitespace-split,\n"
        "punctuation stripped at both ends); with a lexicon (an FstSet or a Lexicon),\n"
        "in_lexicon counts the letter words it holds, as written or lowercased.",
        [](Text text, std::optional<Obj> lexicon) {
            // with_word_lookup turns the optional lexicon object into an optional lookup while the
            // GIL is held; only the analysis itself runs without it.
            return with_word_lookup(lexicon, [&](std::optional<metrics::WordLookup> lookup) {
                return nogil([&] { return metrics::analyze_quality(text, lookup); });
            });
        });

VESK_FN(entropy_fn, "entropy(counts)", "Shannon entropy in bits of a list of frequency counts.",
        [](std::vector<uint64_t> counts) { return metrics::count_entropy(counts); });

void register_quality(py::Submodule& m) {
    // The result classes are registered before the functions that return them.
    m.cls<metrics::CharClassCounts>()
        .cls<metrics::WordStats>()
        .cls<metrics::QualityRaw>()
        .fn<count_chars_fn>()
        .fn<analyze_words_fn>()
        .fn<analyze_text_fn>()
        .fn<entropy_fn>();
}

}  // namespace vesk::bind
