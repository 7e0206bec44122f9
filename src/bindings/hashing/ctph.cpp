// CTPHDigest, CTPH, TokenCTPH and the CTPH functions of submodule `hashing`.
#include "bindings/hashing/ctph.hpp"
#include "bindings/util/ndarray.hpp"
#include "bindings/util/persist.hpp"
#include "core/hashing/ctph.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace vesk::bind {
using namespace vesk::py;
namespace hs = core::hashing;

namespace {

// Token ids: each converted as a signed 64-bit integer, its bits read as
// unsigned (-1 is 2^64 - 1). Signed and unsigned forms of one integer type
// may alias each other.
std::span<const uint64_t> token_bits(const Int64List& tokens) {
    // The span points straight into the list's own storage, one element per token, so it lives
    // only as long as `tokens`; both callers use it inside nogil while the Int64List argument is
    // still held by the call.
    return {reinterpret_cast<const uint64_t*>(tokens.values.data()), tokens.values.size()};
}

// Shows the three constructor parameters in the order ctph_getnewargs returns them; with the
// defaults this gives "CTPH(window_size=64, digest_size=8, precision=4)".
std::string ctph_repr(const hs::Ctph& c) {
    return "CTPH(window_size=" + std::to_string(c.window_size) + ", digest_size=" + std::to_string(c.digest_size) +
           ", precision=" + std::to_string(c.precision) + ")";
}

// Shows the same two fields that token_ctph_getnewargs returns, e.g. "TokenCTPH(window_size=4,
// digest_size=8)" for the defaults.
std::string token_ctph_repr(const hs::TokenCtph& c) {
    return "TokenCTPH(window_size=" + std::to_string(c.window_size) + ", digest_size=" + std::to_string(c.digest_size) +
           ")";
}

// Reports only the block count, not the blocks themselves; the full digest text comes from str(),
// which the class build binds to ctph_digest_to_string.
std::string digest_repr(const hs::CtphDigest& d) {
    return "CTPHDigest(window_size=" + std::to_string(d.window_size) +
           ", digest_size=" + std::to_string(d.digest_size) + ", num_blocks=" + std::to_string(d.blocks.size()) + ")";
}

}  // namespace

// ------------------------------------------------------------ CTPHDigest
VESK_CTOR(ctph_digest_new, "CTPHDigest()",
          "A CTPH digest: typed representation of a context-triggered piecewise hash.\n\n"
          "Two digests are comparable only if they share the same window_size and digest_size.\n\n"
          "Holds the window size and digest size of the hash that made it, the blocks (each the\n"
          "concatenated lowercase-hex hashes of its pieces) and the number of hex characters per\n"
          "piece. str() gives the digest string \"window_size:digest_size:block:block...\".",
          [] { return hs::CtphDigest{}; });

// Both digests go to the core as views, and the comparison runs with the GIL held, unlike the
// hashing methods below.
VESK_METHOD(ctph_digest_similarity, "similarity($self, other)",
            "Strict block-level Jaccard similarity with another digest.\n\n"
            "Compares the sets of whole blocks, so a single changed piece invalidates its whole\n"
            "block. 0.0 when the window or digest sizes differ, or when neither has blocks.",
            [](const hs::CtphDigest& self, Arg<hs::CtphDigest> other) {
                return hs::ctph_block_similarity(hs::view_of(self), hs::view_of(*other));
            });

// Same shape as similarity, but it calls the piece-level measure, so one edited piece costs only
// that piece rather than its whole block.
VESK_METHOD(ctph_digest_piece_similarity, "piece_similarity($self, other)",
            "Tolerant piece-level Jaccard similarity with another digest.\n\n"
            "Compares the sets of individual pieces, which suits document versions and edit\n"
            "detection. Both digests are cut with this digest's piece width. 0.0 when the window\n"
            "or digest sizes differ, or when neither has a whole piece.",
            [](const hs::CtphDigest& self, Arg<hs::CtphDigest> other) {
                return hs::ctph_piece_similarity(hs::view_of(self), hs::view_of(*other));
            });

