#include "core/base/errors.hpp"
#include "core/matching/detail/aho_corasick.hpp"
#include "core/text/byte_scan.hpp"
#include "core/text/case.hpp"
#include "core/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vesk::core::matching {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// A state is a record in one array of 32-bit words and its id is the offset of
// its transitions there, so a full row is read as mem[id + class]. Transition
// targets carry the id in the low 31 bits and, in the top bit, whether some
// pattern ends in the target (itself or along its failure chain), so the
// scanning loops test one bit instead of loading state data.
constexpr uint32_t kMatchBit = 0x80000000u;
constexpr uint32_t kIdMask = 0x7FFFFFFFu;
// Four header words precede the transitions of every state:
//   leftmost kinds: depth (top bit: a pattern ends below this state), depth of
//                   the deepest pattern end on the failure chain, that pattern;
//   standard kind:  offset and count of the patterns ending exactly here, the
//                   nearest proper failure-chain state with such patterns;
//   both:           the failure link (used by states without a full row).
// A state without a full row continues with its edge count, the edge classes
// packed four to a word, and the edge targets.
constexpr uint32_t kHeader = 4;
constexpr uint32_t kA = 4, kB = 3, kC = 2, kFail = 1;  // header word = mem[id - k]

// A position where an empty match may be reported: the end of the text or the
// first byte of a character (not a UTF-8 continuation byte).
inline bool at_boundary(const uint8_t* h, size_t n, size_t p) noexcept { return p == n || !is_continuation_byte(h[p]); }

// The trie under construction: first-child / next-sibling edge lists, with a
// direct table for the root, which usually has the most children.
struct Trie {
    struct Edge {
        uint32_t target;
        uint32_t next;
        uint8_t byte;
    };
    std::vector<uint32_t> first_edge;
    std::vector<uint32_t> depth;
    std::vector<uint32_t> own;  // lowest pattern index ending exactly here, or kNone
    std::vector<Edge> edges;
    std::array<uint32_t, 256> root_child;

    Trie() {
        root_child.fill(kNone);
        add_node(0);
    }
    size_t size() const { return depth.size(); }
    uint32_t add_node(uint32_t d) {
        first_edge.push_back(kNone);
        depth.push_back(d);
        own.push_back(kNone);
        return static_cast<uint32_t>(depth.size() - 1);
    }
    uint32_t child(uint32_t node, uint8_t b) const {
        if (node == 0) return root_child[b];
        for (uint32_t e = first_edge[node]; e != kNone; e = edges[e].next) {
            if (edges[e].byte == b) return edges[e].target;
        }
        return kNone;
    }
    uint32_t add_child(uint32_t node, uint8_t b) {
        uint32_t c = add_node(depth[node] + 1);
        edges.push_back({c, first_edge[node], b});
        first_edge[node] = static_cast<uint32_t>(edges.size() - 1);
        if (node == 0) root_child[b] = c;
        return c;
    }
};

}  // namespace

struct AhoCorasick::Impl {
    MatchKind kind = MatchKind::LeftmostFirst;
    bool ci = false;
    bool utf8 = true;
    size_t npatterns = 0;
    std::vector<size_t> pattern_len;

    std::array<uint8_t, 256> cls{};
    uint32_t stride = 1;  // number of byte classes
    uint32_t nstates = 0;
    uint32_t dense_end = 0;  // ids below this have full rows
    bool all_dense = true;
    uint32_t root_tag = 0;
    std::vector<uint32_t> mem;
    std::vector<uint32_t> out_ids;  // standard kind: patterns per state, by offset

    // Start-byte prefilter: the bytes that can begin a match, when few.
    std::array<uint8_t, 3> start_bytes{};
    int nstart = 0;

    template <class P>
    void build(std::span<const P> patterns, const AcOptions& opt);

    uint32_t depth(uint32_t id) const noexcept { return mem[id - kA] & kIdMask; }
    bool extendable(uint32_t id) const noexcept { return mem[id - kA] >> 31; }
    uint32_t m_depth(uint32_t id) const noexcept { return mem[id - kB]; }
    uint32_t m_pat(uint32_t id) const noexcept { return mem[id - kC]; }

