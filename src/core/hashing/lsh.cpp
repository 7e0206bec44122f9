// The banded LSH index over MinHash signatures, and the choice of bands and
// rows for a target similarity.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/hashing/fold_hash.hpp"
#include "core/hashing/lsh.hpp"
#include "core/hashing/minhash.hpp"
#include "core/persist/compact.hpp"

namespace vesk::core::hashing {

// --------------------------------------------------------- bands and rows
namespace {

using u128 = unsigned __int128;

// Widens to 128 bits before multiplying, so a * b cannot wrap for any 64-bit operands; the
// remainder is below m, so narrowing it back is exact.
uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t m) noexcept {
    return static_cast<uint64_t>(static_cast<u128>(a) * b % m);
}

// Square-and-multiply from the lowest bit of exp: for 3^5 mod 7, the bits 101 give r = 3, then
// base 2 and then 4, then r = 12 mod 7 = 5, which matches 243 mod 7.
uint64_t pow_mod(uint64_t base, uint64_t exp, uint64_t m) noexcept {
    uint64_t r = 1;
    base %= m;
    for (; exp; exp >>= 1) {
        if (exp & 1) r = mul_mod(r, base, m);
        base = mul_mod(base, base, m);
    }
    return r;
}

// These twelve primes serve both as trial divisors and as Miller-Rabin bases.
constexpr uint64_t kSmallPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

// Miller-Rabin with the first twelve primes as bases: exact below 2^64.
bool is_prime(uint64_t n) noexcept {
    if (n < 2) return false;
    // A hit means n is composite unless n is that prime itself, so 7 is prime and 49 is not. Past
    // this loop n is odd and coprime to every base.
    for (uint64_t p : kSmallPrimes)
        if (n % p == 0) return n == p;
    // Writes n - 1 as d x 2^s with d odd; for n = 41, 40 = 5 x 2^3, so d = 5 and s = 3.
    uint64_t d = n - 1;
    int s = 0;
    for (; (d & 1) == 0; d >>= 1) ++s;
    // A base passes when a^d is 1 or n - 1, or when one of up to s - 1 squarings reaches n - 1. A
    // base that never reaches n - 1 proves n composite.
    for (uint64_t a : kSmallPrimes) {
        uint64_t x = pow_mod(a, d, n);
        if (x == 1 || x == n - 1) continue;
        bool composite = true;
        for (int i = 1; i < s && composite; ++i) {
            x = mul_mod(x, x, n);
            composite = x != n - 1;
        }
        if (composite) return false;
    }
    return true;
}

uint64_t abs_diff(uint64_t a, uint64_t b) noexcept { return a > b ? a - b : b - a; }

// A non-trivial factor of an odd composite n (Pollard's rho, Brent's cycle
// search with batched gcds).
uint64_t find_factor(uint64_t n) noexcept {
    // The number of |x - y| factors folded into q before one gcd. Fewer gcds cost a possible
    // overshoot, which the retrace below repairs.
    constexpr uint64_t kBatch = 128;
    // Each c gives a different map v^2 + c. When a run ends with d == n, the next c is tried,
    // which relies on n being composite.
    for (uint64_t c = 1;; ++c) {
        auto f = [&](uint64_t v) { return static_cast<uint64_t>((static_cast<u128>(v) * v + c) % n); };
        uint64_t y = 2, x = 2, saved = 2, q = 1, d = 1;
        // Brent's search: x holds y's value at the start of each doubling round while y runs r
        // more steps, so any cycle length is caught once r exceeds it.
        for (uint64_t r = 1; d == 1; r *= 2) {
            x = y;
            for (uint64_t i = 0; i < r; ++i) y = f(y);
            for (uint64_t k = 0; k < r && d == 1; k += kBatch) {
                // Remembers y at the start of each chunk, so an overshooting chunk can be replayed
                // from there.
                saved = y;
                for (uint64_t i = 0; i < std::min(kBatch, r - k); ++i) {
                    y = f(y);
                    q = mul_mod(q, abs_diff(x, y), n);
                }
                d = std::gcd(q, n);
            }
        }
        if (d == n) {  // the batch overshot: retrace it one step at a time
            do {
                // Taking the gcd after each single step finds the first step that shares a factor.
                // If even that gives n, control falls to the outer loop and the next c.
                saved = f(saved);
                d = std::gcd(abs_diff(x, saved), n);
            } while (d == 1);
        }
        if (d != n) return d;
    }
}

// Appends the prime factors with multiplicity, in no particular order: 120 gives 2, 2, 2, 3, 5.
void prime_factors(uint64_t n, std::vector<uint64_t>& out) {
    for (uint64_t p : kSmallPrimes)
        while (n % p == 0) out.push_back(p), n /= p;
    // Whatever is left is 1, a prime, or an odd composite whose factors all exceed 37, which is
    // what find_factor needs.
    if (n == 1) return;
    if (is_prime(n)) {
        out.push_back(n);
        return;
    }
    const uint64_t d = find_factor(n);
    prime_factors(d, out);
    prime_factors(n / d, out);
}

// Every divisor of n >= 1, ascending. Factoring first keeps this fast for any
// 64-bit n, where trial division up to the square root would take seconds.
std::vector<uint64_t> divisors(uint64_t n) {
    std::vector<uint64_t> primes;
    prime_factors(n, primes);
    std::sort(primes.begin(), primes.end());
    // Each group of equal primes multiplies the divisors found so far by every power of that
    // prime: 12 = 2 x 2 x 3 grows {1} to {1, 2, 4}, then to {1, 2, 4, 3, 6, 12}, and sorting gives
    // the ascending order.
    std::vector<uint64_t> out{1};
    for (size_t i = 0; i < primes.size();) {
        size_t j = i;
        while (j < primes.size() && primes[j] == primes[i]) ++j;
        // Only the entries present before this prime are multiplied, so that p^2 x p is never
        // made.
        const size_t before = out.size();
        uint64_t power = 1;
        for (size_t e = i; e < j; ++e) {
            power *= primes[i];
            for (size_t k = 0; k < before; ++k) out.push_back(out[k] * power);
        }
        i = j;
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::pair<uint64_t, uint64_t> lsh_params_for_threshold(uint64_t num_perm, double threshold) {
    // A NaN or infinite threshold gives an error that is never below best_error, so this default
    // survives.
    std::pair<uint64_t, uint64_t> best{1, num_perm};
    if (num_perm == 0) return best;
    double best_error = std::numeric_limits<double>::max();
    for (uint64_t rows : divisors(num_perm)) {  // ascending: ties keep the smaller rows
        // For num_perm 128 and threshold 0.5: rows 4 give 32^(-1/4) ≈ 0.42 (error 0.08) and rows 8
        // give 16^(-1/8) ≈ 0.71 (error 0.21), so (32, 4) wins.
        const uint64_t bands = num_perm / rows;
        const double error =
            std::fabs(std::pow(1.0 / static_cast<double>(bands), 1.0 / static_cast<double>(rows)) - threshold);
        if (error < best_error) {
            best_error = error;
            best = {bands, rows};
        }
    }
    return best;
}

// ------------------------------------------------------------------ index

namespace {

size_t checked_size(uint64_t n, size_t elem_size) {
    // An element count whose byte size would overflow size_t is reported as memory exhaustion,
    // rather than letting the requested size wrap.
    if (n > std::numeric_limits<size_t>::max() / elem_size) throw_memory();
    return static_cast<size_t>(n);
}

// Band keys are computed and their map slots prefetched this many at a time,
// so that the cache misses of one signature's bands overlap.
constexpr size_t kKeyBatch = 16;

// The slots one query has met, one bit each, kept per thread (queries share
// the index) and cleared after every query.
class SlotMarks {
  public:
    // Grows to ceil(slots / 64) zeroed words (130 slots need 3) and never shrinks, so the words
    // are reused by later queries on any index.
    void fit(size_t slots) {
        const size_t words = (slots + 63) / 64;
        if (bits_.size() < words) bits_.resize(words, 0);
    }
    // Slot s is bit s % 64 of word s / 64.
    bool test(uint32_t s) const noexcept { return (bits_[s >> 6] >> (s & 63)) & 1; }
    void set(uint32_t s) noexcept { bits_[s >> 6] |= uint64_t{1} << (s & 63); }
    void reset(uint32_t s) noexcept { bits_[s >> 6] &= ~(uint64_t{1} << (s & 63)); }

  private:
    std::vector<uint64_t> bits_;
};

// Per thread, so concurrent const queries on one index never share marks.
thread_local SlotMarks t_marks;

// Clears the marks of the collected slots however the query ends.
struct MarksReset {
    SlotMarks& marks;
    const std::vector<uint32_t>& slots;
    // Clears exactly the listed slots, which is why every mark must be listed before it is set.
    ~MarksReset() {
        for (uint32_t s : slots) marks.reset(s);
    }
};

}  // namespace

MinHashIndex::MinHashIndex(LshShape shape) : bands_(shape.bands), rows_(shape.rows) {
    const uint64_t bands = shape.bands, rows = shape.rows;
    // Checks bands x rows against overflow before multiplying. Rows 0 gives num_perm 0 for any
    // band count.
    if (rows != 0 && bands > std::numeric_limits<uint64_t>::max() / rows)
        throw_value("MinHash index too large: " + std::to_string(bands) + " bands of " + std::to_string(rows) +
                    " rows exceed 2^64 - 1 permutations");
    num_perm_ = bands * rows;
    band_maps_.resize(checked_size(bands, sizeof(BandMap)));
}

void MinHashIndex::check_length(size_t n) const {
    if (n != num_perm_) throw_size_mismatch(num_perm_, n);
}

// Band b reads values [b x rows, (b + 1) x rows); with rows 4, band 2 reads values 8 to 11. The
// caller must already have checked the length.
void MinHashIndex::band_keys(std::span<const uint64_t> values, uint64_t first, size_t count,
                             HashedInt* keys) const noexcept {
    // Each key is hashed once, for its prefetch and its lookup.
    for (size_t i = 0; i < count; ++i) {
        const uint64_t b = first + i;
        keys[i] = HashedInt::of(band_hash(values.data() + b * rows_, static_cast<size_t>(rows_)));
        band_maps_[b].prefetch(keys[i]);
    }
}

uint32_t MinHashIndex::slot_for(uint32_t doc_id) {
    // A new id gets the next slot, ids_.size(); a known id keeps its slot.
    auto [it, added] = slot_of_.try_emplace(doc_id, static_cast<uint32_t>(ids_.size()));
    if (added) {
        try {
            ids_.push_back(doc_id);
            signature_of_.push_back(kUnsigned);
        } catch (...) {
            // Undoes the map entry and any push that succeeded, so that slot_of_, ids_ and
            // signature_of_ stay the same length.
            ids_.resize(it->second);
            slot_of_.erase(it);
            throw;
        }
    }
    return it->second;
}

std::span<const uint64_t> MinHashIndex::values_of(uint32_t signature) const noexcept {
    // Signature number k occupies values_[k x num_perm, (k + 1) x num_perm).
    return {values_.data() + static_cast<size_t>(signature) * num_perm_, static_cast<size_t>(num_perm_)};
}

void MinHashIndex::store_values(uint32_t slot, std::span<const uint64_t> values) {
    uint32_t& sig = signature_of_[slot];
    // A slot's first signature appends a block and takes the next number. Later ones overwrite
    // that block in place, so values_ holds exactly signatures_ blocks.
    if (sig == kUnsigned) {
        // Keeps every signature number below the kUnsigned sentinel.
        if (signatures_ >= kUnsigned) throw_memory();
        values_.insert(values_.end(), values.begin(), values.end());
        sig = static_cast<uint32_t>(signatures_++);
    } else {
        std::copy(values.begin(), values.end(), values_.begin() + static_cast<ptrdiff_t>(sig * num_perm_));
    }
}

void MinHashIndex::reserve(size_t documents) {
    // Ids are 32-bit: no index holds more documents than that.
    if (documents > std::numeric_limits<uint32_t>::max()) throw_memory();
    const size_t slots = ids_.size() + documents;
    const size_t values = checked_size(num_perm_, sizeof(uint64_t));
    // slots bounds signatures_ + documents, so this check also keeps the reserved product from
    // overflowing.
    if (values != 0 && slots > std::numeric_limits<size_t>::max() / sizeof(uint64_t) / values) throw_memory();
    values_.reserve((signatures_ + documents) * values);
    slot_of_.reserve(slots);
    ids_.reserve(slots);
    signature_of_.reserve(slots);
    // Each map may gain one key per new document.
    for (BandMap& map : band_maps_) map.reserve(map.size() + documents);
}

void MinHashIndex::insert(uint32_t doc_id, std::span<const uint64_t> values) {
    // The length is checked before anything is stored, so a refused signature leaves the index
    // unchanged.
    check_length(values.size());
    const uint32_t slot = slot_for(doc_id);
    store_values(slot, values);
    HashedInt keys[kKeyBatch];
    // Bands are handled in batches of kKeyBatch; 40 bands give batches of 16, 16 and 8. Bucket
    // entries from an earlier insert of the id stay, and collect's marks keep it from appearing
    // twice.
    for (uint64_t first = 0; first < bands_; first += kKeyBatch) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(kKeyBatch, bands_ - first));
        band_keys(values, first, count, keys);
        for (size_t i = 0; i < count; ++i) band_maps_[first + i][keys[i]].push_back(slot);
    }
}

void MinHashIndex::collect(std::span<const uint64_t> query, std::vector<uint32_t>& slots) const {
    check_length(query.size());
    SlotMarks& marks = t_marks;
    // Every slot in a bucket is below ids_.size(), so the marks cover them all.
    marks.fit(ids_.size());
    // Made before any mark is set, so the marks are cleared even if push_back throws.
    MarksReset reset{marks, slots};
    HashedInt keys[kKeyBatch];
    for (uint64_t first = 0; first < bands_; first += kKeyBatch) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(kKeyBatch, bands_ - first));
        band_keys(query, first, count, keys);
        for (size_t i = 0; i < count; ++i) {
            const BandMap& map = band_maps_[first + i];
            auto it = map.find(keys[i]);
            if (it == map.end()) continue;
            for (uint32_t s : it->second) {
                if (marks.test(s)) continue;
                slots.push_back(s);  // before the mark, so that the reset finds every mark
                marks.set(s);
            }
        }
    }
}

