// MinHasher, MinHashSignature, MinHashIndex, DuplicateGroup and
// find_duplicates of submodule `hashing`.
#include "bindings/hashing/minhash.hpp"
#include "bindings/util/persist.hpp"
#include "core/hashing/duplicates.hpp"
#include "core/hashing/lsh.hpp"
#include "core/hashing/minhash.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk::bind {
using namespace vesk::py;
namespace hashing = vesk::core::hashing;
using hashing::DuplicateGroup;
using hashing::MinHasher;
using hashing::MinHashIndex;
using hashing::MinHashSignature;

// ---------------------------------------------------------------- MinHasher

VESK_CTOR(hasher_new, "MinHasher(num_perm=128, seed=42)",
          "MinHash hasher: generates MinHash signatures from sets of items.\n\n"
          "Args:\n"
          "    num_perm: Number of hash permutations (default 128). More = more accurate.\n"
          "    seed: Base seed for reproducibility (default 42).",
          [](Options<MinHasher> options) { return *options; });

// The items arrive as string views of the Python strings and are read with the GIL released; the
// core's signature values are then wrapped as a MinHashSignature.
VESK_METHOD(hasher_hash_set, "hash_set($self, items)",
            "Compute MinHash signature from a set of string items.\n\n"
            "Args:\n"
            "    items: List of strings; their order and repeats do not matter.",
            [](const MinHasher& self, std::vector<std::string_view> items) {
                return nogil([&] { return MinHashSignature{hashing::minhash_set_signature(self, items)}; });
            });

// The text arrives as Utf8 and shingle_size is passed on as given; the core builds the character
// windows and the signature with the GIL released.
VESK_METHOD(hasher_hash_char_shingles, "hash_char_shingles($self, text, shingle_size)",
            "Compute MinHash signature from character shingles of a text.\n\n"
            "Args:\n"
            "    text: The text; its shingles are the windows of shingle_size consecutive characters.\n"
            "    shingle_size: Characters per shingle (not 0).",
            [](const MinHasher& self, Utf8 text, uint64_t shingle_size) {
                return nogil([&] {
                    return MinHashSignature{hashing::minhash_char_shingle_signature(self, text.s, shingle_size)};
                });
            });

// Same as hash_char_shingles, but each shingle is a run of whole tokens rather than characters.
VESK_METHOD(hasher_hash_token_shingles, "hash_token_shingles($self, tokens, shingle_size)",
            "Compute MinHash signature from token (word) shingles.\n\n"
            "Args:\n"
            "    tokens: List of tokens; a shingle is shingle_size consecutive tokens joined by one space.\n"
            "    shingle_size: Tokens per shingle (not 0).",
            [](const MinHasher& self, std::vector<std::string_view> tokens, uint64_t shingle_size) {
                return nogil([&] {
                    return MinHashSignature{hashing::minhash_token_shingle_signature(self, tokens, shingle_size)};
                });
            });

// Pickle calls the constructor with (num_perm, seed); seed has no getter, so this tuple and repr
// are the only places it can be read.
VESK_METHOD(hasher_getnewargs, "__getnewargs__($self)",
            "The constructor arguments (num_perm, seed) that rebuild this hasher.",
            [](const MinHasher& h) { return std::make_tuple(h.num_perm, h.seed); });

// ---------------------------------------------------------- MinHashSignature

VESK_CTOR(signature_new, "MinHashSignature()",
          "A MinHash signature: fixed-size sketch of a set for Jaccard similarity estimation.\n"
          "Created by MinHasher methods — not constructed directly.",
          []() { return MinHashSignature{}; });

// Compares the two value lists through MinHashSignature::jaccard with the GIL held, and the
// permutation-count check happens inside that call.
VESK_METHOD(signature_jaccard, "jaccard($self, other)",
            "Estimate Jaccard similarity with another signature.\n"
            "Raises `ValueError` if the two signatures disagree on permutation count.",
            [](const MinHashSignature& self, Arg<MinHashSignature> other) { return self.jaccard(*other); });

// ------------------------------------------------------------- MinHashIndex