    // Transition from a state without a full row: its own edges, else the failure
    // link, until a state with a full row answers.
    uint32_t step_sparse(uint32_t id, uint8_t c) const noexcept {
        do {
            const uint32_t len = mem[id];
            const auto* keys = reinterpret_cast<const uint8_t*>(mem.data() + id + 1);
            for (uint32_t j = 0; j < len; ++j) {
                if (keys[j] == c) return mem[id + 1 + (len + 3) / 4 + j];
            }
            id = mem[id - kFail];
        } while (id >= dense_end);
        return mem[id + c];
    }

    template <bool kAllDense>
    inline uint32_t next(uint32_t t, uint8_t byte) const noexcept {
        const uint32_t id = t & kIdMask;
        const uint8_t c = cls[byte];
        if constexpr (kAllDense) {
            return mem[id + c];
        } else {
            return id < dense_end ? mem[id + c] : step_sparse(id, c);
        }
    }

    // Scans from `p` while no pattern ends; returns the position after the byte
    // that entered a match state (t then has kMatchBit), or n.
    template <bool kAllDense, bool kPrefilter>
    size_t scan(const uint8_t* h, size_t n, size_t p, uint32_t& t) const noexcept {
        while (p < n) {
            if constexpr (kPrefilter) {
                if (t == root_tag) {
                    const uint8_t* q = scan::find_any(h + p, h + n, start_bytes.data(), nstart);
                    p = static_cast<size_t>(q - h);
                    if (p == n) return n;
                }
            }
            t = next<kAllDense>(t, h[p]);
            ++p;
            if (t & kMatchBit) return p;
        }
        return p;
    }

    // A search position: the next byte to read and the state reached before it.
    struct Cursor {
        size_t p;
        uint32_t t;
    };
    template <bool kAllDense, bool kPrefilter>
    std::optional<AcMatch> find_leftmost(const uint8_t* h, size_t n, Cursor& c, bool& resumable) const noexcept;
    template <bool kAllDense, bool kPrefilter>
    bool any_match(const uint8_t* h, size_t n) const noexcept;
    template <bool kAllDense>
    std::optional<AcMatch> at_start(const uint8_t* h, size_t n) const noexcept;
    template <bool kAllDense, bool kPrefilter>
    bool overlapping(const uint8_t* h, size_t n, OverlapCursor& c, size_t limit, std::vector<AcMatch>& out) const;

    // Calls f with the search instantiated for this automaton's layout.
    template <class F>
    decltype(auto) dispatch(F&& f) const {
        if (all_dense) {
            return nstart ? f(std::true_type{}, std::true_type{}) : f(std::true_type{}, std::false_type{});
        }
        return nstart ? f(std::false_type{}, std::true_type{}) : f(std::false_type{}, std::false_type{});
    }

    std::optional<AcMatch> find(std::string_view hay, size_t from) const noexcept {
        const auto* h = reinterpret_cast<const uint8_t*>(hay.data());
        if (from > hay.size()) return std::nullopt;
        Cursor c{from, root_tag};
        bool resumable;
        return dispatch(
            [&](auto dense, auto pre) { return find_leftmost<dense(), pre()>(h, hay.size(), c, resumable); });
    }

    // Non-overlapping leftmost matches from `from` on, each passed to f, which
    // returns false to stop. Returns where the next search would start (past the
    // end when every match has been passed). After an empty match the next one
    // starts one byte later.
    template <class F>
    size_t each_leftmost(std::string_view hay, size_t from, F&& f) const {
        const auto* h = reinterpret_cast<const uint8_t*>(hay.data());
        const size_t n = hay.size();
        return dispatch([&](auto dense, auto pre) {
            Cursor c{from, root_tag};
            while (c.p <= n) {
                bool resumable = false;
                const auto m = find_leftmost<dense(), pre()>(h, n, c, resumable);
                if (!m) return n + 1;
                // Unless the search can go on from where it stopped, it starts
                // again at the end of the match (after it, when empty).
                from = m->end > m->start ? m->end : m->end + 1;
                if (!resumable) c = Cursor{from, root_tag};
                if (!f(*m)) break;
            }
            return from;
        });
    }
};

