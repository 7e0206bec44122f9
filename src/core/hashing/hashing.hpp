// Fingerprints: the folded-multiply hashes, MinHash signatures of sets and
// shingles, the banded LSH index over signatures and duplicate grouping, and
// the context-triggered piecewise hashes of bytes and token ids with their
// digest strings. Everything here works on plain C++ values, so that other
// subsystems (the boilerplate detector) sign and index lines without Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/inlined_vector.h"
#include "core/base/fields.hpp"
#include "core/hashing/detail/fold_hash.hpp"
#include "core/persist/compact.hpp"

// ------------------------------------------------------------------ MinHash
// A signature holds one minimum per permutation; permutation i hashes every
// item with seeded_str_hash under seed + i (wrapping). A slot that no item
// reached keeps kEmptySlot.

namespace vesk::core::hashing {

inline constexpr uint64_t kEmptySlot = UINT64_MAX;
inline constexpr std::string_view kZeroWindowText = "window size must be non-zero";

// The configuration of a hasher. The seeds are never stored: a huge
// `num_perm` costs nothing until a signature of that length is made.
struct MinHasher {
    uint64_t num_perm = 128;
    uint64_t seed = 42;
};

using SignatureValues = std::vector<uint64_t>;

// The signature of a set of items (order and repeats do not matter).
SignatureValues minhash_set_signature(const MinHasher& hasher, std::span<const std::string_view> items);

// The signature of the windows of `shingle_size` consecutive code points of a
// UTF-8 text; a text shorter than one window gives the all-empty signature.
// A shingle size of 0 is refused (Error Value, kZeroWindowText).
SignatureValues minhash_char_shingle_signature(const MinHasher& hasher, std::string_view text, uint64_t shingle_size);

// The signature of the windows of `shingle_size` consecutive tokens, each
// window joined with single spaces; fewer tokens than one window give the
// all-empty signature. A shingle size of 0 is refused like above.
SignatureValues minhash_token_shingle_signature(const MinHasher& hasher, std::span<const std::string_view> tokens,
                                                uint64_t shingle_size);

// "MinHash signature size mismatch: expected {} permutations, got {}".
[[noreturn]] void throw_size_mismatch(uint64_t expected, uint64_t actual);

// The share of positions where two signatures of equal length agree; 0.0 for
// two empty signatures.
double signature_agreement(std::span<const uint64_t> a, std::span<const uint64_t> b) noexcept;

// A signature as handed out by the hashing submodule; its state is the list
// of values.
struct MinHashSignature {
    SignatureValues values;

    // Estimated Jaccard similarity; signatures of different lengths are refused
    // with the size-mismatch error (expected: this length).
    double jaccard(const MinHashSignature& other) const;
    bool validate() const noexcept { return true; }
};
VESK_FIELDS(MinHashSignature, values)

}  // namespace vesk::core::hashing

// ---------------------------------------------------------------- LSH index
// Signatures of bands x rows values, cut into `bands` consecutive bands of
// `rows` values; each band is hashed to a band key (band_hash), and two
// documents are candidates when they share the key of any band. Candidates
// come out in the order they are first met (bands in order, each bucket in
// insertion order), and saved states list map entries by ascending key, so
// equal indexes save to equal bytes.

namespace vesk::core::hashing {

// The (bands, rows) whose S-curve (1/b)^(1/r) lies closest to `threshold`
// over every divisor r of num_perm, the smaller r on ties; (1, num_perm) when
// nothing is closer (num_perm 0, a NaN or infinite threshold).
std::pair<uint64_t, uint64_t> lsh_params_for_threshold(uint64_t num_perm, double threshold);

class MinHashIndex {
  public:
    // One empty bucket map per band. bands x rows must fit in 64 bits (Error
    // Value otherwise); band maps that cannot be allocated are bad_alloc.
    explicit MinHashIndex(uint64_t bands = 1, uint64_t rows = 1);

    uint64_t bands() const noexcept { return bands_; }
    uint64_t rows() const noexcept { return rows_; }
    // The signature length the index takes: bands x rows.
    uint64_t num_perm() const noexcept { return num_perm_; }
    // Number of stored signatures (distinct ids).
    size_t size() const noexcept { return signatures_; }

    // Makes room for `documents` more signatures, so that inserting them
    // grows no map or array on the way. Sizes beyond memory are bad_alloc.
    void reserve(size_t documents);

