#include "core/lexicon/lexicon.hpp"
#include "core/text/case.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::lexicon {

namespace {

// Names by code; Unknown has none of its own.
constexpr std::array<std::string_view, 12> kRelationNames = {
    "synonym",           "antonym",         "hypernym",
    "hyponym",           "collocation",     "inflection",
    "derivation_noun",   "derivation_verb", "derivation_adjective",
    "derivation_adverb", "cognate",         "etymology_parent",
};

const std::vector<std::string>* aggregated_list(const LexiconEntry& e, RelationKind kind) noexcept {
    switch (kind) {
        case RelationKind::Synonym: return &e.all_synonyms;
        case RelationKind::Antonym: return &e.all_antonyms;
        case RelationKind::Hypernym: return &e.all_hypernyms;
        case RelationKind::Hyponym: return &e.all_hyponyms;
        case RelationKind::Collocation: return &e.all_collocations;
        case RelationKind::Inflection: return &e.all_inflections;
        case RelationKind::DerivationNoun:
        case RelationKind::DerivationVerb:
        case RelationKind::DerivationAdjective:
        case RelationKind::DerivationAdverb: return &e.all_derivations;
        default: return nullptr;  // read from the edges
    }
}

const std::vector<std::string>* sense_list(const Sense& s, RelationKind kind) noexcept {
    switch (kind) {
        case RelationKind::Synonym: return &s.synonyms;
        case RelationKind::Antonym: return &s.antonyms;
        case RelationKind::Hypernym: return &s.hypernyms;
        case RelationKind::Hyponym: return &s.hyponyms;
        default: return nullptr;  // read from the sense's edges
    }
}

const Sense* matching_sense(const LexiconEntry& e, std::optional<std::string_view> pos,
                            std::optional<uint32_t> sense_index) noexcept {
    if (!pos || !sense_index) return nullptr;
    for (const Sense& s : e.senses)
        if (s.sense_index == *sense_index && s.part_of_speech == *pos) return &s;
    return nullptr;
}

// Calls `fn` with each related term of `e`, by the rules of lookup_related,
// without copying.
template <class Fn>
void for_each_related(const LexiconEntry& e, RelationKind kind, std::optional<std::string_view> pos,
                      std::optional<uint32_t> sense_index, Fn&& fn) {
    if (const Sense* s = matching_sense(e, pos, sense_index)) {
        if (const auto* list = sense_list(*s, kind)) {
            for (const std::string& t : *list) fn(t);
        } else {
            for (const LexiconEdge& edge : e.edges)
                if (edge.relationship_type == kind && edge.source_pos && *edge.source_pos == *pos && edge.sense_index &&
                    *edge.sense_index == *sense_index)
                    fn(edge.target);
        }
        return;
    }
    if (const auto* list = aggregated_list(e, kind)) {
        for (const std::string& t : *list) fn(t);
    } else {
        for (const LexiconEdge& edge : e.edges)
            if (edge.relationship_type == kind) fn(edge.target);
    }
}

// A set of strings that remembers the order in which they came. It holds
// views: of the caller's terms and of the lexicon's strings, both of which
// outlive the expansion. Most expansions of one query word reach a few dozen
// strings, which a scan of the list finds sooner than a hash set; the set is
// built once the list grows past that.
class OrderedSet {
  public:
    explicit OrderedSet(size_t hint) { order_.reserve(hint); }
    // True when `s` was new.
    bool insert(std::string_view s) {
        if (order_.size() < kScanLimit) {
            for (const std::string_view t : order_)
                if (t == s) return false;
        } else {
            if (seen_.empty()) seen_.insert(order_.begin(), order_.end());
            if (!seen_.insert(s).second) return false;
        }
        order_.push_back(s);
        return true;
    }
    std::vector<std::string_view> take() && { return std::move(order_); }

  private:
    static constexpr size_t kScanLimit = 32;
    StringViewSet seen_;
    std::vector<std::string_view> order_;
};

}  // namespace

