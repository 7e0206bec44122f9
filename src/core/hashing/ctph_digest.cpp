// CTPH digests: the string form, its parser and the two comparisons.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/decimal.hpp"
#include "core/base/errors.hpp"
#include "core/base/string_map.hpp"
#include "core/hashing/ctph.hpp"
#include "core/hashing/detail/ctph.hpp"

namespace vesk::core::hashing {

namespace {

// The only failure raised with an empty reason: it is met when the string has no ':' at all.
constexpr std::string_view kTooFewFields = "CTPH digest must have at least window_size:digest_size";

// Turns the integer parser's error into the reason appended after "Invalid window_size: " or
// "Invalid digest_size: "; every error other than Empty and TooLarge reads as a bad digit.
std::string_view decimal_error_text(DecimalError e) {
    switch (e) {
        case DecimalError::Empty: return "cannot parse integer from empty string";
        case DecimalError::TooLarge: return "number too large to fit in target type";
        default: return "invalid digit found in string";
    }
}

// 8 when the first block's length is a multiple of 8, else 4, else 2, else 8.
uint64_t infer_piece_width(const std::vector<std::string_view>& blocks) {
    // Only the first block is measured, and later blocks are cut with its width whatever their
    // lengths. Examples: 16 characters gives 8; 12 gives 4 (12 % 8 is 4, 12 % 4 is 0); 6 gives 2;
    // 9 falls through to 8.
    if (blocks.empty()) return 8;
    const size_t n = blocks.front().size();
    if (n % 8 == 0) return 8;
    if (n % 4 == 0) return 4;
    if (n % 2 == 0) return 2;
    return 8;
}

using ViewSet = StringViewSet;

// |A n B| / |A u B|, probing the larger set with the smaller one's elements;
// 0.0 when both are empty.
double jaccard(const ViewSet& a, const ViewSet& b) {
    // Probing with the smaller set keeps the lookups to min(|A|, |B|). Example: A = {x, y, z} and
    // B = {y, z, w, v} give both = 2 and either = 3 + 4 - 2 = 5, so 0.4.
    const ViewSet& small = a.size() <= b.size() ? a : b;
    const ViewSet& large = a.size() <= b.size() ? b : a;
    size_t both = 0;
    for (std::string_view x : small) both += large.contains(x);
    const size_t either = a.size() + b.size() - both;
    return either == 0 ? 0.0 : static_cast<double>(both) / static_cast<double>(either);
}

// Piece widths are not compared, so digests of different widths still count as comparable.
bool comparable(const CtphDigestView& a, const CtphDigestView& b) {
    return a.window_size == b.window_size && a.digest_size == b.digest_size;
}

// Repeated blocks count once in the set.
ViewSet block_set(const CtphDigestView& d) { return ViewSet(d.blocks.begin(), d.blocks.end()); }

// Consecutive slices of `width` bytes of every block; a shorter remainder is
// left out. Slices are bytes: a crafted block of non-ASCII text may be cut
// inside a character, which only matters for equality of bytes here.
ViewSet piece_set(const CtphDigestView& d, uint64_t width) {
    // The width must be non-zero; ctph_piece_similarity returns before calling with 0. Example: a
    // 10-character block at width 4 gives the slices at 0 and 4, and its last 2 characters are
    // dropped.
    ViewSet set;
    for (std::string_view block : d.blocks) {
        const size_t count = block.size() / width;
        for (size_t j = 0; j < count; ++j) set.insert(block.substr(j * width, width));
    }
    return set;
}

}  // namespace

CtphDigestView view_of(const CtphDigest& d) {
    return CtphDigestView{d.window_size, d.digest_size, std::vector<std::string_view>(d.blocks.begin(), d.blocks.end()),
                          d.piece_width};
}

void detail::append_digest_prefix(std::string& out, uint64_t window_size, uint64_t digest_size) {
    // A uint64_t has at most 20 digits, so the longest prefix is 20 + 1 + 20 + 1 = 42 bytes, well
    // inside the buffer.
    char buf[48];
    char* p = std::to_chars(buf, buf + 24, window_size).ptr;
    *p++ = ':';
    p = std::to_chars(p, p + 22, digest_size).ptr;
    *p++ = ':';
    out.append(buf, p);
}

std::string ctph_digest_to_string(const CtphDigest& d) {
    // 42 is room for the longest prefix; each block adds its length and one separator, one more
    // separator than the output needs.
    size_t size = 42;
    for (const std::string& b : d.blocks) size += b.size() + 1;
    std::string out;
    out.reserve(size);
    detail::append_digest_prefix(out, d.window_size, d.digest_size);
    for (size_t i = 0; i < d.blocks.size(); ++i) {
        // The separator goes before each block but the first, so the string never ends in ':'
        // unless there are no blocks and it ends with the prefix.
        if (i) out += ':';
        out += d.blocks[i];
    }
    return out;
}

uint64_t ctph_num_pieces(const CtphDigest& d) {
    // Guards the division below.
    if (d.piece_width == 0) return 0;
    uint64_t n = 0;
    for (const std::string& b : d.blocks) n += b.size() / d.piece_width;
    return n;
}

namespace {

// The digest of `s`, or nothing after calling fail(prefix, reason) with the
// first problem met.
template <class Fail>
std::optional<CtphDigestView> parse_digest(std::string_view s, Fail&& fail) {
    const size_t first = s.find(':');
    if (first == std::string_view::npos) {
        fail(kTooFewFields, "");
        return std::nullopt;
    }
    std::string_view rest = s.substr(first + 1);
    // When there is no second colon, npos makes the digest size the whole remainder, and the
    // digest has no blocks: "64:8" parses.
    const size_t second = rest.find(':');
    // The window size is checked before the digest size, so the first bad field is the one
    // reported.
    const Decimal window = parse_decimal(s.substr(0, first));
    if (!window) {
        fail("Invalid window_size: ", decimal_error_text(window.error));
        return std::nullopt;
    }
    const Decimal digest = parse_decimal(rest.substr(0, second));
    if (!digest) {
        fail("Invalid digest_size: ", decimal_error_text(digest.error));
        return std::nullopt;
    }
    CtphDigestView d;
    d.window_size = window.value;
    d.digest_size = digest.value;
    rest = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    // Empty fields are dropped: "64:8::ab::" yields the single block "ab".
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view block = rest.substr(0, colon);
        if (!block.empty()) d.blocks.push_back(block);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    // Parsing never infers 0; a width of 0 can only come from a CtphDigest through view_of.
    d.piece_width = infer_piece_width(d.blocks);
    return d;
}

}  // namespace

std::optional<CtphDigestView> ctph_digest_parse(std::string_view s) {
    // A callback that does nothing, so every failure becomes only an empty optional.
    return parse_digest(s, [](std::string_view, std::string_view) {});
}

CtphDigest ctph_digest_from_string(std::string_view s) {
    // The callback raises the error through throw_value, so the dereference below is reached only
    // with a parsed value.
    const std::optional<CtphDigestView> v = parse_digest(s, [](std::string_view prefix, std::string_view reason) {
        throw_value(std::string(prefix) + std::string(reason));
    });
    // The blocks are copied into owned strings because the parsed views point into `s`.
    return CtphDigest{v->window_size, v->digest_size, std::vector<std::string>(v->blocks.begin(), v->blocks.end()),
                      v->piece_width};
}

double ctph_block_similarity(const CtphDigestView& a, const CtphDigestView& b) {
    if (!comparable(a, b)) return 0.0;
    return jaccard(block_set(a), block_set(b));
}

double ctph_piece_similarity(const CtphDigestView& a, const CtphDigestView& b) {
    if (!comparable(a, b)) return 0.0;
    // Only a's width is used and b's is ignored. Example: if a has width 8 and b has width 4, b's
    // 16-character blocks are still cut into two 8-character slices, so swapping the arguments can
    // change the result.
    const uint64_t width = a.piece_width;
    if (width == 0) return ctph_block_similarity(a, b);
    return jaccard(piece_set(a, width), piece_set(b, width));
}

double ctph_string_similarity(std::string_view a, std::string_view b) {
    // Each string is parsed on its own; if either fails to parse, the result is 0.0 without any
    // comparison.
    const auto da = ctph_digest_parse(a);
    const auto db = ctph_digest_parse(b);
    return da && db ? ctph_block_similarity(*da, *db) : 0.0;
}

double ctph_string_piece_similarity(std::string_view a, std::string_view b) {
    const auto da = ctph_digest_parse(a);
    const auto db = ctph_digest_parse(b);
    return da && db ? ctph_piece_similarity(*da, *db) : 0.0;
}

}  // namespace vesk::core::hashing