template <class P>
void AhoCorasick::Impl::build(std::span<const P> patterns, const AcOptions& opt) {
    kind = opt.kind;
    ci = opt.ascii_case_insensitive;
    utf8 = opt.utf8;
    npatterns = patterns.size();
    if (npatterns > kMaxPatterns) {
        throw_value("pattern count " + std::to_string(npatterns) + " exceeds the limit of " +
                    std::to_string(kMaxPatterns));
    }
    const size_t max_states = std::min<size_t>(opt.max_states, kIdMask / (kHeader + 2));
    const bool leftmost_first = kind == MatchKind::LeftmostFirst;
    const bool standard = kind == MatchKind::Standard;

    // 1. The trie. Under leftmost-first a pattern that has an earlier pattern as a
    // prefix (or equal to it) can never be reported: wherever it matches, the
    // earlier one matches at the same start and wins. Such patterns are not
    // inserted, which also makes match indices fall strictly along every trie path.
    Trie trie;
    std::vector<std::vector<uint32_t>> outs;  // standard: every pattern per node
    if (standard) outs.emplace_back();
    std::array<bool, 256> used{};
    pattern_len.resize(npatterns);
    for (size_t i = 0; i < npatterns; ++i) {
        std::string_view pat(patterns[i]);
        pattern_len[i] = pat.size();
        uint32_t node = 0;
        bool dead = leftmost_first && trie.own[0] != kNone;
        for (size_t j = 0; j < pat.size() && !dead; ++j) {
            uint8_t b = static_cast<uint8_t>(pat[j]);
            if (ci) b = ascii_lower(b);
            uint32_t c = trie.child(node, b);
            if (c == kNone) {
                if (trie.size() >= max_states) {
                    throw_value("the patterns need more than " + std::to_string(max_states) + " states");
                }
                c = trie.add_child(node, b);
                if (standard) outs.emplace_back();
                used[b] = true;
            }
            node = c;
            if (leftmost_first && trie.own[node] != kNone) dead = true;
        }
        if (dead) continue;
        if (trie.own[node] == kNone) trie.own[node] = static_cast<uint32_t>(i);
        if (standard) outs[node].push_back(static_cast<uint32_t>(i));
    }
    const uint32_t n = static_cast<uint32_t>(trie.size());
    nstates = n;

    // 2. Byte classes: every byte that occurs in a pattern is its own class (with
    // case folding, both cases of a letter share one); all other bytes share class 0.
    // At most 256 classes, so a class fits a byte.
    bool all_used = true;
    for (int b = 0; b < 256; ++b) all_used &= used[ci ? ascii_lower(b) : b];
    uint32_t nclasses = all_used ? 0 : 1;
    cls.fill(0);
    for (int b = 0; b < 256; ++b) {
        if (!used[b]) continue;
        if (ci && ascii_lower(b) != b) continue;  // never stored after folding
        cls[b] = static_cast<uint8_t>(nclasses++);
    }
    if (ci) {
        for (int b = 'A'; b <= 'Z'; ++b) cls[b] = cls[ascii_lower(b)];
    }
    stride = nclasses;

    // 3. Breadth-first order (depth never decreases) and failure links.
    std::vector<uint32_t> bfs;
    bfs.reserve(n);
    bfs.push_back(0);
    std::vector<uint32_t> fail(n, 0);
    for (size_t qi = 0; qi < bfs.size(); ++qi) {
        const uint32_t u = bfs[qi];
        for (uint32_t e = trie.first_edge[u]; e != kNone; e = trie.edges[e].next) {
            const uint32_t v = trie.edges[e].target;
            const uint8_t b = trie.edges[e].byte;
            uint32_t f = 0;
            if (u != 0) {
                for (uint32_t w = fail[u];; w = fail[w]) {
                    const uint32_t c = trie.child(w, b);
                    if (c != kNone) {
                        f = c;
                        break;
                    }
                    if (w == 0) break;
                }
            }
            fail[v] = f;
            bfs.push_back(v);
        }
    }

    // 4. Layout: the shallowest states get full rows while they fit the budget
    // (all of them for small sets); the others follow in depth-first order, so the
    // states along one pattern sit next to each other.
    const size_t row_words = kHeader + size_t{stride};
    const size_t ndense = std::clamp<size_t>(opt.dense_bytes / (row_words * sizeof(uint32_t)), 1, n);
    std::vector<uint8_t> is_dense(n, 0);
    for (size_t i = 0; i < ndense; ++i) is_dense[bfs[i]] = 1;
    std::vector<uint32_t> nedges(n, 0);
    for (uint32_t u = 0; u < n; ++u) {
        for (uint32_t e = trie.first_edge[u]; e != kNone; e = trie.edges[e].next) ++nedges[u];
    }
    std::vector<uint32_t> layout(bfs.begin(), bfs.begin() + static_cast<std::ptrdiff_t>(ndense));
    layout.reserve(n);
    if (ndense < n) {
        std::vector<uint32_t> stack{0};
        while (!stack.empty()) {
            const uint32_t u = stack.back();
            stack.pop_back();
            if (!is_dense[u]) layout.push_back(u);
            for (uint32_t e = trie.first_edge[u]; e != kNone; e = trie.edges[e].next)
                stack.push_back(trie.edges[e].target);
        }
    }
    std::vector<uint32_t> id(n);
    size_t words = 0;
    for (uint32_t u : layout) {
        words += kHeader;
        id[u] = static_cast<uint32_t>(words);
        words += is_dense[u] ? stride : 1 + (nedges[u] + 3) / 4 + nedges[u];
        if (words > kIdMask) throw_value("the automaton would need more than 8 GiB");
    }
    dense_end = static_cast<uint32_t>(ndense == n ? words + 1 : id[layout[ndense]] - kHeader + 1);
    all_dense = ndense == n;
    mem.assign(words, 0);

    // 5. Per-state data, in breadth-first order so failure targets come first.
    std::vector<uint32_t> m_pat(n, kNone), m_depth(n, 0);
    for (uint32_t u : bfs) {
        if (trie.own[u] != kNone) {
            m_pat[u] = trie.own[u];
            m_depth[u] = trie.depth[u];
        } else if (u != 0) {
            m_pat[u] = m_pat[fail[u]];
            m_depth[u] = m_depth[fail[u]];
        }
    }
    auto tag = [&](uint32_t u) { return m_pat[u] != kNone ? (id[u] | kMatchBit) : id[u]; };
    root_tag = tag(0);
    if (standard) {
        std::vector<uint32_t> link(n, kNone);
        for (uint32_t u : bfs) {
            const uint32_t s = id[u];
            mem[s - kA] = static_cast<uint32_t>(out_ids.size());
            mem[s - kB] = static_cast<uint32_t>(outs[u].size());
            out_ids.insert(out_ids.end(), outs[u].begin(), outs[u].end());
            if (u != 0) link[u] = outs[fail[u]].empty() ? link[fail[u]] : fail[u];
            mem[s - kC] = link[u] == kNone ? kNone : id[link[u]];
        }
    } else {
        // Whether a pattern ends somewhere below each state: children first.
        std::vector<uint8_t> below(n, 0);
        for (size_t i = n; i-- > 0;) {
            const uint32_t u = bfs[i];
            for (uint32_t e = trie.first_edge[u]; e != kNone; e = trie.edges[e].next) {
                const uint32_t v = trie.edges[e].target;
                if (trie.own[v] != kNone || below[v]) below[u] = 1;
            }
            const uint32_t s = id[u];
            mem[s - kA] = trie.depth[u] | (below[u] ? 0x80000000u : 0);
            mem[s - kB] = m_depth[u];
            mem[s - kC] = m_pat[u];
        }
    }
    for (uint32_t u : bfs) {
        const uint32_t s = id[u];
        mem[s - kFail] = id[fail[u]];
        if (is_dense[u]) {
            // Full row: the failure state's row (complete already, being
            // shallower), overridden by this state's own edges.
            uint32_t* row = mem.data() + s;
            if (u == 0) {
                std::fill(row, row + stride, root_tag);
            } else {
                const uint32_t* frow = mem.data() + id[fail[u]];
                std::copy(frow, frow + stride, row);
            }
            for (uint32_t e = trie.first_edge[u]; e != kNone; e = trie.edges[e].next) {
                row[cls[trie.edges[e].byte]] = tag(trie.edges[e].target);
            }
        } else {
            const uint32_t len = nedges[u];
            mem[s] = len;
            auto* keys = reinterpret_cast<uint8_t*>(mem.data() + s + 1);
            uint32_t* targets = mem.data() + s + 1 + (len + 3) / 4;
            uint32_t j = 0;
            for (uint32_t e = trie.first_edge[u]; e != kNone; e = trie.edges[e].next, ++j) {
                keys[j] = cls[trie.edges[e].byte];
                targets[j] = tag(trie.edges[e].target);
            }
        }
    }

    // 6. Start-byte prefilter: worthwhile when only a few bytes can leave the
    // root and the root itself matches nothing (no empty pattern).
    if (m_pat[0] == kNone) {
        int count = 0;
        bool ok = true;
        for (int b = 0; b < 256 && ok; ++b) {
            if (trie.root_child[ci ? ascii_lower(b) : b] == kNone) continue;
            if (count == 3) {
                ok = false;
            } else {
                start_bytes[count++] = static_cast<uint8_t>(b);
            }
        }
        if (ok && count > 0) nstart = count;
    }
}

