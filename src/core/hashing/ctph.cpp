// CTPH of bytes and of tokens: the rolling hash, the cuts and the piece
// hashes, written straight into the digest string.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "blake3.h"
#include "core/base/errors.hpp"
#include "core/hashing/ctph.hpp"
#include "core/hashing/detail/ctph.hpp"

static_assert(std::endian::native == std::endian::little, "tokens are hashed as their in-memory little-endian bytes");

namespace vesk::core::hashing {

namespace {

// ------------------------------------------------------------------ cut rules
// Each tells whether h modulo d equals d - 1, for a fixed d > 0; the scan is
// compiled once per rule so that no division runs per byte.

struct PowerOfTwoRule {  // d = 2^k: the low k bits all set
    uint64_t mask;
    template <class H>
    bool operator()(H h) const noexcept {
        return (static_cast<uint64_t>(h) & mask) == mask;
    }
};

// Remainder by multiplication (Lemire, Kaser and Kurz): with m = floor((2^64 -
// 1) / d) + 1, h mod d is the high word of (m * h mod 2^64) * d, exact for
// every 32-bit h and 32-bit d.
struct Residue32Rule {
    uint64_t d;
    uint64_t m;
    explicit Residue32Rule(uint64_t divisor) : d(divisor), m(UINT64_MAX / divisor + 1) {}
    bool operator()(uint32_t h) const noexcept {
        const uint64_t low = m * h;
        return static_cast<uint64_t>((static_cast<unsigned __int128>(low) * d) >> 64) == d - 1;
    }
};

// A divisor above every 32-bit value leaves h as its own remainder.
struct WideRule {
    uint64_t last;  // d - 1
    bool operator()(uint32_t h) const noexcept { return h == last; }
};

struct Residue64Rule {
    uint64_t d;
    bool operator()(uint64_t h) const noexcept { return h % d == d - 1; }
};

template <class H, class Fn>
void with_cut_rule(uint64_t d, Fn&& fn) {
    if ((d & (d - 1)) == 0) {
        fn(PowerOfTwoRule{d - 1});
    } else if constexpr (sizeof(H) == 4) {
        if (d <= UINT32_MAX) fn(Residue32Rule(d));
        else fn(WideRule{d - 1});
    } else {
        fn(Residue64Rule{d});
    }
}

// ------------------------------------------------------------------ the scan
// The window is the last `window` items of the input itself, so nothing is
// reserved for it. emit(begin, end) receives each piece in order, the tail
// piece included.
template <class H, class Word, class Rule, class Emit>
void scan_pieces(std::span<const Word> in, uint64_t window, uint64_t max_piece, Rule cut, Emit&& emit) {
    const Word* d = in.data();
    const size_t n = in.size();
    H h = 0;
    size_t start = 0;
    auto close_if_cut = [&](size_t i) {
        if (cut(h) || i + 1 - start >= max_piece) {
            emit(start, i + 1);
            start = i + 1;
        }
    };
    // Until the window is full nothing leaves it; with window 0 nothing ever does.
    const size_t filling = window == 0 || window >= n ? n : static_cast<size_t>(window);
    for (size_t i = 0; i < filling; ++i) {
        h = std::rotl(static_cast<H>(h + d[i]), 1);
        close_if_cut(i);
    }
    for (size_t i = filling; i < n; ++i) {
        h = std::rotl(static_cast<H>(h - d[i - window] + d[i]), 1);
        close_if_cut(i);
    }
    if (start < n) emit(start, n);
}

// ------------------------------------------------------------------ output
constexpr char kHexDigits[] = "0123456789abcdef";

// Appends piece hashes to the digest string: `bytes` bytes of each piece's
// BLAKE3 hash in lowercase hex, a ':' before every piece that opens a block
// after the first. Where the processor has the lane form, pieces of at most
// one block wait in a batch of sixteen, hashed together; a longer piece or
// the end writes out the batch first, so the pieces keep their order.
class PieceWriter {
  public:
    PieceWriter(std::string& out, uint64_t per_block, size_t bytes)
        : out_(out), per_block_(per_block), left_(per_block), bytes_(bytes) {
        blake3_hasher_init(&hasher_);
    }

