#include "core/base/errors.hpp"
#include "core/lexicon/detail/compact.hpp"
#include "core/lexicon/lexicon.hpp"
#include "core/persist/compact.hpp"
#include "core/persist/container.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::lexicon {

using detail::CompactEdge;
using detail::CompactEntry;
using detail::CompactLexicon;
using detail::CompactSense;
using detail::Ids;

namespace {

// ------------------------------------------------------------------ writing

// The pool while writing: views of the lexicon's own strings, which outlive
// the write, so interning copies nothing.
class PoolWriter {
  public:
    explicit PoolWriter(size_t hint) {
        strings_.reserve(hint);
        ids_.reserve(hint);
    }

    uint32_t intern(std::string_view s) {
        const auto [it, added] = ids_.try_emplace(s, 0);
        if (!added) return it->second;
        if (strings_.size() > UINT32_MAX) {
            ids_.erase(it);
            throw_os("string pool exceeded u32::MAX entries");
        }
        it->second = static_cast<uint32_t>(strings_.size());
        strings_.push_back(s);
        return it->second;
    }

    Ids intern_all(const std::vector<std::string>& list) {
        Ids ids;
        ids.reserve(list.size());
        for (const std::string& s : list) ids.push_back(intern(s));
        return ids;
    }

    const std::vector<std::string_view>& strings() const noexcept { return strings_; }

  private:
    std::vector<std::string_view> strings_;
    absl::flat_hash_map<std::string_view, uint32_t> ids_;
};

CompactEntry compact_entry(const LexiconEntry& e, PoolWriter& pool) {
    CompactEntry c;
    c.word = pool.intern(e.word);
    c.senses.reserve(e.senses.size());
    for (const Sense& s : e.senses) {
        CompactSense& cs = c.senses.emplace_back();
        cs.part_of_speech = pool.intern(s.part_of_speech);
        cs.sense_index = s.sense_index;
        cs.synonyms = pool.intern_all(s.synonyms);
        cs.antonyms = pool.intern_all(s.antonyms);
        cs.hypernyms = pool.intern_all(s.hypernyms);
        cs.hyponyms = pool.intern_all(s.hyponyms);
    }
    c.edges.reserve(e.edges.size());
    for (const LexiconEdge& edge : e.edges) {
        CompactEdge& ce = c.edges.emplace_back();
        ce.relationship_type = edge.relationship_type;
        ce.target = pool.intern(edge.target);
        if (edge.source_pos) ce.source_pos = pool.intern(*edge.source_pos);
        ce.sense_index = edge.sense_index;
    }
    c.all_synonyms = pool.intern_all(e.all_synonyms);
    c.all_antonyms = pool.intern_all(e.all_antonyms);
    c.all_hypernyms = pool.intern_all(e.all_hypernyms);
    c.all_hyponyms = pool.intern_all(e.all_hyponyms);
    c.all_inflections = pool.intern_all(e.all_inflections);
    c.all_derivations = pool.intern_all(e.all_derivations);
    c.all_collocations = pool.intern_all(e.all_collocations);
    return c;
}

// ----------------------------------------------------------------- reading

class PoolReader {
  public:
    explicit PoolReader(const std::vector<std::string>& pool) noexcept : pool_(pool) {}

    const std::string& at(uint32_t id) const {
        if (id >= pool_.size())
            throw_value("string pool index " + std::to_string(id) + " out of bounds (len=" +
                        std::to_string(pool_.size()) + ")");
        return pool_[id];
    }

    std::vector<std::string> all(const Ids& ids) const {
        std::vector<std::string> out;
        out.reserve(ids.size());
        for (const uint32_t id : ids) out.push_back(at(id));
        return out;
    }