// A static method, so it needs no instance; a parse failure surfaces as the Python exception the
// docstring names.
VESK_STATIC(ctph_digest_from_string, "from_string(s)",
            "Parse a digest from its string representation.\n\n"
            "The piece width is inferred from the first block's length (8, 4 or 2).\n\n"
            "Raises:\n    ValueError: If the string has fewer than two fields or a size is not an\n"
            "        unsigned decimal number.",
            [](Text s) { return hs::ctph_digest_from_string(s); });

// ------------------------------------------------------------ CTPH
VESK_CTOR(ctph_new, "CTPH(window_size=64, digest_size=8, precision=4)",
          "Context-Triggered Piecewise Hashing for byte/text data.\n\n"
          "Args:\n"
          "    window_size: Bytes in the rolling-hash window (default 64); a piece also closes\n"
          "        at 64 x window_size bytes.\n"
          "    digest_size: Pieces per block (default 8); a piece closes on average every\n"
          "        digest_size bytes.\n"
          "    precision: Bytes kept of each piece's BLAKE3 hash: 1, 2, 4 or 8 (default 4); any\n"
          "        other value means 4.",
          [](Options<hs::CtphOptions> options) { return hs::Ctph(*options); });

// The digest is computed with the GIL released. `data.s` stays readable because the Bytes argument
// is held for the whole call, and the result becomes a CTPHDigest once the GIL is back.
VESK_METHOD(ctph_compute, "compute($self, data)", "Compute CTPH digest of byte data.",
            [](const hs::Ctph& self, Bytes data) { return nogil([&] { return self.digest(data.s); }); });

// Uses the same digest routine on the text's UTF-8 string, so hash_str(t) and compute(t.encode())
// agree.
VESK_METHOD(ctph_hash_str_method, "hash_str($self, text)", "Compute CTPH digest of a string (hashes as UTF-8 bytes).",
            [](const hs::Ctph& self, Text text) { return nogil([&] { return self.digest(text.s); }); });

// Pickle rebuilds a CTPH by calling the constructor with this tuple, so its order must follow the
// signature line: window_size, digest_size, precision.
VESK_METHOD(ctph_getnewargs, "__getnewargs__($self)", "",
            [](const hs::Ctph& c) { return std::make_tuple(c.window_size, c.digest_size, c.precision); });

VESK_FN(ctph_hash_bytes_fn, "ctph_hash_bytes(data, window_size=64, digest_size=8, precision=4)",
        "Compute CTPH hash of byte data, returning the string representation.",
        [](Bytes data, Options<hs::CtphOptions> options) {
            // A fresh Ctph is built from the options on every call, inside the released-GIL block,
            // and only its string form is returned.
            return nogil([&] { return hs::Ctph(*options).digest_string(data.s); });
        });

VESK_FN(ctph_hash_str_fn, "ctph_hash_str(text, window_size=64, digest_size=8, precision=4)",
        "Compute CTPH hash of a string, returning the string representation.\n\n"
        "The text is hashed as its UTF-8 bytes, so the result equals ctph_hash_bytes(text.encode()).",
        [](Text text, Options<hs::CtphOptions> options) {
            // Runs the same steps as ctph_hash_bytes_fn on the text's bytes, which is what makes
            // the docstring's equality with ctph_hash_bytes(text.encode()) hold.
            return nogil([&] { return hs::Ctph(*options).digest_string(text.s); });
        });

// Both strings are parsed and compared with the GIL held; unlike CTPHDigest.from_string, a bad
// string gives a score and not an exception.
VESK_FN(ctph_similarity_fn, "ctph_similarity(hash1, hash2)",
        "Compare two CTPH hash strings and return Jaccard similarity.\n\n"
        "Block-level, as CTPHDigest.similarity; 0.0 when either string does not parse.",
        [](Text hash1, Text hash2) { return hs::ctph_string_similarity(hash1, hash2); });

VESK_FN(ctph_piece_similarity_fn, "ctph_piece_similarity(hash1, hash2)",
        "Piece-level similarity between two CTPH digest strings.\n\n"
        "As CTPHDigest.piece_similarity; 0.0 when either string does not parse.",
        [](Text hash1, Text hash2) { return hs::ctph_string_piece_similarity(hash1, hash2); });