// Finds the leftmost match from the cursor on. On return the cursor is where the
// search stopped; `resumable` tells whether a search from the match's end would
// reach that same cursor: every partial match alive there starts at or after the
// match's end, and no pattern ended after it (the state then is the one a fresh
// search from the match's end reaches, with nothing found on the way).
template <bool kAllDense, bool kPrefilter>
std::optional<AcMatch> AhoCorasick::Impl::find_leftmost(const uint8_t* h, size_t n, Cursor& c,
                                                        bool& resumable) const noexcept {
    size_t p = c.p;
    uint32_t t = c.t;
    size_t cs = 0, ce = 0;
    uint32_t cp = 0;
    // Until a first candidate appears, only states in which a pattern ends matter.
    for (;;) {
        if (t & kMatchBit) {
            const uint32_t s = t & kIdMask;
            const uint32_t md = m_depth(s);
            if (md != 0 || !utf8 || at_boundary(h, n, p)) {
                cs = p - md;
                ce = p;
                cp = m_pat(s);
                break;
            }
            // An empty match inside a character: step past it.
            if (p == n) return std::nullopt;
            t = next<kAllDense>(t, h[p]);
            ++p;
            continue;
        }
        if (p == n) return std::nullopt;
        p = scan<kAllDense, kPrefilter>(h, n, p, t);
        if (!(t & kMatchBit)) return std::nullopt;
    }
    // A candidate is known. A better one must start earlier, or start at the same
    // place and end later (deeper on the same trie path: longer, or under
    // leftmost-first an earlier-listed pattern). The search ends once every live
    // partial match starts after the candidate, or none below it can end a pattern.
    size_t last_end = p;  // the last position at which some pattern ended
    for (;;) {
        uint32_t s = t & kIdMask;
        const size_t live = p - depth(s);
        if (live > cs || (live == cs && !extendable(s)) || p == n) break;
        t = next<kAllDense>(t, h[p]);
        ++p;
        if (t & kMatchBit) {
            last_end = p;
            s = t & kIdMask;
            const uint32_t md = m_depth(s);
            const size_t ms = p - md;
            if ((ms < cs || (ms == cs && p > ce)) && (md != 0 || !utf8 || at_boundary(h, n, p))) {
                cs = ms;
                ce = p;
                cp = m_pat(s);
            }
        }
    }
    resumable = ce > cs && last_end == ce && p - depth(t & kIdMask) >= ce;
    c = Cursor{p, t};
    return AcMatch{cs, ce, cp};
}