VESK_CTOR(index_new, "MinHashIndex(bands=1, rows=1)",
          "LSH index for approximate nearest-neighbor queries on MinHash signatures.\n"
          "Uses band/row decomposition. Two items are candidates if they share\n"
          "all hash values in any band.\n\n"
          "Args:\n"
          "    bands: Number of bands.\n"
          "    rows: Number of rows per band. bands * rows must equal num_perm.",
          [](Options<hashing::LshShape> shape) { return MinHashIndex(*shape); });

// lsh_params_for_threshold picks the band and row counts from num_perm and the threshold; the
// index is then built with that shape, just as the constructor would build it with bands and rows
// passed by hand.
VESK_STATIC(index_with_threshold, "with_threshold(num_perm, threshold)",
            "Create an index tuned for a target similarity threshold.\n\n"
            "Args:\n"
            "    num_perm: Signature size (e.g., 128).\n"
            "    threshold: Target Jaccard similarity threshold (e.g., 0.5).",
            [](uint64_t num_perm, double threshold) {
                const auto [bands, rows] = hashing::lsh_params_for_threshold(num_perm, threshold);
                return MinHashIndex({bands, rows});
            });

// Runs with the GIL held, unlike the queries, since it changes the index; the signature's values
// are handed over as they are, and the size check is made in MinHashIndex::insert.
VESK_METHOD(index_insert, "insert($self, doc_id, signature)",
            "Insert a document's MinHash signature.\n"
            "Raises `ValueError` if the signature size does not equal `bands * rows`.",
            [](MinHashIndex& self, uint32_t doc_id, Arg<MinHashSignature> signature) {
                self.insert(doc_id, signature->values);
            });

VESK_METHOD(index_query_candidates, "query_candidates($self, signature)",
            "Query for candidate near-duplicates (approximate).\n"
            "Raises `ValueError` if the signature size does not match the index.",
            [](const MinHashIndex& self, Arg<MinHashSignature> signature) {
                // The lookup reads the index with the GIL released and returns the candidate ids
                // it finds.
                return nogil([&] { return self.candidates(signature->values); });
            });

VESK_METHOD(index_query_above_threshold, "query_above_threshold($self, signature, threshold)",
            "Query and filter by actual estimated Jaccard similarity.\n"
            "Returns list of (doc_id, estimated_jaccard) tuples above the threshold,\n"
            "sorted by similarity descending. Raises `ValueError` if the signature\n"
            "size does not match the index.",
            [](const MinHashIndex& self, Arg<MinHashSignature> signature, double threshold) {
                // Candidates are looked up and scored against the stored signatures without the
                // GIL; the result is a list of (doc_id, estimate) tuples.
                return nogil([&] { return self.query_above_threshold(signature->values, threshold); });
            });

// An unknown doc_id gives None through the empty optional; otherwise the result is a new
// MinHashSignature whose values are built from the stored range.
VESK_METHOD(index_get_signature, "get_signature($self, doc_id)", "Get a stored signature by doc_id, or None.",
            [](const MinHashIndex& self, uint32_t doc_id) -> std::optional<MinHashSignature> {
                const auto values = self.signature(doc_id);
                if (!values) return std::nullopt;
                return MinHashSignature{hashing::SignatureValues(values->begin(), values->end())};
            });

// The index pickles through explicit state, and save and load give it a file form; all four come
// from shared templates over MinHashIndex.
VESK_METHOD(index_getstate, "__getstate__($self)", "", &get_state<MinHashIndex>);
VESK_METHOD(index_setstate, "__setstate__($self, state)", "", &set_state<MinHashIndex>);
VESK_METHOD(index_save, "save($self, path)", "", &save<MinHashIndex>);
VESK_STATIC(index_load, "load(path)",
            "Load a MinHashIndex from disk.\n"
            "**Trusted-source only.** See `vesk_nlp_core._native.lexicon.Lexicon.load`\n"
            "for the format + size-cap details.",
            &load<MinHashIndex>);

// ------------------------------------------------------------ find_duplicates