// ------------------------------------------------------------ TokenCTPH
VESK_CTOR(token_ctph_new, "TokenCTPH(window_size=4, digest_size=8)",
          "Context-Triggered Piecewise Hashing for integer token arrays.\n\n"
          "Designed for LLM tokenizer outputs. Uses blake3 for piece hashing.\n\n"
          "Args:\n"
          "    window_size: Tokens in the rolling-hash window and the most tokens in one piece\n"
          "        (default 4).\n"
          "    digest_size: Pieces per block (default 8).",
          [](Options<hs::TokenCtph> options) { return *options; });

VESK_METHOD(token_ctph_compute, "compute($self, tokens)", "Compute CTPH digest of a token array.",
            [](const hs::TokenCtph& self, Int64List tokens) {
                // token_bits reinterprets the int64 values in place, so a negative token id hashes
                // as its two's-complement unsigned bits.
                return nogil([&] { return self.digest(token_bits(tokens)); });
            });

// Two values only, matching TokenCTPH's two constructor parameters.
VESK_METHOD(token_ctph_getnewargs, "__getnewargs__($self)", "",
            [](const hs::TokenCtph& c) { return std::make_tuple(c.window_size, c.digest_size); });

VESK_FN(token_ctph_hash_fn, "token_ctph_hash(tokens, window_size=4, digest_size=8)",
        "Compute token CTPH hash, returning the string representation.",
        [](Int64List tokens, Options<hs::TokenCtph> options) {
            // Options<hs::TokenCtph> parses straight into a TokenCtph, so the options object
            // itself does the hashing and nothing separate is constructed.
            return nogil([&] { return options->digest_string(token_bits(tokens)); });
        });

// Classes are added before the functions, in the registration order the header states.
void register_ctph(py::Submodule& m) {
    m.cls<hs::CtphDigest>().cls<hs::Ctph>().cls<hs::TokenCtph>();
    m.fn<ctph_hash_bytes_fn>();
    m.fn<ctph_hash_str_fn>();
    m.fn<ctph_similarity_fn>();
    m.fn<ctph_piece_similarity_fn>();
    m.fn<token_ctph_hash_fn>();
}

}  // namespace vesk::bind

// CTPHDigest has a no-argument constructor, so it pickles through GetState and SetState rather
// than __getnewargs__; its fields are exposed read-only through getters.
VESK_CLASS_BUILD(vesk::core::hashing::CtphDigest, b) {
    using namespace vesk::bind;
    using vesk::core::hashing::CtphDigest;
    // num_pieces has no stored field: ctph_num_pieces recounts it from the digest on each access.
    b.ctor<ctph_digest_new>()
        .get<&CtphDigest::blocks>("blocks", "The blocks, each the concatenated hex hashes of its pieces.")
        .get<[](const CtphDigest& d) { return vesk::core::hashing::ctph_num_pieces(d); }>(
            "num_pieces", "Number of individual pieces across all blocks.")
        .get<&CtphDigest::window_size>("window_size", "Window size of the hash that made the digest.")
        .get<&CtphDigest::digest_size>("digest_size", "Pieces per block of the hash that made the digest.")
        .method<ctph_digest_similarity>()
        .method<ctph_digest_piece_similarity>()
        .static_method<ctph_digest_from_string>()
        .method<GetState<CtphDigest>>()
        .method<SetState<CtphDigest>>()
        .repr<digest_repr>()
        .str<vesk::core::hashing::ctph_digest_to_string>();
}

// Ctph exposes no getters, so its parameters can be read only from repr and from the tuple
// __getnewargs__ gives pickle.
VESK_CLASS_BUILD(vesk::core::hashing::Ctph, b) {
    using namespace vesk::bind;
    using vesk::core::hashing::Ctph;
    b.ctor<ctph_new>()
        .method<ctph_compute>()
        .method<ctph_hash_str_method>()
        .method<ctph_getnewargs>()
        .repr<ctph_repr>();
}

VESK_CLASS_BUILD(vesk::core::hashing::TokenCtph, b) {
    using namespace vesk::bind;
    using vesk::core::hashing::TokenCtph;
    // Same pattern as CTPH, with two parameters instead of three.
    b.ctor<token_ctph_new>().method<token_ctph_compute>().method<token_ctph_getnewargs>().repr<token_ctph_repr>();
}