// Down the trie from the root: a state whose depth is the number of bytes
// read was reached by trie edges alone, and a pattern ending exactly there
// (its match depth is that depth) starts at 0. The deepest such pattern is
// the one a leftmost search reports: the longest, or under leftmost-first the
// earliest listed, since indices fall along every trie path there.
template <bool kAllDense>
std::optional<AcMatch> AhoCorasick::Impl::at_start(const uint8_t* h, size_t n) const noexcept {
    std::optional<AcMatch> best;
    uint32_t t = root_tag;
    size_t p = 0;
    for (;;) {
        const uint32_t s = t & kIdMask;
        if ((t & kMatchBit) && m_depth(s) == p) best = AcMatch{0, p, m_pat(s)};
        if (p == n || !extendable(s)) return best;
        t = next<kAllDense>(t, h[p]);
        ++p;
        if (depth(t & kIdMask) != p) return best;  // a failure link was taken
    }
}

template <bool kAllDense, bool kPrefilter>
bool AhoCorasick::Impl::any_match(const uint8_t* h, size_t n) const noexcept {
    size_t p = 0;
    uint32_t t = root_tag;
    for (;;) {
        if (t & kMatchBit) {
            if (m_depth(t & kIdMask) != 0 || !utf8 || at_boundary(h, n, p)) return true;
            if (p == n) return false;
            t = next<kAllDense>(t, h[p]);
            ++p;
            continue;
        }
        if (p == n) return false;
        p = scan<kAllDense, kPrefilter>(h, n, p, t);
        if (!(t & kMatchBit)) return false;
    }
}

