// SetVocabulary, FrequencyVocabulary, IndexedVocabulary and BloomVocabulary
// of submodule `structures`.
#include "bindings/structures/vocabularies.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/util/persist.hpp"
#include "core/index/vocabulary.hpp"

// The state of a BloomVocabulary is that of its BloomState; decoding it
// builds the whole new vocabulary (filter and insertions included) before
// __setstate__ replaces anything, so a refused state changes nothing.
template <>
struct vesk::py::StateCodec<vesk::core::index::BloomVocabulary> {
    using Input = Bytes;
    using Vocabulary = core::index::BloomVocabulary;
    // Encodes the BloomState from v.state(), so a vocabulary and its state share one byte format.
    static auto encode(const Vocabulary& v, core::ErrorKind kind) {
        return StateCodec<core::index::BloomState>::encode(v.state(), kind);
    }
    // Decoding fails on bad bytes before the BloomVocabulary constructor runs.
    static Vocabulary decode(std::string_view bytes) {
        return Vocabulary(StateCodec<core::index::BloomState>::decode(bytes));
    }
};

// Pickling keeps the GIL, but for the rebuild of a Bloom filter from a state.
template <>
inline constexpr vesk::py::PickleGil vesk::py::kPickleGil<vesk::core::index::BloomVocabulary>{true, false};

namespace vesk::bind {
using namespace vesk::py;
using core::index::BloomVocabulary;
using core::index::FrequencyVocabulary;
using core::index::IndexedVocabulary;
using core::index::SetVocabulary;

namespace {

// Term ids as Python ints. A new int costs an allocation on every call, and
// counting the tokens of a text asks for the same few thousand ids over and
// over: the ints of the first ids are made once and kept for the life of the
// process (ints are immutable, so sharing them changes no result).
class IdInts {
  public:
    // Ids below 65536 share one int per id; for example, id 5 is made on its first request, and
    // every later call returns that same object, while id 70000 gets a new int each time.
    static Ref of(uint32_t id) {
        if (id >= kCached) return to_py(id);
        std::atomic<PyObject*>& cell = cells_[id];
        // Acquire pairs with the release half of the compare-exchange, so a thread that sees a
        // stored pointer also sees the finished int.
        PyObject* o = cell.load(std::memory_order_acquire);
        if (!o) [[unlikely]] {
            Ref made = to_py(id);
            PyObject* seen = nullptr;
            // If two threads build the same id at once, the first store wins; the loser's int
            // stays in made and is released when made goes out of scope, and both return the
            // stored one.
            if (cell.compare_exchange_strong(seen, made.get(), std::memory_order_acq_rel)) o = made.release();
            else o = seen;
        }
        // The cell keeps its reference for the life of the process; the caller gets a Ref made by
        // borrow.
        return Ref::borrow(o);
    }
    // An empty optional becomes None, so callers that may find no id pass the optional straight
    // through.
    static Ref of(std::optional<uint32_t> id) { return id ? of(*id) : none_ref(); }

  private:
    // 65536 cells; at 8 bytes per pointer on a 64-bit build the table takes 512 KiB.
    static constexpr uint32_t kCached = uint32_t{1} << 16;
    // Value-initialized to null pointers, which of() reads as "not made yet".
    static inline std::array<std::atomic<PyObject*>, kCached> cells_{};
};

}  // namespace

// The operand of the `in` operator, converted like the argument `term` of
// contains() and noted with its name when it is no str.
struct InTerm {
    // A view of the UTF-8 text converted for this one `in` test; it is used within that call only.
    std::string_view s;
};

}  // namespace vesk::bind

template <>
struct vesk::py::From<vesk::bind::InTerm> {
    // Converts with the same Utf8 rule as the term argument of contains(), so `x in v` and
    // v.contains(x) accept the same values.
    static bind::InTerm convert(PyObject* o, CallArena& arena) {
        try {
            return bind::InTerm{From<Utf8>::convert(o, arena).s};
        } catch (const ErrSet&) {
            // Attaches the name "term" to the pending Python error, so a failed `in` test reports
            // the argument as a failed contains() call would.
            add_argument_note("term");
            // Rethrows the same ErrSet so the error, now with the note, still reaches Python.
            throw;
        }
    }
};

