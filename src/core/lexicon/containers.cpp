/*
 * Stores and restores a Lexicon as bytes and in containers. The map form goes straight through
 * compact::encode and compact::decode. The compact form interns every string through PoolWriter,
 * turns each entry into id records with compact_entry in sorted key order, and writes the pool
 * before the entries. Reading it runs EntryWalk twice over the same bytes: a check pass that only
 * consumes bytes, then a build pass that turns ids back into strings.
 */
#include "core/base/errors.hpp"
#include "core/base/string_map.hpp"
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
using detail::CompactSense;
using detail::Ids;

namespace {

// ------------------------------------------------------------------ writing

// The pool while writing: views of the lexicon's own strings, which outlive
// the write, so interning copies nothing.
class PoolWriter {
  public:
    // The compact writer passes four strings per entry as the hint; more strings still fit, at the
    // cost of regrowth.
    explicit PoolWriter(size_t hint) {
        strings_.reserve(hint);
        ids_.reserve(hint);
    }

    // Ids follow first use: interning "run", "go", "run" yields 0, 1, 0. The map slot is made
    // first with a placeholder id, so one lookup serves both the repeat test and the insert.
    uint32_t intern(std::string_view s) {
        const auto [it, added] = ids_.try_emplace(s, 0);
        if (!added) return it->second;
        if (strings_.size() > UINT32_MAX) {
            // Drops the placeholder before throwing, so the map never holds a key without a
            // matching slot in strings_.
            ids_.erase(it);
            throw_os("string pool exceeded u32::MAX entries");
        }
        it->second = static_cast<uint32_t>(strings_.size());
        strings_.push_back(s);
        return it->second;
    }

    // Keeps order and repeats: ["a", "a"] becomes two equal ids.
    Ids intern_all(const std::vector<std::string>& list) {
        Ids ids;
        ids.reserve(list.size());
        for (const std::string& s : list) ids.push_back(intern(s));
        return ids;
    }

    const std::vector<std::string_view>& strings() const noexcept { return strings_; }

  private:
    std::vector<std::string_view> strings_;
    StringViewMap<uint32_t> ids_;
};

// The interning order here (word, senses, edges, then the seven aggregated lists) fixes which id
// each new string gets. Definitions are not carried, and sense_index values are copied as numbers,
// not interned.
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
// The entries are read twice from the bytes: a check pass that allocates
// nothing and reports any malformed byte, then a build pass that makes the
// entries at once (no intermediate records) and reports the first id out of
// the pool. Both passes walk the same code.

template <bool Build>
class EntryWalk {
  public:
    // The reader is taken by value, so each walk advances its own cursor, and two walks built from
    // one reader start at the same byte.
    EntryWalk(compact::Reader r, const std::vector<std::string>& pool) noexcept : r_(r), pool_(pool) {}

    // One entry; `e` is filled in the build pass only.
    void entry(LexiconEntry& e) {
        string(e.word);
        const uint64_t senses = count(e.senses);
        for (uint64_t i = 0; i < senses; ++i) {
            Sense* s = next(e.senses);
            // In the check pass `s` is null, and the conditional never evaluates the member
            // access, so nothing is dereferenced.
            string(Build ? &s->part_of_speech : nullptr);
            number(Build ? &s->sense_index : nullptr);
            strings(Build ? &s->synonyms : nullptr);
            strings(Build ? &s->antonyms : nullptr);
            strings(Build ? &s->hypernyms : nullptr);
            strings(Build ? &s->hyponyms : nullptr);
        }
        const uint64_t edges = count(e.edges);
        for (uint64_t i = 0; i < edges; ++i) {
            LexiconEdge* edge = next(e.edges);
            RelationKind kind{};
            // The relation code is consumed in both passes to keep the cursor in step.
            r_.get(kind);
            if constexpr (Build) edge->relationship_type = kind;
            string(Build ? &edge->target : nullptr);
            // Each optional is a tag byte followed, only when the tag is 1, by the value; emplace
            // creates the optional before it is filled.
            if (option()) string(Build ? &edge->source_pos.emplace() : nullptr);
            if (option()) number(Build ? &edge->sense_index.emplace() : nullptr);
        }
        // Sense, edge and list fields are read in the field order of CompactSense, CompactEdge and
        // CompactEntry; reordering either side shifts every later read.
        for (std::vector<std::string>* list : {&e.all_synonyms, &e.all_antonyms, &e.all_hypernyms, &e.all_hyponyms,
                                               &e.all_inflections, &e.all_derivations, &e.all_collocations})
            strings(Build ? list : nullptr);
    }

    const compact::Reader& reader() const noexcept { return r_; }

  private:
    const std::string& at(uint32_t id) const {
        // Ids are checked only here, in the build pass; the check pass reads them and drops them.
        // A pool of 10 strings rejects id 10 with len=10.
        if (id >= pool_.size())
            throw_value("string pool index " + std::to_string(id) +
                        " out of bounds (len=" + std::to_string(pool_.size()) + ")");
        return pool_[id];
    }

