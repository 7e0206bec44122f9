/*
 * Builds a deterministic automaton over characters for fuzzy search and runs it over UTF-8 bytes.
 * RowMaker computes banded edit-distance rows. The constructor interns rows breadth-first by byte
 * key: each row gets one successor for characters absent from the query (the mismatch) and one
 * edge per distinct query character it can still use, while counting size under the header's rule.
 * on_char searches a state's sorted edges and falls back to the mismatch, and step assembles code
 * points byte by byte before calling it.
 */
#include "core/base/errors.hpp"
#include "core/base/string_map.hpp"
#include "core/fst/detail/automaton.hpp"
#include "core/unicode/unicode.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::fst {
namespace {

// As the input to successor it makes every diagonal step cost 1, giving the row that all
// characters absent from the query share.
constexpr char32_t kNoChar = 0xFFFFFFFFu;  // equals no query character

[[noreturn]] void too_large() {
    throw_value("Levenshtein automaton error: Levenshtein automaton exceeds size limit of " +
                std::to_string(kLevenshteinStateLimit) + " states");
}

// A row of the edit-distance table after k characters: r[0] = k, the band
// r[lo..hi] with lo = max(1, k - d) and hi = min(n, k + d), and d + 1 for
// every other entry.
struct Row {
    uint32_t k = 0;
    // Entries never exceed d + 1, at most 527 once the size check has passed, so 16 bits hold
    // them.
    std::vector<uint16_t> band;
};

// Works for one query and distance; cap_ (d + 1) stands for any distance above d, so rows that
// differ only there come out equal.
class RowMaker {
  public:
    RowMaker(std::u32string_view q, uint32_t d) : q_(q), n_(static_cast<int64_t>(q.size())), d_(d), cap_(d + 1) {}

    int64_t lo(uint32_t k) const { return std::max<int64_t>(1, int64_t{k} - d_); }
    int64_t hi(uint32_t k) const { return std::min<int64_t>(n_, int64_t{k} + d_); }

    uint32_t at(const Row& r, int64_t i) const {
        if (i == 0) return r.k;
        const int64_t l = lo(r.k);
        if (i < l || i > hi(r.k)) return cap_;
        return r.band[static_cast<size_t>(i - l)];
    }

    // Takes the cheapest of the left entry + 1, the entry above + 1, and the diagonal + 0 on a
    // match or + 1 otherwise. Example, query "ab", d = 1: from the start row {k 0, band [1]},
    // reading 'a' gives k 1 with r[1] = 0 and r[2] = 1. The old r[2] lies outside its band and
    // counts as 2. The new row accepts.
    void successor(const Row& r, char32_t x, Row& out) const {
        out.k = r.k + 1;
        const int64_t l = lo(out.k), h = hi(out.k);
        out.band.clear();
        // The left neighbour of r[l] is r[0] = k only when the band starts at 1; otherwise it lies
        // outside the band and counts as d + 1.
        uint32_t prev = (l - 1 == 0) ? out.k : cap_;
        for (int64_t i = l; i <= h; ++i) {
            uint32_t v = std::min(prev + 1, at(r, i) + 1);
            v = std::min(v, at(r, i - 1) + (q_[static_cast<size_t>(i - 1)] == x ? 0u : 1u));
            if (v > cap_) v = cap_;
            out.band.push_back(static_cast<uint16_t>(v));
            prev = v;
        }
    }

    // A row stays live while some entry is at most d; r[0] = k lies outside the band, so it is
    // tested first.
    bool live(const Row& r) const {
        if (r.k <= d_) return true;
        return std::any_of(r.band.begin(), r.band.end(), [&](uint16_t v) { return v <= d_; });
    }
    bool accepting(const Row& r) const { return at(r, n_) <= d_; }

    // The band's length follows from k, so k and the band identify a row; native byte order is
    // enough for a map key.
    static std::string key(const Row& r) {
        std::string s(4 + 2 * r.band.size(), '\0');
        std::memcpy(s.data(), &r.k, 4);
        if (!r.band.empty()) std::memcpy(s.data() + 4, r.band.data(), 2 * r.band.size());
        return s;
    }

  private:
    std::u32string_view q_;
    int64_t n_;
    uint32_t d_, cap_;
};

}  // namespace

// Computes 19d + n + 1 with checked arithmetic and returns UINT64_MAX on overflow; n = 10, d = 2
// gives 49.
uint64_t levenshtein_state_lower_bound(uint64_t n, uint64_t d) noexcept {
    uint64_t r;
    if (__builtin_mul_overflow(d, uint64_t{19}, &r) || __builtin_add_overflow(r, n, &r) ||
        __builtin_add_overflow(r, uint64_t{1}, &r))
        return UINT64_MAX;
    return r;
}