template <bool kAllDense, bool kPrefilter>
bool AhoCorasick::Impl::overlapping(const uint8_t* h, size_t n, OverlapCursor& c, size_t limit,
                                    std::vector<AcMatch>& out) const {
    // Every pattern that ends at p in state t: those of the state itself, then
    // along the chain of states with patterns of their own.
    auto emit = [&](uint32_t t, size_t p) {
        uint32_t o = t & kIdMask;
        if (mem[o - kB] == 0) o = mem[o - kC];
        const bool boundary = !utf8 || at_boundary(h, n, p);
        while (o != kNone) {
            const uint32_t* ids = out_ids.data() + mem[o - kA];
            const uint32_t count = mem[o - kB];
            for (uint32_t j = 0; j < count; ++j) {
                const size_t len = pattern_len[ids[j]];
                if (len == 0 && !boundary) continue;
                out.push_back(AcMatch{p - len, p, ids[j]});
            }
            o = mem[o - kC];
        }
    };
    if (!c.started) {
        c = OverlapCursor{0, root_tag, true};
        if (root_tag & kMatchBit) emit(root_tag, 0);
    }
    const size_t stop = limit > static_cast<size_t>(-1) - out.size() ? static_cast<size_t>(-1) : out.size() + limit;
    size_t p = c.pos;
    uint32_t t = c.state;
    while (p < n) {
        if (out.size() >= stop) {
            c.pos = p;
            c.state = t;
            return true;
        }
        if (t & kMatchBit) {
            t = next<kAllDense>(t, h[p]);
            ++p;
        } else {
            p = scan<kAllDense, kPrefilter>(h, n, p, t);
        }
        if (t & kMatchBit) emit(t, p);
    }
    c.pos = p;
    c.state = t;
    return false;
}

AhoCorasick::AhoCorasick(std::span<const std::string_view> patterns, const AcOptions& options)
    : impl_(std::make_unique<Impl>()) {
    impl_->build(patterns, options);
}

AhoCorasick::AhoCorasick(std::span<const std::string> patterns, const AcOptions& options)
    : impl_(std::make_unique<Impl>()) {
    impl_->build(patterns, options);
}