    // Adds the id to one bucket per band (again, if it was inserted before) and
    // stores a copy of the values, replacing an earlier signature of the id.
    // A length other than num_perm() is refused and changes nothing.
    void insert(uint32_t doc_id, std::span<const uint64_t> values);

    // Ids sharing a band key with the query, each once, in first-met order.
    std::vector<uint32_t> candidates(std::span<const uint64_t> query) const;

    // Candidates whose stored signature agrees with the query in a share of at
    // least `threshold` positions, highest share first (stable: ties keep the
    // candidate order). A NaN threshold keeps nothing.
    std::vector<std::pair<uint32_t, double>> query_above_threshold(std::span<const uint64_t> query,
                                                                   double threshold) const;

    // The stored signature of an id; valid until the next change of the index.
    std::optional<std::span<const uint64_t>> signature(uint32_t doc_id) const;

    // The compact state: bands, rows, the band maps (entries as band key, id
    // list) and the signatures (id, values). Decoding refuses a state whose
    // map count or signature lengths disagree with bands x rows.
    void write_state(compact::Writer& w) const;
    void read_state(compact::Reader& r);
    bool validate() const noexcept { return true; }

  private:
    // Buckets list slots, the index's own numbers of the ids it has met
    // (through an insert or in a decoded bucket): a query marks the slots it
    // meets in a per-thread bit set instead of a hash set of ids.
    using Bucket = absl::InlinedVector<uint32_t, 4>;
    using BandMap = absl::flat_hash_map<uint64_t, Bucket>;
    static constexpr uint32_t kUnsigned = UINT32_MAX;

    void check_length(size_t n) const;
    // The band keys of bands [first, first + count), written to keys.
    void band_keys(std::span<const uint64_t> values, uint64_t first, size_t count, uint64_t* keys) const noexcept;
    // The slot of an id, made on first use.
    uint32_t slot_for(uint32_t doc_id);
    void store_values(uint32_t slot, std::span<const uint64_t> values);
    std::span<const uint64_t> values_of(uint32_t signature) const noexcept;
    // The slots sharing a band key with the query, each once, in first-met order.
    void collect(std::span<const uint64_t> query, std::vector<uint32_t>& slots) const;

    uint64_t bands_ = 1;
    uint64_t rows_ = 1;
    uint64_t num_perm_ = 1;
    std::vector<BandMap> band_maps_;
    absl::flat_hash_map<uint32_t, uint32_t> slot_of_;  // id -> slot
    std::vector<uint32_t> ids_;                        // slot -> id
    std::vector<uint32_t> signature_of_;               // slot -> signature number, or kUnsigned
    std::vector<uint64_t> values_;                     // num_perm_ values per signature number
    size_t signatures_ = 0;
};

// The compact encoding reads and writes the index through its own state
// functions: the stored form lists buckets per band, which the index holds
// differently.
template <class Archive>
void fields(Archive& ar, MinHashIndex& index) {
    if constexpr (std::is_same_v<Archive, compact::Writer>) index.write_state(ar);
    else if constexpr (std::is_same_v<Archive, compact::Reader>) index.read_state(ar);
}

}  // namespace vesk::core::hashing

// ------------------------------------------------------- duplicate grouping

namespace vesk::core::hashing {

struct DocumentTokens {
    uint32_t id = 0;
    std::span<const std::string_view> tokens;
};

struct DuplicateGroup {
    uint32_t canonical_id = 0;
    // (id, estimated Jaccard similarity to the canonical document), highest first.
    std::vector<std::pair<uint32_t, double>> duplicates;
};

// Signs every document with token shingles, indexes the signatures in an
// index tuned to `threshold`, then walks the documents in input order: each
// one not yet grouped takes the not yet grouped candidates whose estimate
// reaches the threshold. A shingle size of 0 is refused when there is a
// document to sign.
std::vector<DuplicateGroup> find_duplicates(const MinHasher& hasher, std::span<const DocumentTokens> documents,
                                            uint64_t shingle_size, double threshold);

}  // namespace vesk::core::hashing

// --------------------------------------------------------------------- CTPH
// Context-triggered piecewise hashes (CTPH). A rolling hash over a window of
// recent input chooses where the input is cut into pieces, so a cut depends
// only on the bytes (or tokens) just before it and an edit changes only the
// pieces around it. Each piece is hashed with BLAKE3, truncated and written in
// lowercase hex; every `digest_size` pieces make a block.
//
// The digest string is "{window_size}:{digest_size}:" followed by the blocks
// joined by ':'. Two digests are comparable only when their window and digest
// sizes agree.

