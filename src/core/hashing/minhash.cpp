// MinHash signatures. Every call gathers its items as byte views, drops
// repeats (a repeated item cannot lower a minimum), then hashes each distinct
// item under every permutation with the permutations innermost, so that an
// item's words are read once and the keys of a block of permutations stay in
// the first-level cache.
#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "absl/container/flat_hash_set.h"
#include "core/hashing/hashing.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::hashing {
namespace {

// Keys of this many permutations are derived at a time (8 KiB).
constexpr size_t kKeyBlock = 256;

SignatureValues empty_signature(uint64_t num_perm) {
    if (num_perm > std::numeric_limits<size_t>::max() / sizeof(uint64_t)) throw std::bad_alloc();
    return SignatureValues(static_cast<size_t>(num_perm), kEmptySlot);
}

// Lowers slots [0, n) of `slots` with the hashes of one item under the keys.
void lower_with(uint64_t* slots, const SeedKeys* keys, size_t n, std::string_view item) {
    const auto* p = reinterpret_cast<const unsigned char*>(item.data());
    const size_t len = item.size();
    if (len <= 16) {
        // One word pair: read it once for all permutations.
        uint64_t a = 0, b = 0;
        read_word_pairs(p, len, [&](uint64_t x, uint64_t y) { a = x, b = y; });
        for (size_t i = 0; i < n; ++i) {
            FoldState s(keys[i].mix, length_step(keys[i].start_times_m, len));
            s.mix(a, b);
            s.terminate();
            slots[i] = std::min(slots[i], s.result());
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) slots[i] = std::min(slots[i], seeded_hash(keys[i], item));
}

SignatureValues sign_distinct(const MinHasher& hasher, std::span<const std::string_view> items) {
    SignatureValues sig = empty_signature(hasher.num_perm);
    if (items.empty()) return sig;
    SeedKeys keys[kKeyBlock];
    const size_t total = sig.size();
    for (size_t first = 0; first < total; first += kKeyBlock) {
        const size_t n = std::min(kKeyBlock, total - first);
        for (size_t i = 0; i < n; ++i) keys[i] = seeded_keys(hasher.seed + first + i);
        for (std::string_view item : items) lower_with(sig.data() + first, keys, n, item);
    }
    return sig;
}

// The distinct items, in first-seen order.
std::vector<std::string_view> distinct(std::span<const std::string_view> items) {
    absl::flat_hash_set<std::string_view> seen;
    seen.reserve(items.size());
    std::vector<std::string_view> out;
    out.reserve(items.size());
    for (std::string_view s : items)
        if (seen.insert(s).second) out.push_back(s);
    return out;
}

SignatureValues sign(const MinHasher& hasher, std::span<const std::string_view> items) {
    // With one permutation, dropping repeats costs as much as hashing them.
    if (hasher.num_perm <= 1) return sign_distinct(hasher, items);
    return sign_distinct(hasher, distinct(items));
}

void check_window(uint64_t shingle_size) {
    if (shingle_size == 0) throw_value(std::string(kZeroWindowText));
}

}  // namespace

SignatureValues minhash_set_signature(const MinHasher& hasher, std::span<const std::string_view> items) {
    return sign(hasher, items);
}

SignatureValues minhash_char_shingle_signature(const MinHasher& hasher, std::string_view text,
                                               uint64_t shingle_size) {
    check_window(shingle_size);
    const size_t chars = unicode::count_chars(text.data(), text.size());
    if (chars < shingle_size) return empty_signature(hasher.num_perm);
    // Windows are byte ranges of the text itself: start and end step one
    // character at a time, `shingle_size` characters apart.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::vector<std::string_view> windows;
    windows.reserve(chars - static_cast<size_t>(shingle_size) + 1);
    size_t start = 0, end = 0;
    for (uint64_t i = 0; i < shingle_size; ++i) end += unicode::utf8_len_from_lead(p[end]);
    for (;;) {
        windows.push_back(text.substr(start, end - start));
        if (end == text.size()) break;
        start += unicode::utf8_len_from_lead(p[start]);
        end += unicode::utf8_len_from_lead(p[end]);
    }
    return sign(hasher, windows);
}

SignatureValues minhash_token_shingle_signature(const MinHasher& hasher, std::span<const std::string_view> tokens,
                                                uint64_t shingle_size) {
    check_window(shingle_size);
    if (tokens.size() < shingle_size) return empty_signature(hasher.num_perm);
    const size_t n = static_cast<size_t>(shingle_size);
    // A window of consecutive tokens joined by single spaces is a substring of
    // all tokens joined that way: join once, cut the windows from it.
    size_t bytes = tokens.size();
    for (std::string_view t : tokens) bytes += t.size();
    std::string joined;
    joined.reserve(bytes);
    std::vector<size_t> starts;
    starts.reserve(tokens.size() + 1);
    for (std::string_view t : tokens) {
        starts.push_back(joined.size());
        joined.append(t);
        joined.push_back(' ');
    }
    starts.push_back(joined.size());
    const std::string_view all(joined);
    std::vector<std::string_view> windows;
    windows.reserve(tokens.size() - n + 1);
    for (size_t i = 0; i + n <= tokens.size(); ++i)
        windows.push_back(all.substr(starts[i], starts[i + n] - 1 - starts[i]));  // without the last space
    return sign(hasher, windows);
}

void throw_size_mismatch(uint64_t expected, uint64_t actual) {
    throw_value("MinHash signature size mismatch: expected " + std::to_string(expected) + " permutations, got " +
                std::to_string(actual));
}

double signature_agreement(std::span<const uint64_t> a, std::span<const uint64_t> b) noexcept {
    if (a.empty()) return 0.0;
    size_t equal = 0;
    for (size_t i = 0; i < a.size(); ++i) equal += a[i] == b[i];
    return static_cast<double>(equal) / static_cast<double>(a.size());
}

double MinHashSignature::jaccard(const MinHashSignature& other) const {
    if (values.size() != other.values.size()) throw_size_mismatch(values.size(), other.values.size());
    return signature_agreement(values, other.values);
}

}  // namespace vesk::core::hashing