std::vector<uint32_t> MinHashIndex::candidates(std::span<const uint64_t> query) const {
    std::vector<uint32_t> out;
    collect(query, out);
    // Turns slots into ids in place, keeping first-met order.
    for (uint32_t& s : out) s = ids_[s];
    return out;
}

std::vector<std::pair<uint32_t, double>> MinHashIndex::query_above_threshold(std::span<const uint64_t> query,
                                                                             double threshold) const {
    std::vector<uint32_t> slots;
    collect(query, slots);
    std::vector<std::pair<uint32_t, double>> out;
    for (uint32_t s : slots) {
        const uint32_t sig = signature_of_[s];
        // Slots that came only from decoded buckets have no signature and are skipped.
        if (sig == kUnsigned) continue;
        const double estimate = signature_agreement(values_of(sig), query);
        // Written as threshold <= estimate, so that a NaN threshold keeps nothing.
        if (threshold <= estimate) out.emplace_back(ids_[s], estimate);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

std::optional<std::span<const uint64_t>> MinHashIndex::signature(uint32_t doc_id) const {
    auto it = slot_of_.find(doc_id);
    if (it == slot_of_.end() || signature_of_[it->second] == kUnsigned) return std::nullopt;
    return values_of(signature_of_[it->second]);
}

// ------------------------------------------------------------------ state

void MinHashIndex::write_state(compact::Writer& w) const {
    // The layout is bands, rows, the map count, then for each band its entries (key, id count,
    // ids), then the signatures.
    w.put_varint(bands_);
    w.put_varint(rows_);
    w.put_varint(band_maps_.size());
    std::vector<const BandMap::value_type*> entries;
    for (const BandMap& map : band_maps_) {
        entries.clear();
        for (const auto& e : map) entries.push_back(&e);
        // Sorting by key makes the bytes independent of hash-map iteration order.
        std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
        w.put_varint(entries.size());
        for (const auto* e : entries) {
            w.put_varint(e->first);
            w.put_varint(e->second.size());
            // Ids are written rather than slots, because slots are numbered by the index and are
            // renumbered on decoding.
            for (uint32_t s : e->second) w.put_varint(ids_[s]);
        }
    }
    std::vector<uint32_t> signed_slots;
    signed_slots.reserve(signatures_);
    for (uint32_t s = 0; s < ids_.size(); ++s)
        if (signature_of_[s] != kUnsigned) signed_slots.push_back(s);
    // Signatures are listed by ascending id, each with its length, which read_state checks against
    // bands x rows.
    std::sort(signed_slots.begin(), signed_slots.end(), [&](uint32_t a, uint32_t b) { return ids_[a] < ids_[b]; });
    w.put_varint(signed_slots.size());
    for (uint32_t s : signed_slots) {
        w.put_varint(ids_[s]);
        w.put_varint(num_perm_);
        for (uint64_t v : values_of(signature_of_[s])) w.put_varint(v);
    }
}

void MinHashIndex::read_state(compact::Reader& r) {
    using compact::DecodeError;
    // Room reserved ahead for a count read from the input: never more
    // elements than bytes remain (each takes at least one).
    auto ahead = [&](uint64_t n) { return static_cast<size_t>(std::min<uint64_t>(n, r.remaining())); };

    const uint64_t bands = r.get_varint<64>();
    const uint64_t rows = r.get_varint<64>();
    // The same overflow rule as the constructor, reported as a decode error.
    if (rows != 0 && bands > std::numeric_limits<uint64_t>::max() / rows) compact::fail(DecodeError::Invalid);
    bands_ = bands, rows_ = rows, num_perm_ = bands * rows;
    // The old contents are dropped; slots are renumbered in the order ids first appear in the
    // decoded buckets.
    slot_of_.clear(), ids_.clear(), signature_of_.clear(), values_.clear();
    signatures_ = 0;
    const uint64_t maps = r.get_varint<64>();
    if (maps != bands) compact::fail(DecodeError::Invalid);
    band_maps_.clear();
    band_maps_.reserve(ahead(maps));
    for (uint64_t m = 0; m < maps; ++m) {
        BandMap& map = band_maps_.emplace_back();
        const uint64_t entries = r.get_varint<64>();
        map.reserve(ahead(entries));
        for (uint64_t e = 0; e < entries; ++e) {
            const uint64_t key = r.get_varint<64>();
            const uint64_t count = r.get_varint<64>();
            Bucket bucket;
            bucket.reserve(ahead(count));
            // Ids are read as 32-bit varints; slot_for gives an id a slot on its first appearance
            // in any band.
            for (uint64_t i = 0; i < count; ++i) bucket.push_back(slot_for(static_cast<uint32_t>(r.get_varint<32>())));
            map.insert_or_assign(key, std::move(bucket));  // a repeated key keeps its later entry
        }
    }
    const uint64_t signatures = r.get_varint<64>();
    std::vector<uint64_t> values;
    for (uint64_t i = 0; i < signatures; ++i) {
        // An id seen in a bucket reuses its slot. An id listed only here gets a slot that no
        // bucket refers to, so it is never a candidate.
        const uint32_t slot = slot_for(static_cast<uint32_t>(r.get_varint<32>()));
        const uint64_t count = r.get_varint<64>();
        if (count != num_perm_) compact::fail(DecodeError::Invalid);
        values.clear();
        values.reserve(ahead(count));
        for (uint64_t k = 0; k < count; ++k) values.push_back(r.get_varint<64>());
        store_values(slot, values);  // a repeated id keeps its later signature
    }
}

}  // namespace vesk::core::hashing