VESK_FN(find_duplicates_fn, "find_duplicates(hasher, documents, shingle_size=2, threshold=0.5)",
        "Find duplicate groups in a set of documents.\n\n"
        "Args:\n"
        "    hasher: MinHasher instance.\n"
        "    documents: List of (doc_id, tokens) tuples.\n"
        "    shingle_size: Shingle size for token shingles.\n"
        "    threshold: Jaccard similarity threshold for duplicates.\n\n"
        "Returns:\n"
        "    List of DuplicateGroup objects.",
        [](Arg<MinHasher> hasher, std::vector<hashing::DocumentTokens> documents, Def<uint64_t> shingle_size,
           Def<double> threshold) {
            // The documents are converted to DocumentTokens before the GIL is released; the two
            // Def values are unwrapped at the call and take the signature's defaults of 2 and 0.5
            // when omitted.
            return nogil([&] { return hashing::find_duplicates(*hasher, documents, *shingle_size, *threshold); });
        });

// Kept apart from the class list so hashing.cpp can register find_duplicates right after
// DuplicateGroup.
void add_find_duplicates(py::Submodule& m) { m.fn<find_duplicates_fn>(); }

}  // namespace vesk::bind

// Exposes num_perm as a read-only property along with the three signature builders; pickling goes
// through __getnewargs__.
VESK_CLASS_BUILD(vesk::core::hashing::MinHasher, b) {
    using namespace vesk::bind;
    b.ctor<hasher_new>()
        .method<hasher_hash_set>()
        .method<hasher_hash_char_shingles>()
        .method<hasher_hash_token_shingles>()
        .get<[](const MinHasher& h) { return h.num_perm; }>("num_perm", "Number of permutations (signature size).")
        .method<hasher_getnewargs>()
        .repr<[](const MinHasher& h) {
            // E.g. "MinHasher(num_perm=128, seed=42)" for the defaults.
            return "MinHasher(num_perm=" + std::to_string(h.num_perm) + ", seed=" + std::to_string(h.seed) + ")";
        }>();
}

// len() of a signature is its number of values, one per permutation of the hasher that made it.
VESK_CLASS_BUILD(vesk::core::hashing::MinHashSignature, b) {
    using namespace vesk::bind;
    b.ctor<signature_new>()
        .get<&MinHashSignature::values>("values", "The raw hash values (one per permutation).")
        .method<signature_jaccard>()
        .method<GetState<MinHashSignature>>()
        .method<SetState<MinHashSignature>>()
        .len<[](const MinHashSignature& s) { return s.values.size(); }>()
        .repr<[](const MinHashSignature& s) {
            // Reports the same count as len(), under the name num_perm.
            return "MinHashSignature(num_perm=" + std::to_string(s.values.size()) + ")";
        }>();
}

// len() and the count in repr both come from MinHashIndex::size, and repr also shows num_perm.
VESK_CLASS_BUILD(vesk::core::hashing::MinHashIndex, b) {
    using namespace vesk::bind;
    b.ctor<index_new>()
        .static_method<index_with_threshold>()
        .method<index_insert>()
        .method<index_query_candidates>()
        .method<index_query_above_threshold>()
        .method<index_get_signature>()
        .method<index_getstate>()
        .method<index_setstate>()
        .method<index_save>()
        .static_method<index_load>()
        .len<[](const MinHashIndex& i) { return i.size(); }>()
        .repr<[](const MinHashIndex& i) {
            return "MinHashIndex(num_perm=" + std::to_string(i.num_perm()) + ", len=" + std::to_string(i.size()) + ")";
        }>();
}

// Unlike the other three classes, no constructor is registered here; b.doc supplies the class
// docstring directly.
VESK_CLASS_BUILD(vesk::core::hashing::DuplicateGroup, b) {
    using vesk::core::hashing::DuplicateGroup;
    b.doc("A group of near-duplicate documents found by find_duplicates.")
        .get<&DuplicateGroup::canonical_id>("canonical_id", "The canonical (first-seen) document ID.")
        .get<&DuplicateGroup::duplicates>("duplicates",
                                          "Duplicate document IDs with their similarity to the canonical.")
        .repr<[](const DuplicateGroup& g) {
            // E.g. "DuplicateGroup(canonical_id=7, num_duplicates=2)" for a group with two
            // duplicates.
            return "DuplicateGroup(canonical_id=" + std::to_string(g.canonical_id) +
                   ", num_duplicates=" + std::to_string(g.duplicates.size()) + ")";
        }>();
}