void Lexicon::insert(LexiconEntry entry) {
    std::string key = entry.word;
    entries.insert_or_assign(std::move(key), std::move(entry));
}

RelationKind parse_relation_kind(std::string_view name) {
    // Names as they are usually written need no lowering.
    for (size_t code = 0; code < kRelationNames.size(); ++code)
        if (name == kRelationNames[code]) return static_cast<RelationKind>(code);
    std::string lowered;
    lowered.reserve(name.size());
    to_lower_full(name, lowered);
    for (size_t code = 0; code < kRelationNames.size(); ++code)
        if (lowered == kRelationNames[code]) return static_cast<RelationKind>(code);
    return RelationKind::Unknown;
}

std::vector<RelationKind> relation_kinds_from_names(const std::vector<std::string_view>& names) {
    std::vector<RelationKind> kinds;
    kinds.reserve(names.size());
    for (const std::string_view n : names) kinds.push_back(parse_relation_kind(n));
    return kinds;
}

std::vector<std::string> lookup_related(const Lexicon& lex, std::string_view word, RelationKind kind,
                                        std::optional<std::string_view> pos, std::optional<uint32_t> sense_index) {
    std::vector<std::string> out;
    if (const LexiconEntry* e = lex.find(word))
        for_each_related(*e, kind, pos, sense_index, [&](const std::string& t) { out.push_back(t); });
    return out;
}

std::vector<std::string_view> expand_query(const Lexicon& lex, const std::vector<std::string_view>& terms,
                                           const std::vector<RelationKind>& kinds, uint64_t max_depth) {
    OrderedSet result(terms.size() * 4);
    for (const std::string_view t : terms) result.insert(t);
    if (max_depth == 0 || kinds.empty()) return std::move(result).take();

    // The first frontier is the caller's terms, repeats included; each later
    // one the strings first reached in the hop before.
    std::vector<std::string_view> frontier(terms.begin(), terms.end());
    std::vector<std::string_view> next;
    for (uint64_t hop = 0; hop < max_depth && !frontier.empty(); ++hop) {
        const bool last_hop = hop + 1 == max_depth;  // what it reaches is not expanded
        next.clear();
        for (const std::string_view term : frontier) {
            const LexiconEntry* e = lex.find(term);
            if (!e) continue;
            for (const RelationKind kind : kinds)
                for_each_related(*e, kind, std::nullopt, std::nullopt, [&](const std::string& t) {
                    if (result.insert(t) && !last_hop) next.push_back(t);
                });
        }
        frontier.swap(next);
    }
    return std::move(result).take();
}

std::vector<std::string_view> expand_query_sense_aware(const Lexicon& lex, const std::vector<SenseTerm>& terms,
                                                       const std::vector<RelationKind>& kinds) {
    OrderedSet result(terms.size() * 4);
    for (const auto& [word, pos, sense_index] : terms) {
        result.insert(word);
        const LexiconEntry* e = lex.find(word);
        if (!e) continue;
        for (const RelationKind kind : kinds)
            for_each_related(*e, kind, pos, sense_index, [&](const std::string& t) { result.insert(t); });
    }
    return std::move(result).take();
}

fst::Image headword_set(const Lexicon& lex, bool include_inflections) {
    // One buffer for every lowered string, viewed once it is complete.
    std::vector<std::pair<size_t, size_t>> spans;
    spans.reserve(lex.entries.size() * 2);
    std::string text;
    auto add = [&](std::string_view s) {
        const size_t at = text.size();
        to_lower_full(s, text);
        spans.emplace_back(at, text.size() - at);
    };
    for (const auto& [key, entry] : lex.entries) {
        add(key);
        if (include_inflections)
            for (const std::string& f : entry.all_inflections) add(f);
    }
    std::vector<std::string_view> keys;
    keys.reserve(spans.size());
    for (const auto& [at, n] : spans) keys.emplace_back(text.data() + at, n);
    return fst::build_set(keys);
}

}  // namespace vesk::core::lexicon
