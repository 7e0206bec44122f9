// Lexicon payloads of every stored version, and whole container files: a
// lexicon that decodes must answer every query and store back to forms that
// decode to the same lexicon.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/lexicon/lexicon.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace vesk::core::lexicon;

void exercise(const Lexicon& lex) {
    std::vector<std::string_view> words;
    for (const auto& [word, entry] : lex.entries) {
        if (words.size() == 8) break;
        words.push_back(word);
    }
    const std::vector<RelationKind> kinds = {RelationKind::Synonym, RelationKind::Hypernym, RelationKind::Inflection};
    (void)expand_query(lex, words, kinds, 3);
    for (const auto word : words) {
        for (uint8_t k = 0; k < 13; ++k) {
            (void)lookup_related(lex, word, static_cast<RelationKind>(k), "noun", 0);
            (void)lookup_related(lex, word, static_cast<RelationKind>(k), std::nullopt, std::nullopt);
        }
    }
    vesk::fuzz::refused_or_done([&] { (void)headword_set(lex, true); });
    // The compact form files each entry under its own word, so a lexicon
    // whose keys differ from their words changes on its first trip; after
    // that the form is stable. The map form keeps the lexicon as it is.
    const std::string compact = lexicon_to_compact(lex);
    const std::string settled = lexicon_to_compact(lexicon_from_compact(compact));
    if (lexicon_to_compact(lexicon_from_compact(settled)) != settled) std::abort();
    if (lexicon_to_compact(lexicon_from_state(lexicon_to_state(lex))) != compact) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    const auto choice = fuzz::choice_of(data, size);
    if (!choice) return 0;
    fuzz::refused_or_done([&] {
        const uint8_t version = choice->selector % 4;
        if (version == 0) {
            const core::persist::Limits limits{1u << 20, 4u << 20};
            exercise(load_lexicon(fuzz::scratch_file(choice->rest), limits));
        } else {
            exercise(decode_lexicon_payload(version, choice->rest, "<fuzz>", 4u << 20));
        }
    });
    return 0;
}