    void string(std::string* out) {
        uint32_t id = 0;
        r_.get(id);
        if constexpr (Build) *out = at(id);
    }
    void string(std::string& out) { string(&out); }

    void number(uint32_t* out) {
        uint32_t v = 0;
        r_.get(v);
        if constexpr (Build) *out = v;
    }

    bool option() {
        const uint8_t tag = r_.get_byte();
        // Tags 0 and 1 mean absent and present; any other byte fails the decode.
        if (tag > 1) compact::fail(compact::DecodeError::InvalidOptionTag);
        return tag == 1;
    }

    // A count; in the build pass the check pass has seen that many items.
    template <class T>
    uint64_t count(std::vector<T>& out) {
        const uint64_t n = r_.get_varint<64>();
        // Reserving only in the build pass means a count is used for allocation only after the
        // check pass has read that many items without failing.
        if constexpr (Build) out.reserve(static_cast<size_t>(n));
        return n;
    }
    template <class T>
    T* next(std::vector<T>& out) {
        if constexpr (Build) return &out.emplace_back();
        return nullptr;
    }

    void strings(std::vector<std::string>* out) {
        const uint64_t n = r_.get_varint<64>();
        if constexpr (Build) out->reserve(static_cast<size_t>(n));
        for (uint64_t i = 0; i < n; ++i) {
            uint32_t id = 0;
            r_.get(id);
            if constexpr (Build) out->push_back(at(id));
        }
    }

    compact::Reader r_;
    const std::vector<std::string>& pool_;
};

}  // namespace

// ------------------------------------------------------------------ map form

std::string lexicon_to_state(const Lexicon& lex) { return compact::encode(lex); }

Lexicon lexicon_from_state(std::string_view bytes) { return compact::decode<Lexicon>(bytes); }

// -------------------------------------------------------------- compact form

std::string lexicon_to_compact(const Lexicon& lex) {
    std::vector<const std::string*> keys;
    keys.reserve(lex.entries.size());
    // Sorts pointers to the map's keys rather than copies, which gives a fixed entry order, and
    // hence fixed ids, whatever the map's iteration order.
    for (const auto& kv : lex.entries) keys.push_back(&kv.first);
    // std::string compares as unsigned bytes, a prefix first.
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

    PoolWriter pool(lex.entries.size() * 4);
    std::vector<CompactEntry> entries;
    entries.reserve(keys.size());
    // Each entry is found again through its key, so ids are handed out in sorted key order.
    for (const std::string* key : keys) entries.push_back(compact_entry(lex.entries.find(*key)->second, pool));

    compact::Writer w;
    // The pool goes first, then the entries, the order in which lexicon_from_compact reads them.
    w.put(pool.strings());
    w.put(entries);
    return w.take();
}

Lexicon lexicon_from_compact(std::string_view bytes) {
    compact::Reader r(bytes);
    std::vector<std::string> pool;
    r.get(pool);
    const uint64_t n = r.get_varint<64>();
    // A copy of the cursor after the count, so the build pass restarts at the first entry.
    const compact::Reader entries_start = r;

    EntryWalk<false> check(entries_start, pool);
    LexiconEntry unused;
    // Every entry is walked before anything is built, so malformed bytes fail before the lexicon
    // allocates; `unused` is never written.
    for (uint64_t i = 0; i < n; ++i) check.entry(unused);

    Lexicon lex;
    lex.entries.reserve(static_cast<size_t>(n));
    EntryWalk<true> build(entries_start, pool);
    for (uint64_t i = 0; i < n; ++i) {
        LexiconEntry e;
        build.entry(e);
        lex.insert(std::move(e));
    }
    return lex;
}

// ---------------------------------------------------------------- containers

Lexicon decode_lexicon_payload(uint16_t version, std::string_view payload, std::string_view label,
                               uint64_t max_decompressed) {
    switch (static_cast<persist::ContainerVersion>(version)) {
        case persist::ContainerVersion::Raw: return lexicon_from_state(payload);
        case persist::ContainerVersion::Zstd:
            // The decompressed buffer lives until the end of the full expression, which covers the
            // decode reading its view.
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
    // Versions 2 and 3 arrive already decompressed, so only the form differs: version 3 is
    // compact, the others are map form.
    if (p.version == persist::ContainerVersion::Lexicon) return lexicon_from_compact(p.bytes);
    return lexicon_from_state(p.bytes);
}

// ------------------------------------------------------------------ embedded

extern "C" {
extern const char vesk_lexicon_image_begin[];
extern const char vesk_lexicon_image_end[];
}

std::string_view embedded_image() noexcept {
    // The image length is the distance between the two extern symbols.
    return {vesk_lexicon_image_begin, static_cast<size_t>(vesk_lexicon_image_end - vesk_lexicon_image_begin)};
}

Lexicon default_embedded(uint64_t max_decompressed) {
    // The header is the writer's; only the payload after it is read.
    return decode_lexicon_payload(static_cast<uint16_t>(persist::ContainerVersion::Lexicon), embedded_image().substr(6),
                                  kEmbeddedLabel, max_decompressed);
}

}  // namespace vesk::core::lexicon