  private:
    const std::vector<std::string>& pool_;
};

LexiconEntry rehydrate(const CompactEntry& c, const PoolReader& pool) {
    LexiconEntry e;
    e.word = pool.at(c.word);
    e.senses.reserve(c.senses.size());
    for (const CompactSense& cs : c.senses) {
        Sense& s = e.senses.emplace_back();
        s.part_of_speech = pool.at(cs.part_of_speech);
        s.sense_index = cs.sense_index;
        s.synonyms = pool.all(cs.synonyms);
        s.antonyms = pool.all(cs.antonyms);
        s.hypernyms = pool.all(cs.hypernyms);
        s.hyponyms = pool.all(cs.hyponyms);
    }
    e.edges.reserve(c.edges.size());
    for (const CompactEdge& ce : c.edges) {
        LexiconEdge& edge = e.edges.emplace_back();
        edge.relationship_type = ce.relationship_type;
        edge.target = pool.at(ce.target);
        if (ce.source_pos) edge.source_pos = pool.at(*ce.source_pos);
        edge.sense_index = ce.sense_index;
    }
    e.all_synonyms = pool.all(c.all_synonyms);
    e.all_antonyms = pool.all(c.all_antonyms);
    e.all_hypernyms = pool.all(c.all_hypernyms);
    e.all_hyponyms = pool.all(c.all_hyponyms);
    e.all_inflections = pool.all(c.all_inflections);
    e.all_derivations = pool.all(c.all_derivations);
    e.all_collocations = pool.all(c.all_collocations);
    return e;
}

}  // namespace

// ------------------------------------------------------------------ map form

std::string lexicon_to_state(const Lexicon& lex) { return compact::encode(lex); }

Lexicon lexicon_from_state(std::string_view bytes) { return compact::decode<Lexicon>(bytes); }

// -------------------------------------------------------------- compact form

std::string lexicon_to_compact(const Lexicon& lex) {
    std::vector<const std::string*> keys;
    keys.reserve(lex.entries.size());
    for (const auto& kv : lex.entries) keys.push_back(&kv.first);
    // std::string compares as unsigned bytes, a prefix first.
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

    PoolWriter pool(lex.entries.size() * 4);
    std::vector<CompactEntry> entries;
    entries.reserve(keys.size());
    for (const std::string* key : keys) entries.push_back(compact_entry(lex.entries.find(*key)->second, pool));

    compact::Writer w;
    w.put(pool.strings());
    w.put(entries);
    return w.take();
}

Lexicon lexicon_from_compact(std::string_view bytes) {
    // The whole form is decoded first, so a malformed byte is reported before
    // any id out of range.
    const CompactLexicon c = compact::decode<CompactLexicon>(bytes);
    const PoolReader pool(c.pool);
    Lexicon lex;
    lex.entries.reserve(c.entries.size());
    for (const CompactEntry& ce : c.entries) lex.insert(rehydrate(ce, pool));
    return lex;
}

// ---------------------------------------------------------------- containers

Lexicon decode_lexicon_payload(uint16_t version, std::string_view payload, std::string_view label,
                               uint64_t max_decompressed) {
    switch (static_cast<persist::ContainerVersion>(version)) {
        case persist::ContainerVersion::Raw: return lexicon_from_state(payload);
        case persist::ContainerVersion::Zstd:
            return lexicon_from_state(persist::zstd_decompress_capped(payload, label, max_decompressed).view());
        case persist::ContainerVersion::Lexicon:
            return lexicon_from_compact(persist::zstd_decompress_capped(payload, label, max_decompressed).view());
    }
    std::string text(label);
    text += ": unsupported VNC format version " + std::to_string(version) + " for Lexicon";
    throw_value(std::move(text));
}

void write_lexicon_v3(const Lexicon& lex, const std::string& path, int32_t level) {
    const std::string compact_form = lexicon_to_compact(lex);
    persist::save_container(path, compact_form, level, persist::ContainerVersion::Lexicon);
}

Lexicon load_lexicon(const std::string& path, const persist::Limits& limits) {
    // The shared path checks the header and the version and decompresses
    // versions 2 and 3 under the limit.
    const persist::Payload p = persist::load_lexicon_container(path, limits);
    if (p.version == persist::ContainerVersion::Lexicon) return lexicon_from_compact(p.bytes);
    return lexicon_from_state(p.bytes);
}

// ------------------------------------------------------------------ embedded

extern "C" {
extern const char vesk_lexicon_image_begin[];
extern const char vesk_lexicon_image_end[];
}

std::string_view embedded_image() noexcept {
    return {vesk_lexicon_image_begin, static_cast<size_t>(vesk_lexicon_image_end - vesk_lexicon_image_begin)};
}

Lexicon default_embedded(uint64_t max_decompressed) {
    // The header is the writer's; only the payload after it is read.
    return decode_lexicon_payload(static_cast<uint16_t>(persist::ContainerVersion::Lexicon),
                                  embedded_image().substr(6), kEmbeddedLabel, max_decompressed);
}

}  // namespace vesk::core::lexicon
