// Context-triggered piecewise hashes (CTPH). A rolling hash over a window of
// recent input chooses where the input is cut into pieces, so a cut depends
// only on the bytes (or tokens) just before it and an edit changes only the
// pieces around it. Each piece is hashed with BLAKE3, truncated and written in
// lowercase hex; every `digest_size` pieces make a block.
//
// The digest string is "{window_size}:{digest_size}:" followed by the blocks
// joined by ':'. Two digests are comparable only when their window and digest
// sizes agree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/fields.hpp"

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

// Parses a digest string; the views refer into `s`; nothing when it does not
// parse. Empty blocks are skipped; block text is taken as it is.
std::optional<CtphDigestView> ctph_digest_parse(std::string_view s);

// The same, owning its blocks; a parse failure is Error(Value) with the first
// problem met: "CTPH digest must have at least window_size:digest_size", or
// "Invalid window_size: " / "Invalid digest_size: " followed by the integer
// parser's reason.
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
struct CtphOptions {
    uint64_t window_size = 64;
    uint64_t digest_size = 8;
    uint8_t precision = 4;  // as asked; the hash keeps normalize_ctph_precision of it
};
VESK_FIELDS(CtphOptions, window_size, digest_size, precision)

struct Ctph {
    uint64_t window_size;
    uint64_t digest_size;
    uint8_t precision;  // normalised

    explicit Ctph(const CtphOptions& o)
        : window_size(o.window_size), digest_size(o.digest_size), precision(normalize_ctph_precision(o.precision)) {}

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
VESK_FIELDS(TokenCtph, window_size, digest_size)

inline constexpr std::string_view kZeroDigestSizeText = "digest_size must be non-zero";

}  // namespace vesk::core::hashing
