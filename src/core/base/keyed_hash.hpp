// The hash of every table keyed by text or bytes that come from outside: keyed
// with secrets drawn per process from the operating system's random source,
// so that nobody without them can choose keys that share a slot and flood a
// table into quadratic time. Its values differ from process to process: they
// place keys in tables and are never stored or shown.
//
// Two functions share the work, both keyed pseudo-random functions:
// - Keys of at most 15 bytes (nearly every word, every code point), where
//   the processor has the AES instructions: the 16-byte block of the bytes,
//   zero-padded, with the length in the last byte (one block per key, never
//   the same for two keys), through four AES rounds under five independent
//   secret 128-bit round keys, its halves folded by XOR. The rounds make a
//   permutation of the block, so distinct keys never share all 128 bits; by
//   the wide-trail bound every differential trail over four rounds has at
//   least 25 active S-boxes (probability at most 2^-150), so no difference
//   between chosen keys leads to a predictable difference of their hashes,
//   and the known four-round properties distinguish the rounds only on sets
//   of 2^32 chosen blocks whose outputs are seen, which a table never shows.
//   This costs about a third of the instructions of SipHash on a word.
// - Keys of 16 to 128 bytes (long tokens, addresses), with the same
//   instructions: each 16-byte block of the key (the last one ending with
//   the key, so overlapping the one before) XORed with a secret offset of its
//   position, through the same four rounds; the blocks' results XORed; that
//   sum with the length in the last byte through the rounds once more. With
//   the rounds as a secret random function, which the argument above gives,
//   the sum of distinct inputs is unknown to anyone without the secrets: two
//   keys of one length collide only by chance, and the length keeps keys of
//   different lengths apart. The offsets keep a block's value from being
//   moved to another position with the same effect. The blocks go through
//   the rounds side by side, where SipHash takes them one after another.
// - Every other key: SipHash-1-3 under a secret 128-bit key.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/siphash.hpp"

#if defined(__x86_64__) && defined(__AES__)
#include <wmmintrin.h>
#define VESK_KEYED_AES 1
#else
#define VESK_KEYED_AES 0
#endif

// Whether a short key's block is read with one 16-byte load, past the key's
// end but never past the end of its memory page, and so never from memory
// that cannot be read. The sanitizers would report the bytes beyond the key
// as a read outside the object; their builds read the key piece by piece.
#if defined(__SANITIZE_ADDRESS__)
#define VESK_WHOLE_BLOCK_READS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VESK_WHOLE_BLOCK_READS 0
#endif
#endif
#ifndef VESK_WHOLE_BLOCK_READS
#define VESK_WHOLE_BLOCK_READS VESK_KEYED_AES
#endif

namespace vesk::core {

// The secrets of one process, drawn independently.
struct ProcessKeys {
    SipKey sip;
    uint64_t rounds[10] = {};   // the five AES round keys, low word first
    uint64_t offsets[16] = {};  // the block offsets of keys of 16 to 128 bytes, by position
    bool aes = false;           // whether this processor has the AES instructions
};

// Keys up to this many bytes take the AES rounds in one block; up to
// kBlockKeyBytes, block by block.
inline constexpr size_t kShortKeyBytes = 15, kBlockKeyBytes = 128;

namespace detail {

// The keys in place, so that reading them is one load that does not wait
// for another. `phase` says how far they are: kKeysReady once they may be
// read; while a thread writes them, kKeysWriting with that thread's process
// id in the bits above.
inline constexpr uint64_t kKeysWriting = 1, kKeysReady = 2, kKeysPhaseMask = 3;
struct alignas(64) KeyStore {
    std::atomic<uint64_t> phase{0};
    ProcessKeys keys;
};
extern KeyStore g_key_store;
void draw_process_keys() noexcept;

// The SipHash roads, out of line so that the short road stays small where it
// is inlined into loops: a key's bytes, and a short key's block.
uint64_t sip_bytes(const unsigned char* p, size_t n) noexcept;
uint64_t sip_block(uint64_t lo, uint64_t hi) noexcept;
#if VESK_KEYED_AES
// A key of 16 to 128 bytes, block by block, on a processor with AES.
uint64_t aes_blocks(const unsigned char* p, size_t n) noexcept;
#endif

// The block of a key of n <= 15 bytes: its bytes, zero-padded, little-endian
// in two words, and n in the top byte.
[[gnu::always_inline]] inline void short_block(const unsigned char* p, size_t n, uint64_t& lo, uint64_t& hi) noexcept {
    if (n >= 8) {
        lo = load_le64(p);
        hi = n > 8 ? load_le64(p + n - 8) >> (8 * (16 - n)) : 0;
    } else {
        lo = load_tail(p, n, 0);
        hi = 0;
    }
    hi |= uint64_t{n} << 56;
}

#if VESK_KEYED_AES
[[gnu::always_inline]] inline __m128i block_vector(uint64_t lo, uint64_t hi) noexcept {
    return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

// 16 bytes 0xFF, then 16 zero bytes: the 16 from 16 - n on keep the first n.
inline constexpr unsigned char kKeepFirst[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// short_block in a vector register. Loaded whole, the block costs no branch
// on the key's length, which in a loop over words of many lengths costs more
// than all the rest of the hash.
[[gnu::always_inline]] inline __m128i short_block_vector(const unsigned char* p, size_t n) noexcept {
#if VESK_WHOLE_BLOCK_READS
    // n > 0: p points at a byte of the key, so its whole page can be read.
    if (n != 0 && (reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - 16) [[likely]] {
        const __m128i bytes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepFirst + 16 - n)));
        return _mm_or_si128(bytes, _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(n)), 15));
    }
#endif
    uint64_t lo, hi;
    short_block(p, n, lo, hi);
    return block_vector(lo, hi);
}