AhoCorasick::AhoCorasick(AhoCorasick&&) noexcept = default;
AhoCorasick& AhoCorasick::operator=(AhoCorasick&&) noexcept = default;
AhoCorasick::~AhoCorasick() = default;

MatchKind AhoCorasick::kind() const noexcept { return impl_->kind; }
size_t AhoCorasick::pattern_count() const noexcept { return impl_->npatterns; }
size_t AhoCorasick::state_count() const noexcept { return impl_->nstates; }

bool AhoCorasick::is_match(std::string_view haystack) const {
    const Impl& m = *impl_;
    const auto* h = reinterpret_cast<const uint8_t*>(haystack.data());
    return m.dispatch([&](auto dense, auto pre) { return m.any_match<dense(), pre()>(h, haystack.size()); });
}

std::optional<AcMatch> AhoCorasick::find(std::string_view haystack, size_t from) const {
    VESK_CHECK(impl_->kind != MatchKind::Standard, "leftmost search on a standard automaton");
    return impl_->find(haystack, from);
}

std::optional<AcMatch> AhoCorasick::find_at_start(std::string_view haystack) const {
    const Impl& m = *impl_;
    VESK_CHECK(m.kind != MatchKind::Standard, "leftmost search on a standard automaton");
    const auto* h = reinterpret_cast<const uint8_t*>(haystack.data());
    return m.all_dense ? m.at_start<true>(h, haystack.size()) : m.at_start<false>(h, haystack.size());
}

size_t AhoCorasick::count(std::string_view haystack) const {
    VESK_CHECK(impl_->kind != MatchKind::Standard, "leftmost search on a standard automaton");
    size_t total = 0;
    impl_->each_leftmost(haystack, 0, [&](const AcMatch&) { return ++total, true; });
    return total;
}

void AhoCorasick::find_all(std::string_view haystack, std::vector<AcMatch>& out) const {
    find_some(haystack, 0, static_cast<size_t>(-1), out);
}

size_t AhoCorasick::find_some(std::string_view haystack, size_t from, size_t limit, std::vector<AcMatch>& out) const {
    VESK_CHECK(impl_->kind != MatchKind::Standard, "leftmost search on a standard automaton");
    if (limit == 0) return from;
    size_t taken = 0;
    return impl_->each_leftmost(haystack, from, [&](const AcMatch& m) {
        out.push_back(m);
        return ++taken < limit;
    });
}

std::string AhoCorasick::replace_all(std::string_view haystack, std::span<const std::string_view> replacements) const {
    VESK_CHECK(impl_->kind != MatchKind::Standard, "leftmost search on a standard automaton");
    VESK_CHECK(replacements.size() == impl_->npatterns, "one replacement per pattern is needed");
    std::string out;
    out.reserve(haystack.size());
    size_t copied = 0;
    impl_->each_leftmost(haystack, 0, [&](const AcMatch& m) {
        out.append(haystack.data() + copied, m.start - copied);
        out.append(replacements[m.pattern]);
        copied = m.end;
        return true;
    });
    out.append(haystack.data() + copied, haystack.size() - copied);
    return out;
}

void AhoCorasick::find_overlapping(std::string_view haystack, std::vector<AcMatch>& out) const {
    OverlapCursor cursor;
    find_overlapping_some(haystack, cursor, static_cast<size_t>(-1), out);
}

bool AhoCorasick::find_overlapping_some(std::string_view haystack, OverlapCursor& cursor, size_t limit,
                                        std::vector<AcMatch>& out) const {
    const Impl& m = *impl_;
    VESK_CHECK(m.kind == MatchKind::Standard, "overlapping search needs a standard automaton");
    const auto* h = reinterpret_cast<const uint8_t*>(haystack.data());
    return m.dispatch(
        [&](auto dense, auto pre) { return m.overlapping<dense(), pre()>(h, haystack.size(), cursor, limit, out); });
}

}  // namespace vesk::core::matching