namespace vesk::core::hashing {

// A digest: blocks of concatenated piece hashes, and the number of hex
// characters per piece. The width is not part of the string form: parsing
// infers it from the first block.
struct CtphDigest {
    uint64_t window_size = 0;
    uint64_t digest_size = 0;
    std::vector<std::string> blocks;
    uint64_t piece_width = 8;

    // Any field values are safe: the comparisons read blocks as plain bytes
    // and cope with every width, 0 included.
    bool validate() const noexcept { return true; }
};
VESK_FIELDS(CtphDigest, window_size, digest_size, blocks, piece_width)

// A digest whose blocks are views: of a parsed string, or of a CtphDigest.
struct CtphDigestView {
    uint64_t window_size = 0;
    uint64_t digest_size = 0;
    std::vector<std::string_view> blocks;
    uint64_t piece_width = 8;
};

CtphDigestView view_of(const CtphDigest& d);

// "{window_size}:{digest_size}:" then the blocks joined by ':'.
std::string ctph_digest_to_string(const CtphDigest& d);

// The sum over the blocks of (byte length / piece_width); 0 for width 0.
uint64_t ctph_num_pieces(const CtphDigest& d);

// Parses a digest string; the views refer into `s`. On failure returns
// nothing and, when `error` is given, stores the message there: "CTPH digest
// must have at least window_size:digest_size", or "Invalid window_size: " /
// "Invalid digest_size: " followed by the integer parser's reason. Empty
// blocks are skipped; block text is taken as it is.
std::optional<CtphDigestView> ctph_digest_parse(std::string_view s, std::string* error = nullptr);

// The same, owning its blocks; a parse failure is Error(Value, message).
CtphDigest ctph_digest_from_string(std::string_view s);

// Jaccard similarity of the sets of block strings: strict, since one changed
// piece changes its whole block. 0.0 when the sizes differ or both sets are
// empty.
double ctph_block_similarity(const CtphDigestView& a, const CtphDigestView& b);

// Jaccard similarity of the sets of pieces, both digests cut with a's piece
// width (a block's remainder shorter than the width is left out); with width 0
// the block similarity. Tolerant of edits. Not symmetric when the widths differ.
double ctph_piece_similarity(const CtphDigestView& a, const CtphDigestView& b);

// The two comparisons of digest strings: 0.0 when either does not parse.
double ctph_string_similarity(std::string_view a, std::string_view b);
double ctph_string_piece_similarity(std::string_view a, std::string_view b);

// Precision (bytes kept of each piece's BLAKE3 hash): 1, 2, 4 and 8 are kept,
// anything else becomes 4.
uint8_t normalize_ctph_precision(uint8_t precision) noexcept;

// CTPH of bytes: a 32-bit rolling hash over the last `window_size` bytes,
// where each byte is added and the sum rotated left by one, and the byte that
// leaves the window is subtracted as it is (not as it was once mixed in: this
// is not a true rolling hash, and the digests depend on that). A piece closes
// when the hash modulo digest_size is digest_size - 1, or when it reaches
// 64 x window_size bytes. Neither the window nor the hash restarts at a cut.
struct Ctph {
    uint64_t window_size = 64;
    uint64_t digest_size = 8;
    uint8_t precision = 4;  // normalised

    Ctph(uint64_t window, uint64_t digest, uint8_t precision_)
        : window_size(window), digest_size(digest), precision(normalize_ctph_precision(precision_)) {}

    // digest_size 0 with non-empty data is Error(Value, "digest_size must be
    // non-zero"); empty data gives a digest without blocks whatever the sizes.
    CtphDigest digest(std::string_view data) const;
    std::string digest_string(std::string_view data) const;
};

// CTPH of 64-bit tokens: the same scheme with a 64-bit rolling hash, pieces
// of at most window_size tokens, and 8-byte piece hashes over the tokens
// written little-endian.
struct TokenCtph {
    uint64_t window_size = 4;
    uint64_t digest_size = 8;

    CtphDigest digest(std::span<const uint64_t> tokens) const;
    std::string digest_string(std::span<const uint64_t> tokens) const;
};

inline constexpr std::string_view kZeroDigestSizeText = "digest_size must be non-zero";

}  // namespace vesk::core::hashing