// The four rounds under the secret round keys.
[[gnu::always_inline]] inline __m128i aes_permute(const ProcessKeys& k, __m128i block) noexcept {
    auto key = [&](int i) { return block_vector(k.rounds[2 * i], k.rounds[2 * i + 1]); };
    __m128i x = _mm_xor_si128(block, key(0));
    x = _mm_aesenc_si128(x, key(1));
    x = _mm_aesenc_si128(x, key(2));
    x = _mm_aesenc_si128(x, key(3));
    return _mm_aesenc_si128(x, key(4));
}

// The rounds, then the block's halves folded.
[[gnu::always_inline]] inline uint64_t aes_rounds(const ProcessKeys& k, __m128i block) noexcept {
    const __m128i x = aes_permute(k, block);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(x)) ^
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
}
#endif

}  // namespace detail

// The secrets of this process, drawn at first use (a forked child keeps its
// parent's). Drawing takes no lock, so a fork can never leave one held.
[[gnu::always_inline]] inline const ProcessKeys& process_keys() noexcept {
    if (detail::g_key_store.phase.load(std::memory_order_acquire) != detail::kKeysReady) [[unlikely]]
        detail::draw_process_keys();
    return detail::g_key_store.keys;
}

// The keyed hash of a short key's block (see short_block).
[[gnu::always_inline]] inline uint64_t keyed_hash_block(uint64_t lo, uint64_t hi) noexcept {
#if VESK_KEYED_AES
    const ProcessKeys& k = process_keys();
    if (k.aes) [[likely]]
        return detail::aes_rounds(k, detail::block_vector(lo, hi));
#endif
    return detail::sip_block(lo, hi);
}

// The keyed hash of outside bytes.
[[gnu::always_inline]] inline uint64_t keyed_hash(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    if (n > kShortKeyBytes) {
#if VESK_KEYED_AES
        if (n <= kBlockKeyBytes && process_keys().aes) return detail::aes_blocks(p, n);
#endif
        return detail::sip_bytes(p, n);
    }
#if VESK_KEYED_AES
    const ProcessKeys& k = process_keys();
    if (k.aes) [[likely]]
        return detail::aes_rounds(k, detail::short_block_vector(p, n));
#endif
    uint64_t lo, hi;
    detail::short_block(p, n, lo, hi);
    return detail::sip_block(lo, hi);
}

// Integers that stand for outside text (a packed n-gram, the words of a short
// item), hashed as their little-endian bytes in order.
template <std::same_as<uint64_t>... Words>
inline uint64_t keyed_hash_words(Words... words) noexcept {
    if constexpr (sizeof...(Words) == 1) {
        return keyed_hash_block(words..., uint64_t{8} << 56);
    } else {
        detail::SipState s(process_keys().sip);
        (s.absorb(words), ...);
        s.absorb(uint64_t{8 * sizeof...(Words)} << 56);
        return s.finish();
    }
}

// A pair of texts as one message: the first's length, then both texts' bytes,
// so that no two distinct pairs are the same message.
uint64_t keyed_hash(std::string_view first, std::string_view second) noexcept;

}  // namespace vesk::core