LevenshteinAutomaton::LevenshteinAutomaton(std::u32string_view query, uint32_t d) {
    const size_t n = query.size();
    // Any query has at least this many states; a query that must exceed the
    // limit is refused before a single row is built (and d + 1 below cannot
    // wrap, since d is at most 526 past this point).
    if (levenshtein_state_lower_bound(n, d) > kLevenshteinStateLimit) too_large();

    RowMaker rm(query, d);
    std::vector<Row> rows;
    StringMap<uint32_t> ids;
    // Adds to counted_ and throws as soon as the running total passes the limit, stopping the
    // build midway.
    auto bump = [&](uint64_t by) {
        counted_ += by;
        if (counted_ > kLevenshteinStateLimit) too_large();
    };
    // A new row takes the next id and counts once; its mismatch and edge range are filled when the
    // loop below reaches that id.
    auto intern = [&](const Row& r) -> uint32_t {
        auto [it, fresh] = ids.try_emplace(RowMaker::key(r), static_cast<uint32_t>(rows.size()));
        if (fresh) {
            bump(1);
            rows.push_back(r);
            states_.push_back(DState{rm.accepting(r), kDead, 0, 0});
        }
        return it->second;
    };

    Row start;
    start.k = 0;
    for (int64_t i = 1; i <= rm.hi(0); ++i) start.band.push_back(static_cast<uint16_t>(std::min<uint32_t>(i, d + 1)));
    intern(start);

    Row next;
    std::vector<std::pair<char32_t, uint32_t>> chars;  // (character, UTF-8 length - 1) per live position
    // rows.size() is reread each pass because interning appends, so every interned row is visited
    // and the loop ends when none is new.
    for (uint32_t s = 0; s < rows.size(); ++s) {
        const Row cur = rows[s];  // copy: interning may grow `rows`
        rm.successor(cur, kNoChar, next);
        uint32_t mismatch = kDead;
        if (rm.live(next)) {
            mismatch = intern(next);
            bump(18);
        }
        states_[s].mismatch = mismatch;

        chars.clear();
        // A position whose entry exceeds d cannot lower the next row through its diagonal, so its
        // character leads to the mismatch row and needs no edge.
        for (size_t i = 0; i < n; ++i)
            if (rm.at(cur, static_cast<int64_t>(i)) <= d) chars.emplace_back(query[i], 0);
        // Sorting groups equal characters for the loop below and leaves the edges ascending, as
        // the binary search in on_char needs.
        std::sort(chars.begin(), chars.end());
        const uint32_t begin = static_cast<uint32_t>(edges_.size());
        for (size_t j = 0; j < chars.size();) {
            const char32_t c = chars[j].first;
            size_t same = j;
            while (same < chars.size() && chars[same].first == c) ++same;
            rm.successor(cur, c, next);
            if (rm.live(next)) {
                const uint32_t t = intern(next);
                // An edge leading where the mismatch does is left out; on_char reaches that target
                // through the fallback.
                if (t != mismatch) edges_.push_back(Edge{c, t});
                // Counted once per query position holding c: a two-byte character at two such
                // positions adds 2.
                bump(uint64_t{same - j} * (unicode::utf8_len(c) - 1));
            }
            j = same;
        }
        states_[s].edges_begin = begin;
        states_[s].edges_end = static_cast<uint32_t>(edges_.size());
    }
}

uint32_t LevenshteinAutomaton::on_char(uint32_t dfa, char32_t c) const noexcept {
    const DState& st = states_[dfa];
    const Edge* b = edges_.data() + st.edges_begin;
    const Edge* e = edges_.data() + st.edges_end;
    const Edge* it = std::lower_bound(b, e, c, [](const Edge& x, char32_t v) { return x.c < v; });
    if (it != e && it->c == c) return it->target;
    return st.mismatch;
}

// An ASCII byte is a whole character. A lead byte stores its payload bits and the count of
// continuation bytes. Each continuation byte shifts in six more bits.
bool LevenshteinAutomaton::step(const State& s, uint8_t b, State& out) const noexcept {
    if (s.need == 0) {
        if (b < 0x80) {
            const uint32_t t = on_char(s.dfa, b);
            if (t == kDead) return false;
            out = State{t, 0, 0, 0};
            return true;
        }
        // Lead bytes of well-formed UTF-8 only (no overlong two-byte forms, nothing past U+10FFFF).
        if (b < 0xC2 || b > 0xF4) return false;
        if (b < 0xE0) out = State{s.dfa, b & 0x1Fu, 1, 2};
        else if (b < 0xF0) out = State{s.dfa, b & 0x0Fu, 2, 3};
        else out = State{s.dfa, b & 0x07u, 3, 4};
        return true;
    }
    if (!unicode::is_continuation_byte(b)) return false;
    // For the bytes C3 A9 the lead leaves 0x03 and this gives 0xE9.
    const uint32_t partial = (s.partial << 6) | (b & 0x3Fu);
    const uint8_t need = s.need - 1;
    if (s.length - need == 2) {
        // Second byte read: refuse overlong forms, surrogates and values past U+10FFFF early.
        if (s.length == 3 && (partial < 0x20 || (partial >= 0x360 && partial <= 0x37F))) return false;
        // Two bytes of a four-byte form give 9 bits: below 0x10 is under U+10000, above 0x10F is
        // past U+10FFFF.
        if (s.length == 4 && (partial < 0x10 || partial > 0x10F)) return false;
    }
    if (need > 0) {
        out = State{s.dfa, partial, need, s.length};
        return true;
    }
    const uint32_t t = on_char(s.dfa, partial);
    if (t == kDead) return false;
    out = State{t, 0, 0, 0};
    return true;
}

// Keeps one row sized by the shorter string; diag carries the previous row's entry at j - 1 before
// it is overwritten.
uint32_t levenshtein_distance(std::u32string_view a, std::u32string_view b) {
    if (a.size() < b.size()) std::swap(a, b);
    std::vector<uint32_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<uint32_t>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        uint32_t diag = row[0];
        row[0] = static_cast<uint32_t>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const uint32_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diag = up;
        }
    }
    return row[b.size()];
}

}  // namespace vesk::core::fst
