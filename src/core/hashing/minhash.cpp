// MinHash signatures. Every call gathers its items into a per-thread
// collector, which drops repeats (a repeated item cannot lower a minimum) and
// reads each item of at most 32 bytes once, as the one or two word pairs its
// hash mixes; then every permutation takes all items in turn, keeping its
// keys and its running minimum in registers (eight permutations at a time
// where the processor has AVX-512).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/string_map.hpp"
#include "core/hashing/detail/minhash_kernels.hpp"
#include "core/hashing/fold_hash.hpp"
#include "core/hashing/minhash.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::hashing {
namespace {

// Keys of this many permutations are derived at a time (8 KiB).
constexpr size_t kKeyBlock = 256;

SignatureValues empty_signature(uint64_t num_perm) {
    if (num_perm > std::numeric_limits<size_t>::max() / sizeof(uint64_t)) throw_memory();
    return SignatureValues(static_cast<size_t>(num_perm), kEmptySlot);
}

using detail::MediumItem;
using detail::ShortItem;

// The items of one signature, repeats dropped when `distinct`. Kept per
// thread, so that signing many texts allocates nothing after the first.
class Collector {
  public:
    // Starts a signature of about `expected` items; the table of short items
    // is sized for them, so that it stays at most half full.
    void reset(bool distinct, size_t expected) {
        distinct_ = distinct;
        shorts_.clear();
        mediums_.clear();
        longs_.clear();
        long_words_.clear();
        seen_long_.clear();
        table_.clear();
        slot_hashes_.clear();
        if (distinct_) table_.assign(std::bit_ceil(std::max<size_t>(16, 2 * expected)), kFree);
    }

    void add(std::string_view item) {
        if (item.size() > detail::kShortMax) {
            if (distinct_ && !seen_long_.insert(item).second) return;
            if (item.size() <= detail::kMediumMax) mediums_.push_back(detail::pair_item<2>(item));
            else longs_.push_back(detail::long_item(item, long_words_));
            return;
        }
        const ShortItem s = detail::pair_item<1>(item);
        if (distinct_ && !first_time(s, keyed_hash(item))) return;
        shorts_.push_back(s);
    }

    SignatureValues sign(const MinHasher& hasher) const {
        SignatureValues sig = empty_signature(hasher.num_perm);
        if (shorts_.empty() && mediums_.empty() && longs_.empty()) return sig;
        SeedKeys keys[kKeyBlock];
        const size_t total = sig.size();
        for (size_t first = 0; first < total; first += kKeyBlock) {
            const size_t n = std::min(kKeyBlock, total - first);
            for (size_t i = 0; i < n; ++i) keys[i] = seeded_keys(hasher.seed + first + i);
            uint64_t* slots = sig.data() + first;
            if (!shorts_.empty()) detail::lower<1>(keys, n, shorts_, slots);
            if (!mediums_.empty()) detail::lower<2>(keys, n, mediums_, slots);
            if (!longs_.empty()) detail::lower_long(keys, n, longs_, long_words_.data(), slots);
        }
        return sig;
    }

    // Gives back the memory of an unusually large signature (a long text), so
    // that a thread does not keep it for the rest of the process.
    void trim() {
        if (shorts_.capacity() + mediums_.capacity() + longs_.capacity() + long_words_.capacity() / 2 +
                table_.capacity() <=
            kKeptItems)
            return;
        shorts_ = {};
        mediums_ = {};
        longs_ = {};
        long_words_ = {};
        seen_long_ = {};
        table_ = {};
        slot_hashes_ = {};
    }

  private:
    static constexpr uint32_t kFree = UINT32_MAX;
    static constexpr size_t kKeptItems = 1 << 16;

    // Whether a short item is new; records it. Open addressing over indices
    // into shorts_, probed linearly from the slot that the item's keyed hash
    // names, so that no crafted set of items can be made to share slots and
    // turn the drop of repeats quadratic (the signatures do not depend on it).
    bool first_time(const ShortItem& s, uint64_t hash) {
        // Past 2^32 - 1 items repeats are hashed again: harmless, only slower.
        if (shorts_.size() >= kFree) return true;
        if (2 * (shorts_.size() + 1) > table_.size()) grow();
        const size_t mask = table_.size() - 1;
        for (size_t h = hash & mask;; h = (h + 1) & mask) {
            const uint32_t at = table_[h];
            if (at == kFree) {
                table_[h] = static_cast<uint32_t>(shorts_.size());
                slot_hashes_.push_back(hash);
                return true;
            }
            if (shorts_[at] == s) return false;
        }
    }

    void grow() {
        table_.assign(std::max<size_t>(16, 2 * table_.size()), kFree);
        const size_t mask = table_.size() - 1;
        for (uint32_t i = 0; i < slot_hashes_.size(); ++i) {
            size_t h = slot_hashes_[i] & mask;
            while (table_[h] != kFree) h = (h + 1) & mask;
            table_[h] = i;
        }
    }

