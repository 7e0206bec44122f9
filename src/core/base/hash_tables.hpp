// Every hash table of the project, and the hashers it may take.
//
// A table whose keys an outsider can choose must not place them by a hash
// anyone can compute: keys crafted to share a slot turn each insertion into
// a walk over all the others, and the call into quadratic time. Text is
// chosen by an outsider, and so are numbers that follow it or the caller's
// choice: words numbered in order of first sight, ids the caller picks,
// band keys of signatures the caller hands in, node addresses in a decoded
// image, and tuples of those. Abseil's own hash of an integer is no help
// there: one multiplication of the key plus a seed that is the address of a
// variable, as random as the address space layout and, by its own account,
// no defence.
//
// So every table is a HashMap or HashSet below, which take no default hasher
// and accept only the hashers of this header, each of them keyed with the
// process's secrets (keyed_hash.hpp). The compiler holds every table to that;
// the source check tests/layers/hash_tables.py keeps Abseil's and the
// standard library's tables and hashes out of every other file. The two
// caches written by hand that place entries by a hash take theirs from the
// end of this header, unkeyed, each with its reason.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "core/base/keyed_hash.hpp"

namespace vesk::core {

// Text, looked up by views without a copy.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return keyed_hash(s); }
};
struct StringEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Pairs of texts, looked up by pairs of views.
struct StringPairHash {
    using is_transparent = void;
    size_t operator()(std::pair<std::string_view, std::string_view> p) const noexcept {
        return keyed_hash(p.first, p.second);
    }
    size_t operator()(const std::pair<std::string, std::string>& p) const noexcept {
        return keyed_hash(p.first, p.second);
    }
};
struct StringPairEq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
        return std::string_view(a.first) == std::string_view(b.first) &&
               std::string_view(a.second) == std::string_view(b.second);
    }
};

// An integer with its keyed hash, for a key looked up more than once (a
// prefetch, then the find or the insert) at the cost of one hash. Made by
// of(); a default one is a placeholder to be assigned before use.
class HashedInt {
  public:
    HashedInt() = default;
    static HashedInt of(uint64_t v) noexcept { return HashedInt(v, keyed_hash_words(v)); }
    uint64_t value() const noexcept { return value_; }
    size_t hash() const noexcept { return hash_; }
    explicit operator uint64_t() const noexcept { return value_; }

  private:
    HashedInt(uint64_t v, size_t h) noexcept : value_(v), hash_(h) {}
    uint64_t value_ = 0;
    size_t hash_ = 0;
};

// Integers of up to 64 bits: ids, word numbers and n-grams of them packed
// into one word, band keys, addresses. A table that also takes IntEq looks
// keys up by a HashedInt as well.
struct IntHash {
    using is_transparent = void;
    size_t operator()(uint64_t v) const noexcept { return keyed_hash_words(v); }
    size_t operator()(const HashedInt& k) const noexcept { return k.hash(); }
};
struct IntEq {
    using is_transparent = void;
    bool operator()(uint64_t a, uint64_t b) const noexcept { return a == b; }
    bool operator()(const HashedInt& a, uint64_t b) const noexcept { return a.value() == b; }
    bool operator()(uint64_t a, const HashedInt& b) const noexcept { return a == b.value(); }
};

// A key of at most 15 bytes held as the block that the keyed hash makes of a
// short key (short_block in keyed_hash.hpp): its bytes little-endian in `lo`
// and the low seven bytes of `hi`, its length in hi's top byte. Small numbers
// side by side (two word numbers, a class, a count) make one such key, no
// larger than they are, hashed in one step as their bytes.
struct BlockKey {
    uint64_t lo = 0, hi = 0;

    // The eight bytes of `first`, then the low `bytes` (at most 7) of `second`.
    static constexpr BlockKey of(uint64_t first, uint64_t second, unsigned bytes) noexcept {
        return {first, (second & ((uint64_t{1} << (8 * bytes)) - 1)) | uint64_t{8 + bytes} << 56};
    }
    bool operator==(const BlockKey&) const = default;
};
struct BlockHash {
    size_t operator()(const BlockKey& k) const noexcept { return keyed_hash_block(k.lo, k.hi); }
};

// The keyed hash of a key, made once and carried in the key (member `hash`),
// for keys hashed on their way to the table anyway (to choose a shard, to be
// compared first). Only the keyed hash makes one.
class KeyedDigest {
  public:
    static KeyedDigest of(std::string_view bytes) noexcept { return KeyedDigest(keyed_hash(bytes)); }
    static KeyedDigest of(std::string_view first, std::string_view second) noexcept {
        return KeyedDigest(keyed_hash(first, second));
    }
    uint64_t value() const noexcept { return value_; }
    bool operator==(const KeyedDigest&) const = default;

  private:
    explicit KeyedDigest(uint64_t v) noexcept : value_(v) {}
    uint64_t value_;
};
struct CarriedHash {
    template <class K>
        requires std::same_as<std::remove_cv_t<decltype(K::hash)>, KeyedDigest>
    size_t operator()(const K& k) const noexcept {
        return k.hash.value();
    }
};

// The hashers a table may take: these, and nothing else.
template <class H>
concept TableHasher = std::same_as<H, StringHash> || std::same_as<H, StringPairHash> || std::same_as<H, IntHash> ||
                      std::same_as<H, BlockHash> || std::same_as<H, CarriedHash>;

template <class K, class V, TableHasher H, class Eq = std::equal_to<K>>
using HashMap = absl::flat_hash_map<K, V, H, Eq>;
template <class K, TableHasher H, class Eq = std::equal_to<K>>
using HashSet = absl::flat_hash_set<K, H, Eq>;

// Unkeyed hashes, for the two caches that hold at most two entries per slot
// and keep no other: keys that share a slot only push each other out (a
// node written again, a dict built instead of copied), so no choice of keys
// makes any lookup longer, and each must stay unkeyed for its own reason.

// The FST builder's register of written nodes, FNV-1a over the 64-bit fields
// of a node: where the register finds a node decides the bytes of the image,
// which must be the same in every process that builds it from the same keys.
class StableWordsHash {
  public:
    void add(uint64_t word) noexcept { h_ = (h_ ^ word) * 0x100000001b3ull; }
    uint64_t value() const noexcept { return h_; }

  private:
    uint64_t h_ = 0xcbf29ce484222325ull;
};

// The templates of result dicts by the bits of their values: a multiply per
// value, since the cache sits on the path of every result of a one-pair
// measure and a keyed hash would cost more than most misses save.
class CacheWordsHash {
  public:
    void add(uint64_t word) noexcept { h_ = (h_ ^ word) * 0x9E3779B97F4A7C15u; }
    uint64_t value() const noexcept { return h_; }

  private:
    uint64_t h_ = 0;
};

}  // namespace vesk::core
