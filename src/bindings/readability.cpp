// Submodule `readability`: raw readability counts, syllable counts and the
// word -> syllable-count map.
#include <cstdint>
#include <optional>
#include <string>

#include "bindings/util/bind.hpp"
#include "bindings/util/extract.hpp"
#include "bindings/util/lexicon_arg.hpp"
#include "bindings/util/record.hpp"
#include "bindings/util/registry.hpp"
#include "core/metrics/readability.hpp"
#include "core/metrics/syllable_map.hpp"
#include "core/persist/container.hpp"

// TextCounts is result-only, like the quality records: Python code cannot construct, compare, hash
// or pickle it.
VESK_RECORD_CLASS(vesk::core::metrics::TextCounts, "TextCounts", "readability",
                  "Raw readability counts of a text; each count is defined by the core's single pass.", .ctor = false,
                  .repr = false, .eq = vesk::py::RecordEq::None, .hash = false, .pickle = vesk::py::RecordPickle::None);
// The class is frozen, and the only members added below are methods, len and contains.
VESK_CLASS_INFO(vesk::core::metrics::SyllableMap, "SyllableMap", "readability", /*frozen=*/true);

namespace vesk::bind {
using namespace vesk::py;
namespace metrics = vesk::core::metrics;

VESK_CTOR(syllable_map_new, "SyllableMap(entries)",
          "Immutable word → syllable-count map backed by an FST.\n\n"
          "Keys are lowercase words (apostrophes allowed), as built from CMUdict-style\n"
          "pronunciation data; the map stores any keys and values as given, and the\n"
          "first value given for a key wins. Saved and loaded as the bare FST image.",
          [](Entries entries) { return nogil([&] { return metrics::build_syllable_map(entries); }); });

VESK_METHOD(syllable_map_get, "get($self, word)", "Look up a word (callers should pass lowercase).",
            [](const metrics::SyllableMap& self, Utf8 word) { return self.image.get(word.s); });

VESK_METHOD(syllable_map_save, "save($self, path)", "Write the map's FST image to path.",
            [](const metrics::SyllableMap& self, std::string path) {
                // The path has already been copied into a std::string, so the write needs no
                // Python object and runs with the GIL released.
                nogil([&] { metrics::save_syllable_map(self, path); });
            });

VESK_STATIC(syllable_map_load, "load(path)", "Load a map from a file written by save.", [](std::string path) {
    // The cap limits how many bytes load_syllable_map may read from the file.
    const uint64_t cap = core::persist::max_load_bytes_from_env();  // read with the GIL held
    return nogil([&] { return metrics::load_syllable_map(path, cap); });
});

// `word in map`: a str only, a wrong type named as the argument `word`.
bool syllable_map_contains(const metrics::SyllableMap& self, Obj word) {
    // The arena owns any storage made by the conversion, so the converted word stays valid for the
    // whole lookup.
    CallArena arena;
    try {
        return self.image.contains(From<Utf8>::convert(word.p, arena).s);
    } catch (const ErrSet&) {
        // The note names the argument `word`, so a non-str operand of `in` reports as a bad word;
        // the error is then rethrown unchanged.
        add_argument_note("word");
        throw;
    }
}

VESK_FN(analyze_fn,
        "analyze(text, lexicon=None, syllable_map=None, fog_exclude_suffixes=True, fog_exclude_proper_nouns=True, "
        "fog_exclude_compounds=True)",
        "Raw readability counts of a text, as a TextCounts.\n\n"
        "lexicon (an FstSet or a Lexicon) enables unfamiliar_words; syllable_map supplies\n"
        "exact counts for the words it holds; the three flags set the exclusions of the\n"
        "fog index's complex words.",
        [](Text text, std::optional<Obj> lexicon, std::optional<Arg<metrics::SyllableMap>> syllable_map,
           Options<metrics::ReadabilityOptions> options) {
            // The map pointer is null when syllable_map is None, and it is taken before the lookup
            // lambda so the nogil part reads no Python argument.
            const metrics::SyllableMap* map = syllable_map ? &syllable_map->get() : nullptr;
            return with_word_lookup(lexicon, [&](std::optional<metrics::WordLookup> lookup) {
                // The options carry the three fog-index exclusion flags; with no map or no lookup,
                // the core gets a null pointer or an empty optional.
                return nogil([&] { return metrics::analyze_readability(text, *options, map, lookup); });
            });
        });

VESK_FN(syllable_count_fn, "syllable_count(word, syllable_map=None)",
        "Syllables of one word: 0 for the empty word; the map's count for the lowercased\n"
        "word when a map holds it; the heuristic estimate otherwise.",
        [](Utf8 word, std::optional<Arg<metrics::SyllableMap>> syllable_map) {
            // This runs with the GIL held; the lowercasing the docstring mentions happens inside
            // word_syllables.
            return metrics::word_syllables(word.s, syllable_map ? &syllable_map->get() : nullptr);
        });

void register_readability(py::Submodule& m) {
    // The classes are registered before the functions that take or return them.
    m.cls<metrics::TextCounts>().cls<metrics::SyllableMap>().fn<analyze_fn>().fn<syllable_count_fn>();
}

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::metrics::SyllableMap, b) {
    using namespace vesk::bind;
    using vesk::core::metrics::SyllableMap;
    // len reports the FST's key count, and `in` goes through syllable_map_contains so a wrong type
    // gets the argument note.
    b.ctor<syllable_map_new>()
        .method<syllable_map_get>()
        .method<syllable_map_save>()
        .static_method<syllable_map_load>()
        .len<[](const SyllableMap& m) { return m.image.key_count(); }>()
        .contains<&syllable_map_contains>();
}