namespace vesk::bind {

// ------------------------------------------------------------ SetVocabulary

VESK_CTOR(set_vocabulary_new, "SetVocabulary(terms=None)",
          "Fast set-based vocabulary for O(1) membership testing.\n\n"
          "Args:\n"
          "    terms: Optional list of initial terms.",
          [](std::optional<std::vector<std::string_view>> terms) {
              // None, or no argument, gives an empty vocabulary; a list is converted to string
              // views and handed to the constructor.
              return terms ? SetVocabulary(*terms) : SetVocabulary();
          });

// The term is converted to UTF-8 first, so a non-str argument fails before the set changes.
VESK_METHOD(set_vocabulary_insert, "insert($self, term)",
            "Insert a term. Returns True if the term was new, False if already present.",
            [](SetVocabulary& self, Utf8 term) { return self.insert(term.s); });

// Returns False, changing nothing, for a term that was absent.
VESK_METHOD(set_vocabulary_remove, "remove($self, term)", "Remove a term. Returns True if it was present.",
            [](SetVocabulary& self, Utf8 term) { return self.remove(term.s); });

VESK_METHOD(set_vocabulary_contains, "contains($self, term)", "Check if a term exists in the vocabulary.",
            [](const SetVocabulary& self, Utf8 term) { return self.contains(term.s); });

VESK_METHOD(set_vocabulary_getstate, "__getstate__($self)", "", &get_state<SetVocabulary>);
VESK_METHOD(set_vocabulary_setstate, "__setstate__($self, state)", "", &set_state<SetVocabulary>);

// ------------------------------------------------------ FrequencyVocabulary

inline constexpr size_t kPrefetchAhead = 8;

VESK_CTOR(frequency_vocabulary_new, "FrequencyVocabulary()", "Vocabulary with frequency counts and auto-assigned IDs.",
          [] { return FrequencyVocabulary(); });

// Counts one occurrence; the id comes back through IdInts, so repeated inserts of a common term
// return the same cached int.
VESK_METHOD(frequency_vocabulary_insert, "insert($self, term)",
            "Insert a term (increments count by 1). Returns the term's ID.",
            [](FrequencyVocabulary& self, Utf8 term) { return IdInts::of(self.insert(term.s, 1)); });

// count is uint64_t, so a negative count is refused at conversion and the vocabulary is not
// touched.
VESK_METHOD(frequency_vocabulary_insert_with_count, "insert_with_count($self, term, count)",
            "Insert a term with a specific count. Returns the term's ID.",
            [](FrequencyVocabulary& self, Utf8 term, uint64_t count) {
                return IdInts::of(self.insert(term.s, count));
            });

VESK_METHOD(frequency_vocabulary_contains, "contains($self, term)", "Check if a term exists.",
            [](const FrequencyVocabulary& self, Utf8 term) { return self.contains(term.s); });

VESK_METHOD(frequency_vocabulary_get_count, "get_count($self, term)",
            "Get the frequency count for a term, or None if absent.",
            [](const FrequencyVocabulary& self, Utf8 term) -> std::optional<uint64_t> {
                // find returns a pointer to the stored entry or null; the null case becomes None.
                const auto* e = self.find(term.s);
                if (!e) return std::nullopt;
                return e->count;
            });

VESK_METHOD(frequency_vocabulary_get_id, "get_id($self, term)", "Get the assigned ID for a term, or None if absent.",
            [](const FrequencyVocabulary& self, Utf8 term) {
                const auto* e = self.find(term.s);
                // A found id goes through IdInts; a missing term returns None, not 0.
                return e ? IdInts::of(e->id) : none_ref();
            });

VESK_METHOD(frequency_vocabulary_top_n, "top_n($self, n)",
            "Return the top N terms by frequency as a list of (term, count) tuples.",
            [](const FrequencyVocabulary& self, uint64_t n) {
                // Only the ranking runs without the GIL; the Python list is built afterwards, with
                // the GIL held again.
                const auto top = nogil([&] { return self.top_n(n); });
                // Builds a list of top.size() items; index i becomes the tuple for top[i].
                return list_of_indices(0, top.size(), [&](size_t i) {
                    // The terms lie wherever the map keeps them: while this one
                    // becomes a str, fetch the bytes of one further on.
                    if (i + kPrefetchAhead < top.size()) __builtin_prefetch(top[i + kPrefetchAhead].first.data());
                    // Each pair becomes a (str, int) tuple.
                    return to_py(std::pair(top[i].first, top[i].second));
                });
            });

VESK_METHOD(frequency_vocabulary_total_count, "total_count($self)", "Total count across all terms.",
            [](const FrequencyVocabulary& self) { return self.total_count(); });

VESK_METHOD(frequency_vocabulary_getstate, "__getstate__($self)", "", &get_state<FrequencyVocabulary>);
VESK_METHOD(frequency_vocabulary_setstate, "__setstate__($self, state)", "", &set_state<FrequencyVocabulary>);

// -------------------------------------------------------- IndexedVocabulary

VESK_CTOR(indexed_vocabulary_new, "IndexedVocabulary()", "Vocabulary with bidirectional term <-> ID lookup.",
          [] { return IndexedVocabulary(); });

// A term already present keeps its id, so inserting it again returns the same number.
VESK_METHOD(indexed_vocabulary_insert, "insert($self, term)",
            "Insert a term. Returns its ID (existing terms return their current ID).",
            [](IndexedVocabulary& self, Utf8 term) { return IdInts::of(self.insert(term.s)); });

// id_of yields an optional; the IdInts overload turns an absent term into None.
VESK_METHOD(indexed_vocabulary_get_id, "get_id($self, term)", "Get the ID for a term, or None if absent.",
            [](const IndexedVocabulary& self, Utf8 term) { return IdInts::of(self.id_of(term.s)); });

// id is uint32_t, so a negative int fails at conversion instead of reaching term_of.
VESK_METHOD(indexed_vocabulary_get_term, "get_term($self, id)", "Get the term for an ID, or None if out of range.",
            [](const IndexedVocabulary& self, uint32_t id) { return self.term_of(id); });

VESK_METHOD(indexed_vocabulary_contains, "contains($self, term)", "Check if a term exists.",
            [](const IndexedVocabulary& self, Utf8 term) { return self.contains(term.s); });

VESK_METHOD(indexed_vocabulary_getstate, "__getstate__($self)", "", &get_state<IndexedVocabulary>);
VESK_METHOD(indexed_vocabulary_setstate, "__setstate__($self, state)", "", &set_state<IndexedVocabulary>);

// ---------------------------------------------------------- BloomVocabulary

VESK_CTOR(bloom_vocabulary_new, "BloomVocabulary(expected_items=10000, false_positive_rate=0.01)",
          "Bloom filter vocabulary for approximate membership testing.\n"
          "Uses much less memory than a set but has a small false positive rate.\n"
          "No false negatives: if contains() returns False, the term is definitely absent.\n\n"
          "Pickling stores every inserted term (in insertion order, repeats included)\n"
          "and rebuilds the filter from them on unpickling; for millions of terms\n"
          "this gives up the filter's space advantage. Use SetVocabulary when the\n"
          "size of the serialized form matters.\n\n"
          "Args:\n"
          "    expected_items: Number of insertions the filter is sized for (default 10000).\n"
          "    false_positive_rate: Target false positive rate (default 0.01).",
          [](Def<uint64_t> expected_items, Def<double> false_positive_rate) {
              // The defaults 10000 and 0.01 come from the Def arguments when the caller omits
              // them.
              return BloomVocabulary(*expected_items, *false_positive_rate);
          });

// The lambda returns nothing, so insert gives None in Python, unlike the other vocabularies, which
// report a flag or an id.
VESK_METHOD(bloom_vocabulary_insert, "insert($self, term)", "Insert a term into the bloom filter.",
            [](BloomVocabulary& self, Utf8 term) { self.insert(term.s); });

// Both contains() and `in` call the same contains method, so both can return a false positive.
VESK_METHOD(bloom_vocabulary_contains, "contains($self, term)",
            "Check if a term is probably in the set. May return false positives.",
            [](const BloomVocabulary& self, Utf8 term) { return self.contains(term.s); });

VESK_METHOD(bloom_vocabulary_approx_len, "approx_len($self)", "Approximate number of items inserted.",
            [](const BloomVocabulary& self) { return self.approx_len(); });

// These use the StateCodec specialization and kPickleGil setting at the top of this file.
VESK_METHOD(bloom_vocabulary_getstate, "__getstate__($self)", "", &get_state<BloomVocabulary>);
VESK_METHOD(bloom_vocabulary_setstate, "__setstate__($self, state)", "", &set_state<BloomVocabulary>);

void add_vocabularies(py::Submodule& m) {
    // Registration order decides the order the classes are added to the submodule.
    m.cls<SetVocabulary>().cls<FrequencyVocabulary>().cls<IndexedVocabulary>().cls<BloomVocabulary>();
}

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::index::SetVocabulary, b) {
    using namespace vesk::bind;
    // Beyond the named methods, len() and the `in` operator are wired to size and contains.
    b.ctor<set_vocabulary_new>()
        .method<set_vocabulary_insert>()
        .method<set_vocabulary_remove>()
        .method<set_vocabulary_contains>()
        .method<set_vocabulary_getstate>()
        .method<set_vocabulary_setstate>()
        .len<[](const SetVocabulary& v) { return v.size(); }>()
        .contains<[](const SetVocabulary& v, vesk::bind::InTerm term) { return v.contains(term.s); }>();
}