    bool distinct_ = true;
    std::vector<ShortItem> shorts_;
    std::vector<MediumItem> mediums_;
    std::vector<detail::LongItem> longs_;
    std::vector<uint64_t> long_words_;  // the word pairs of the long items
    StringViewSet seen_long_;
    std::vector<uint32_t> table_;
    std::vector<uint64_t> slot_hashes_;  // by short item, while repeats are dropped
};

// The collector of this thread, reset for one signature and trimmed after
// it. With one permutation, dropping repeats costs as much as hashing them.
// The thread's collector is found once per signature, not once per item:
// in a shared library every use of a thread_local asks the loader for it.
class CollectorUse {
  public:
    CollectorUse(const MinHasher& hasher, size_t expected) : c_(mine()) { c_->reset(hasher.num_perm > 1, expected); }
    ~CollectorUse() { c_->trim(); }
    CollectorUse(const CollectorUse&) = delete;
    CollectorUse& operator=(const CollectorUse&) = delete;
    Collector* operator->() { return c_; }

  private:
    // The address is hidden from the optimizer: known to be the
    // thread_local's, it would be asked of the loader again inside the loop
    // instead of kept in a register.
    static Collector* mine() {
        Collector* c = &mine_;
        asm("" : "+r"(c));
        return c;
    }

    static thread_local Collector mine_;
    Collector* c_;
};
thread_local Collector CollectorUse::mine_;

SignatureValues sign(const MinHasher& hasher, std::span<const std::string_view> items) {
    CollectorUse c(hasher, items.size());
    for (std::string_view item : items) c->add(item);
    return c->sign(hasher);
}

void check_window(uint64_t shingle_size) {
    if (shingle_size == 0) throw_value(std::string(kZeroWindowText));
}

}  // namespace

namespace detail {

#if defined(__x86_64__)
namespace {
bool has_avx512() noexcept {
    static const bool avx512 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f");
    }();
    return avx512;
}
}  // namespace
#endif

template <size_t P>
void lower_portable(const SeedKeys* keys, size_t n, std::span<const PairItem<P>> items, uint64_t* slots) noexcept {
    for (size_t i = 0; i < n; ++i) {
        const SeedKeys k = keys[i];
        uint64_t m = slots[i];
        for (const PairItem<P>& s : items) {
            FoldState state(k.mix, k.start_times_m + s.len_m);
            for (size_t j = 0; j < P; ++j) state.mix(s.a[j], s.b[j]);
            state.terminate();
            m = std::min(m, state.result());
        }
        slots[i] = m;
    }
}

template <size_t P>
void lower(const SeedKeys* keys, size_t n, std::span<const PairItem<P>> items, uint64_t* slots) noexcept {
#if defined(__x86_64__)
    if (has_avx512() && n >= 8) return lower_avx512<P>(keys, n, items, slots);
#endif
    lower_portable<P>(keys, n, items, slots);
}

void lower_long_portable(const SeedKeys* keys, size_t n, std::span<const LongItem> items, const uint64_t* words,
                         uint64_t* slots) noexcept {
    for (size_t i = 0; i < n; ++i) {
        uint64_t m = slots[i];
        for (const LongItem& s : items) {
            FoldState state(keys[i].mix, keys[i].start_times_m + s.len_m);
            for (size_t j = 0; j < s.pairs; ++j) state.mix(words[2 * (s.first + j)], words[2 * (s.first + j) + 1]);
            state.terminate();
            m = std::min(m, state.result());
        }
        slots[i] = m;
    }
}

void lower_long(const SeedKeys* keys, size_t n, std::span<const LongItem> items, const uint64_t* words,
                uint64_t* slots) noexcept {
#if defined(__x86_64__)
    if (has_avx512() && n >= 8) return lower_long_avx512(keys, n, items, words, slots);
#endif
    lower_long_portable(keys, n, items, words, slots);
}

template void lower_portable<1>(const SeedKeys*, size_t, std::span<const ShortItem>, uint64_t*) noexcept;
template void lower_portable<2>(const SeedKeys*, size_t, std::span<const MediumItem>, uint64_t*) noexcept;
template void lower<1>(const SeedKeys*, size_t, std::span<const ShortItem>, uint64_t*) noexcept;
template void lower<2>(const SeedKeys*, size_t, std::span<const MediumItem>, uint64_t*) noexcept;

}  // namespace detail

SignatureValues minhash_set_signature(const MinHasher& hasher, std::span<const std::string_view> items) {
    return sign(hasher, items);
}

SignatureValues minhash_char_shingle_signature(const MinHasher& hasher, std::string_view text, uint64_t shingle_size) {
    check_window(shingle_size);
    const size_t chars = unicode::count_chars(text.data(), text.size());
    if (chars < shingle_size) return empty_signature(hasher.num_perm);
    // Windows are byte ranges of the text itself: start and end step one
    // character at a time, `shingle_size` characters apart.
    CollectorUse c(hasher, chars - static_cast<size_t>(shingle_size) + 1);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t start = 0, end = 0;
    for (uint64_t i = 0; i < shingle_size; ++i) end += unicode::utf8_len_from_lead(p[end]);
    for (;;) {
        c->add(text.substr(start, end - start));
        if (end == text.size()) break;
        start += unicode::utf8_len_from_lead(p[start]);
        end += unicode::utf8_len_from_lead(p[end]);
    }
    return c->sign(hasher);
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
