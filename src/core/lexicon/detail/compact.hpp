// The records of the compact form as the writer makes them: every string a
// u32 id into one pool. (The reader builds entries straight from the bytes.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/fields.hpp"
#include "core/lexicon/lexicon.hpp"

namespace vesk::core::lexicon::detail {

using Ids = std::vector<uint32_t>;

struct CompactSense {
    uint32_t part_of_speech = 0;
    uint32_t sense_index = 0;  // a number, not an id
    Ids synonyms;
    Ids antonyms;
    Ids hypernyms;
    Ids hyponyms;
};
VESK_FIELDS(CompactSense, part_of_speech, sense_index, synonyms, antonyms, hypernyms, hyponyms)

struct CompactEdge {
    RelationKind relationship_type = RelationKind::Unknown;
    uint32_t target = 0;
    std::optional<uint32_t> source_pos;
    std::optional<uint32_t> sense_index;  // a number, not an id
};
VESK_FIELDS(CompactEdge, relationship_type, target, source_pos, sense_index)

struct CompactEntry {
    uint32_t word = 0;
    std::vector<CompactSense> senses;
    std::vector<CompactEdge> edges;
    Ids all_synonyms;
    Ids all_antonyms;
    Ids all_hypernyms;
    Ids all_hyponyms;
    Ids all_inflections;
    Ids all_derivations;
    Ids all_collocations;
};
VESK_FIELDS(CompactEntry, word, senses, edges, all_synonyms, all_antonyms, all_hypernyms, all_hyponyms, all_inflections,
            all_derivations, all_collocations)

}  // namespace vesk::core::lexicon::detail