VESK_CLASS_BUILD(vesk::core::index::FrequencyVocabulary, b) {
    using namespace vesk::bind;
    // Same len and `in` wiring as SetVocabulary; the ids returned by the insert methods come from
    // IdInts.
    b.ctor<frequency_vocabulary_new>()
        .method<frequency_vocabulary_insert>()
        .method<frequency_vocabulary_insert_with_count>()
        .method<frequency_vocabulary_contains>()
        .method<frequency_vocabulary_get_count>()
        .method<frequency_vocabulary_get_id>()
        .method<frequency_vocabulary_top_n>()
        .method<frequency_vocabulary_total_count>()
        .method<frequency_vocabulary_getstate>()
        .method<frequency_vocabulary_setstate>()
        .len<[](const FrequencyVocabulary& v) { return v.size(); }>()
        .contains<[](const FrequencyVocabulary& v, vesk::bind::InTerm term) { return v.contains(term.s); }>();
}

VESK_CLASS_BUILD(vesk::core::index::IndexedVocabulary, b) {
    using namespace vesk::bind;
    // get_term is the only method here that takes an id instead of a term.
    b.ctor<indexed_vocabulary_new>()
        .method<indexed_vocabulary_insert>()
        .method<indexed_vocabulary_get_id>()
        .method<indexed_vocabulary_get_term>()
        .method<indexed_vocabulary_contains>()
        .method<indexed_vocabulary_getstate>()
        .method<indexed_vocabulary_setstate>()
        .len<[](const IndexedVocabulary& v) { return v.size(); }>()
        .contains<[](const IndexedVocabulary& v, vesk::bind::InTerm term) { return v.contains(term.s); }>();
}

VESK_CLASS_BUILD(vesk::core::index::BloomVocabulary, b) {
    using namespace vesk::bind;
    // No len is registered for this class; approx_len is the only size it reports, and the `in`
    // operator is wired to contains through InTerm.
    b.ctor<bloom_vocabulary_new>()
        .method<bloom_vocabulary_insert>()
        .method<bloom_vocabulary_contains>()
        .method<bloom_vocabulary_approx_len>()
        .method<bloom_vocabulary_getstate>()
        .method<bloom_vocabulary_setstate>()
        .contains<[](const BloomVocabulary& v, vesk::bind::InTerm term) { return v.contains(term.s); }>();
}