    void piece(const void* data, size_t len) {
#if defined(__x86_64__)
        if (lanes_ && len <= kBlockLen) {
            uint8_t* block = blocks_ + waiting_ * kBlockLen;
            std::memset(block, 0, kBlockLen);
            std::memcpy(block, data, len);
            lens_[waiting_] = static_cast<uint8_t>(len);
            if (++waiting_ == detail::kBlake3Lanes) flush();
            return;
        }
        flush();
#endif
        uint8_t hash[8];
        if (len <= kBlockLen) {
            uint32_t cv[8];
            std::memcpy(cv, detail::kBlake3Iv, sizeof cv);
            uint8_t block[kBlockLen] = {};
            std::memcpy(block, data, len);
            blake3_compress_in_place(cv, block, static_cast<uint8_t>(len), 0, detail::kBlake3OneBlockFlags);
            // The first eight output bytes are the first two words, little-endian.
            std::memcpy(hash, cv, sizeof hash);
        } else {
            blake3_hasher_reset(&hasher_);
            blake3_hasher_update(&hasher_, data, len);
            blake3_hasher_finalize(&hasher_, hash, bytes_);
        }
        append(hash);
    }

    // Writes out the pieces still waiting; called once after the last piece.
    void flush() {
#if defined(__x86_64__)
        if (waiting_ == 0) return;
        uint64_t hashes[detail::kBlake3Lanes];
        detail::blake3_short_lanes(blocks_, lens_, hashes);
        for (size_t i = 0; i < waiting_; ++i) {
            uint8_t hash[8];
            std::memcpy(hash, &hashes[i], sizeof hash);
            append(hash);
        }
        waiting_ = 0;
#endif
    }

  private:
    static constexpr size_t kBlockLen = detail::kBlake3BlockLen;

    void append(const uint8_t* hash) {
        if (left_ == 0) {
            out_ += ':';
            left_ = per_block_;
        }
        --left_;
        char hex[16];
        for (size_t i = 0; i < bytes_; ++i) {
            hex[2 * i] = kHexDigits[hash[i] >> 4];
            hex[2 * i + 1] = kHexDigits[hash[i] & 15];
        }
        out_.append(hex, 2 * bytes_);
    }

    std::string& out_;
    uint64_t per_block_;
    uint64_t left_;
    size_t bytes_;
    blake3_hasher hasher_;
#if defined(__x86_64__)
    static inline const bool lanes_ = detail::blake3_lanes_available();
    size_t waiting_ = 0;
    alignas(64) uint8_t blocks_[detail::kBlake3Lanes * kBlockLen];
    uint8_t lens_[detail::kBlake3Lanes] = {};
#endif
};

// The digest string of `in`, whose pieces hash `hash_bytes` bytes each.
template <class H, class Word>
std::string digest_string(std::span<const Word> in, uint64_t window, uint64_t digest_size, uint64_t max_piece,
                          size_t hash_bytes) {
    std::string out;
    detail::append_digest_prefix(out, window, digest_size);
    if (in.empty()) return out;
    if (digest_size == 0) throw_value(std::string(kZeroDigestSizeText));
    PieceWriter writer(out, digest_size, hash_bytes);
    with_cut_rule<H>(digest_size, [&](auto rule) {
        scan_pieces<H>(in, window, max_piece, rule, [&](size_t begin, size_t end) {
            writer.piece(in.data() + begin, (end - begin) * sizeof(Word));
        });
    });
    writer.flush();
    return out;
}

}  // namespace

uint8_t normalize_ctph_precision(uint8_t precision) noexcept {
    return precision == 1 || precision == 2 || precision == 4 || precision == 8 ? precision : 4;
}

std::string Ctph::digest_string(std::string_view data) const {
    // Pieces close at 64 x window bytes at the latest; a window so large that
    // the product does not fit leaves only the hash rule.
    const uint64_t max_piece = window_size > UINT64_MAX / 64 ? UINT64_MAX : window_size * 64;
    return hashing::digest_string<uint32_t>(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), window_size, digest_size,
        max_piece, precision);
}

CtphDigest Ctph::digest(std::string_view data) const {
    CtphDigest d = ctph_digest_from_string(digest_string(data));
    d.piece_width = uint64_t{2} * precision;
    return d;
}

std::string TokenCtph::digest_string(std::span<const uint64_t> tokens) const {
    return hashing::digest_string<uint64_t>(tokens, window_size, digest_size, window_size, 8);
}

CtphDigest TokenCtph::digest(std::span<const uint64_t> tokens) const {
    CtphDigest d = ctph_digest_from_string(digest_string(tokens));
    d.piece_width = 16;  // the string form would say 8
    return d;
}

}  // namespace vesk::core::hashing
