// The semantic lexicon: headwords with senses, typed edges and aggregated
// relation lists; relation queries, query expansion, the lower-cased headword
// export, and the two stored forms (the map form of pickles and container
// versions 1 and 2, the pooled compact form of version 3).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/fields.hpp"
#include "core/base/string_map.hpp"
#include "core/fst/fst.hpp"
#include "core/persist/compact.hpp"
#include "core/persist/container.hpp"

namespace vesk::core::lexicon {

// The kind of a relation, stored as its one-byte code. Unknown is an ordinary
// code: edges whose relation name was not recognised carry it.
enum class RelationKind : uint8_t {
    Synonym = 0,
    Antonym = 1,
    Hypernym = 2,
    Hyponym = 3,
    Collocation = 4,
    Inflection = 5,
    DerivationNoun = 6,
    DerivationVerb = 7,
    DerivationAdjective = 8,
    DerivationAdverb = 9,
    Cognate = 10,
    EtymologyParent = 11,
    Unknown = 12,
};
VESK_ENUM_VARIANTS(RelationKind, 13)

struct Sense {
    std::string part_of_speech;
    uint32_t sense_index = 0;
    std::string definition;
    std::vector<std::string> synonyms;
    std::vector<std::string> antonyms;
    std::vector<std::string> hypernyms;
    std::vector<std::string> hyponyms;
};
VESK_FIELDS(Sense, part_of_speech, sense_index, definition, synonyms, antonyms, hypernyms, hyponyms)

struct LexiconEdge {
    RelationKind relationship_type = RelationKind::Unknown;
    std::string target;
    std::optional<std::string> source_pos;
    std::optional<uint32_t> sense_index;
};
VESK_FIELDS(LexiconEdge, relationship_type, target, source_pos, sense_index)

struct LexiconEntry {
    std::string word;
    std::vector<Sense> senses;
    std::vector<LexiconEdge> edges;
    std::vector<std::string> all_synonyms;
    std::vector<std::string> all_antonyms;
    std::vector<std::string> all_hypernyms;
    std::vector<std::string> all_hyponyms;
    std::vector<std::string> all_inflections;
    std::vector<std::string> all_derivations;
    std::vector<std::string> all_collocations;
};
VESK_FIELDS(LexiconEntry, word, senses, edges, all_synonyms, all_antonyms, all_hypernyms, all_hyponyms, all_inflections,
            all_derivations, all_collocations)

using EntryMap = StringMap<LexiconEntry>;

// The native state of the Python class Lexicon. Its compact encoding is the
// map form: the entry count, then each key and its entry in the map's order.
struct Lexicon {
    EntryMap entries;

    size_t size() const noexcept { return entries.size(); }

    // Whether `word` is a headword key, compared byte for byte: one hash
    // lookup, no copy. The membership test of the readability and quality
    // counts.
    bool contains(std::string_view word) const noexcept { return entries.find(word) != entries.end(); }

    // The entry under `word`, or nullptr.
    const LexiconEntry* find(std::string_view word) const noexcept {
        const auto it = entries.find(word);
        return it == entries.end() ? nullptr : &it->second;
    }

    // Adds or replaces the entry under a copy of its word.
    void insert(LexiconEntry entry);

    bool validate() const noexcept { return true; }  // every map of entries is a lexicon
};
VESK_FIELDS(Lexicon, entries)

// ----------------------------------------------------------------- queries

// The code of a relation name: its full Unicode lowercase compared with the
// twelve names; anything else is Unknown. Never fails.
RelationKind parse_relation_kind(std::string_view name);
std::vector<RelationKind> relation_kinds_from_names(const std::vector<std::string_view>& names);

// The terms related to `word` by `kind`. With both `pos` and `sense_index`
// given and a sense of the entry matching both, the sense's list (kinds 0-3)
// or the entry's edges of that kind, sense and part of speech (the others);
// otherwise the aggregated list of the kind (for kinds 10-12 every edge of
// the kind). Copies, in stored order; empty for a word that is no headword.
std::vector<std::string> lookup_related(const Lexicon& lex, std::string_view word, RelationKind kind,
                                        std::optional<std::string_view> pos, std::optional<uint32_t> sense_index);

// Breadth-first expansion through the aggregated relations, at most
// `max_depth` hops. The result holds every term and every string reached,
// each once, in the order first reached (the terms first, in their order):
// views of the terms and of the lexicon's strings, valid while both are.
std::vector<std::string_view> expand_query(const Lexicon& lex, const std::vector<std::string_view>& terms,
                                           const std::vector<RelationKind>& kinds, uint64_t max_depth);

using SenseTerm = std::tuple<std::string_view, std::optional<std::string_view>, std::optional<uint32_t>>;

// One hop for each (word, pos, sense_index): the word, then what
// lookup_related gives for each kind with the term's sense filters. Each
// string once, in the order first reached; views as for expand_query.
std::vector<std::string_view> expand_query_sense_aware(const Lexicon& lex, const std::vector<SenseTerm>& terms,
                                                       const std::vector<RelationKind>& kinds);

// The FST set of the full lowercase of every headword key and, with
// `include_inflections`, of every aggregated inflection.
fst::Image headword_set(const Lexicon& lex, bool include_inflections);

// ------------------------------------------------------------ stored forms

// Map form (pickle state, container versions 1 and 2). Decoding failures are
// ValueErrors with the decoder's texts.
std::string lexicon_to_state(const Lexicon& lex);
Lexicon lexicon_from_state(std::string_view bytes);

// Compact form (the content of a version 3 container): the string pool, then
// the entries sorted by key bytes, every string a pool id in order of first
// use; definitions are not stored. Deterministic for given contents.
// Failure: Error(OS, "string pool exceeded u32::MAX entries").
std::string lexicon_to_compact(const Lexicon& lex);

// Decodes a compact form and rehydrates it; each entry is stored under its
// word, a later repeat replacing an earlier one. Failures: the decoder's
// texts, then "string pool index {id} out of bounds (len={pool size})".
Lexicon lexicon_from_compact(std::string_view bytes);

// A container payload of `version` (1 raw map form, 2 zstd map form, 3 zstd
// compact form); any other version fails with "{label}: unsupported VNC
// format version {version} for Lexicon". `max_decompressed` bounds the zstd
// output (its failure names `label`).
Lexicon decode_lexicon_payload(uint16_t version, std::string_view payload, std::string_view label,
                               uint64_t max_decompressed);

// Writes a version 3 container (compact form at `level`) through the
// temporary-file-and-rename write of the file layer.
void write_lexicon_v3(const Lexicon& lex, const std::string& path, int32_t level);

// Reads a container of version 1, 2 or 3 with the shared header steps.
Lexicon load_lexicon(const std::string& path, const persist::Limits& limits);

// ---------------------------------------------------------------- embedded

inline constexpr std::string_view kEmbeddedLabel = "<embedded Wordnest>";

// The default lexicon's container image as stored in the library.
std::string_view embedded_image() noexcept;

// A new lexicon decoded from the embedded image (nothing cached).
Lexicon default_embedded(uint64_t max_decompressed);

}  // namespace vesk::core::lexicon
