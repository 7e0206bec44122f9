#include "core/matching/aho_corasick.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/error.hpp"
#include "core/matching/byte_scan.hpp"

namespace vesk::core::matching {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// Transition targets carry the state index in the low 31 bits and, in the top
// bit, whether some pattern ends in that state (itself or along its failure
// chain), so the scanning loops test one bit instead of loading state data.
constexpr uint32_t kMatchBit = 0x80000000u;
constexpr uint32_t kIndexMask = 0x7FFFFFFFu;

inline uint8_t fold_ascii(uint8_t b) noexcept { return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b; }

// A position where an empty match may be reported: the end of the text or the
// first byte of a character (not a UTF-8 continuation byte).
inline bool at_boundary(const uint8_t* h, size_t n, size_t p) noexcept { return p == n || (h[p] & 0xC0) != 0x80; }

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
    uint32_t ndense = 0;  // states [0, ndense) have full rows
    uint32_t root_tag = 0;

    std::vector<uint32_t> dense;  // ndense * stride tagged targets
    // States [ndense, nstates): own edges (class, tagged target) and failure link.
    std::vector<uint32_t> sp_off;
    std::vector<uint16_t> sp_len;
    std::vector<uint32_t> sp_fail;
    std::vector<uint8_t> sp_key;
    std::vector<uint32_t> sp_target;

    std::vector<uint32_t> depth;
    // Deepest pattern end along the failure chain (the state itself included):
    // the match with the earliest start among those ending at the current position.
    std::vector<uint32_t> m_pat;
    std::vector<uint32_t> m_depth;
    // Leftmost kinds: some state below this one in the trie ends a pattern.
    std::vector<uint8_t> extendable;
    // Standard kind: every pattern ending exactly here, and the nearest proper
    // failure-chain state that has such patterns.
    std::vector<uint32_t> out_off;
    std::vector<uint32_t> out_len;
    std::vector<uint32_t> out_ids;
    std::vector<uint32_t> out_link;

    // Start-byte prefilter: the bytes that can begin a match, when few.
    std::array<uint8_t, 3> start_bytes{};
    int nstart = 0;

    template <class P>
    void build(std::span<const P> patterns, const AcOptions& opt);

    inline uint32_t step(uint32_t s, uint8_t c) const noexcept {
        while (s >= ndense) {
            const uint32_t k = s - ndense;
            const uint32_t off = sp_off[k];
            const uint32_t len = sp_len[k];
            for (uint32_t j = 0; j < len; ++j) {
                if (sp_key[off + j] == c) return sp_target[off + j];
            }
            s = sp_fail[k];
        }
        return dense[static_cast<size_t>(s) * stride + c];
    }

    template <bool kAllDense>
    inline uint32_t next(uint32_t t, uint8_t byte) const noexcept {
        const uint32_t s = t & kIndexMask;
        if constexpr (kAllDense) {
            return dense[static_cast<size_t>(s) * stride + cls[byte]];
        } else {
            return step(s, cls[byte]);
        }
    }

    // Scans from `p` while no pattern ends; returns the position after the byte
    // that entered a match state (t then has kMatchBit), or n.
    template <bool kAllDense, bool kPrefilter>
    size_t scan(const uint8_t* h, size_t n, size_t p, uint32_t& t) const noexcept {
        while (p < n) {
            if constexpr (kPrefilter) {
                if (t == 0) {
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

    template <bool kAllDense, bool kPrefilter>
    std::optional<AcMatch> find_leftmost(const uint8_t* h, size_t n, size_t from) const noexcept;
    template <bool kAllDense, bool kPrefilter>
    bool any_match(const uint8_t* h, size_t n) const noexcept;
    template <bool kAllDense, bool kPrefilter>
    void overlapping(const uint8_t* h, size_t n, std::vector<AcMatch>& out) const;

    std::optional<AcMatch> find(std::string_view hay, size_t from) const noexcept {
        const auto* h = reinterpret_cast<const uint8_t*>(hay.data());
        const bool all_dense = ndense == nstates;
        if (all_dense) {
            return nstart ? find_leftmost<true, true>(h, hay.size(), from) : find_leftmost<true, false>(h, hay.size(), from);
        }
        return nstart ? find_leftmost<false, true>(h, hay.size(), from) : find_leftmost<false, false>(h, hay.size(), from);
    }

    template <class F>
    void each_leftmost(std::string_view hay, F&& f) const {
        size_t from = 0;
        while (from <= hay.size()) {
            auto m = find(hay, from);
            if (!m) break;
            f(*m);
            from = m->end > m->start ? m->end : m->end + 1;
        }
    }
};

template <class P>
void AhoCorasick::Impl::build(std::span<const P> patterns, const AcOptions& opt) {
    kind = opt.kind;
    ci = opt.ascii_case_insensitive;
    utf8 = opt.utf8;
    npatterns = patterns.size();
    if (npatterns > kMaxPatterns) {
        throw AcBuildError("pattern count " + std::to_string(npatterns) + " exceeds the limit of " +
                           std::to_string(kMaxPatterns));
    }
    const size_t max_states = std::min<size_t>(opt.max_states, kIndexMask - 1);
    const bool leftmost_first = kind == MatchKind::LeftmostFirst;
    const bool standard = kind == MatchKind::Standard;

    // 1. The trie. Under leftmost-first a pattern that has an earlier pattern as a
    // prefix (or equal to it) can never be reported: wherever it matches, the
    // earlier one matches at the same start and wins. Such patterns are not
    // inserted, which also makes match indices fall strictly along every trie path.
    Trie trie;
    std::vector<std::vector<uint32_t>> outs;  // Standard: every pattern per node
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
            if (ci) b = fold_ascii(b);
            uint32_t c = trie.child(node, b);
            if (c == kNone) {
                if (trie.size() >= max_states) {
                    throw AcBuildError("the patterns need more than " + std::to_string(max_states) + " states");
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
    for (int b = 0; b < 256; ++b) all_used &= used[ci ? fold_ascii(static_cast<uint8_t>(b)) : b];
    uint32_t nclasses = all_used ? 0 : 1;
    cls.fill(0);
    for (int b = 0; b < 256; ++b) {
        if (!used[b]) continue;
        if (ci && b >= 'A' && b <= 'Z') continue;  // never stored after folding
        cls[b] = static_cast<uint8_t>(nclasses++);
    }
    if (ci) {
        for (int b = 'A'; b <= 'Z'; ++b) cls[b] = cls[b + 32];
    }
    stride = nclasses;

    // 3. Breadth-first order (depth never decreases), failure links.
    std::vector<uint32_t> order;
    order.reserve(n);
    order.push_back(0);
    std::vector<uint32_t> fail(n, 0);
    for (size_t qi = 0; qi < order.size(); ++qi) {
        const uint32_t u = order[qi];
        for (uint32_t e = trie.first_edge[u]; e != kNone; e = trie.edges[e].next) {
            const uint32_t v = trie.edges[e].target;
            const uint8_t b = trie.edges[e].byte;
            uint32_t f = 0;
            if (u != 0) {
                uint32_t w = fail[u];
                for (;;) {
                    const uint32_t c = trie.child(w, b);
                    if (c != kNone) {
                        f = c;
                        break;
                    }
                    if (w == 0) break;
                    w = fail[w];
                }
            }
            fail[v] = f;
            order.push_back(v);
        }
    }
    std::vector<uint32_t> index_of(n);
    for (uint32_t i = 0; i < n; ++i) index_of[order[i]] = i;

    // 4. Per-state data in breadth-first numbering.
    depth.resize(n);
    m_pat.assign(n, kNone);
    m_depth.assign(n, 0);
    std::vector<uint32_t> fail_new(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t u = order[i];
        depth[i] = trie.depth[u];
        fail_new[i] = index_of[fail[u]];
        if (trie.own[u] != kNone) {
            m_pat[i] = trie.own[u];
            m_depth[i] = trie.depth[u];
        } else if (i != 0) {
            m_pat[i] = m_pat[fail_new[i]];
            m_depth[i] = m_depth[fail_new[i]];
        }
    }
    auto tag = [&](uint32_t i) { return m_pat[i] != kNone ? (i | kMatchBit) : i; };
    root_tag = tag(0);

    if (standard) {
        out_off.assign(n, 0);
        out_len.assign(n, 0);
        out_link.assign(n, kNone);
        for (uint32_t i = 0; i < n; ++i) {
            const auto& o = outs[order[i]];
            out_off[i] = static_cast<uint32_t>(out_ids.size());
            out_len[i] = static_cast<uint32_t>(o.size());
            out_ids.insert(out_ids.end(), o.begin(), o.end());
            if (i != 0) {
                const uint32_t f = fail_new[i];
                out_link[i] = out_len[f] ? f : out_link[f];
            }
        }
    } else {
        extendable.assign(n, 0);
        for (uint32_t i = n; i-- > 0;) {
            const uint32_t u = order[i];
            for (uint32_t e = trie.first_edge[u]; e != kNone; e = trie.edges[e].next) {
                const uint32_t c = index_of[trie.edges[e].target];
                if (trie.own[trie.edges[e].target] != kNone || extendable[c]) {
                    extendable[i] = 1;
                    break;
                }
            }
        }
    }

    // 5. Transitions: full rows for the shallowest states within the budget,
    // edge lists with failure links below them.
    const size_t row_bytes = size_t{stride} * sizeof(uint32_t);
    ndense = static_cast<uint32_t>(std::clamp<size_t>(opt.dense_bytes / row_bytes, 1, n));
    dense.assign(size_t{ndense} * stride, 0);
    for (uint32_t i = 0; i < ndense; ++i) {
        uint32_t* row = dense.data() + size_t{i} * stride;
        if (i == 0) {
            std::fill(row, row + stride, root_tag);
        } else {
            const uint32_t* frow = dense.data() + size_t{fail_new[i]} * stride;
            std::copy(frow, frow + stride, row);
        }
        for (uint32_t e = trie.first_edge[order[i]]; e != kNone; e = trie.edges[e].next) {
            row[cls[trie.edges[e].byte]] = tag(index_of[trie.edges[e].target]);
        }
    }
    const uint32_t nsparse = n - ndense;
    sp_off.resize(nsparse);
    sp_len.resize(nsparse);
    sp_fail.resize(nsparse);
    for (uint32_t i = ndense; i < n; ++i) {
        const uint32_t k = i - ndense;
        sp_off[k] = static_cast<uint32_t>(sp_key.size());
        sp_fail[k] = fail_new[i];
        uint16_t len = 0;
        for (uint32_t e = trie.first_edge[order[i]]; e != kNone; e = trie.edges[e].next) {
            sp_key.push_back(cls[trie.edges[e].byte]);
            sp_target.push_back(tag(index_of[trie.edges[e].target]));
            ++len;
        }
        sp_len[k] = len;
    }

    // 6. Start-byte prefilter: worthwhile when only a few bytes can leave the
    // root and the root itself matches nothing (no empty pattern).
    if (m_pat[0] == kNone) {
        int count = 0;
        bool ok = true;
        for (int b = 0; b < 256 && ok; ++b) {
            if (trie.root_child[ci ? fold_ascii(static_cast<uint8_t>(b)) : b] == kNone) continue;
            if (count == 3) {
                ok = false;
            } else {
                start_bytes[count++] = static_cast<uint8_t>(b);
            }
        }
        if (ok && count > 0) nstart = count;
    }
}

template <bool kAllDense, bool kPrefilter>
std::optional<AcMatch> AhoCorasick::Impl::find_leftmost(const uint8_t* h, size_t n, size_t from) const noexcept {
    if (from > n) return std::nullopt;
    size_t p = from;
    uint32_t t = root_tag;
    size_t cs = 0, ce = 0;
    uint32_t cp = 0;
    // Until a first candidate appears, only states in which a pattern ends matter.
    for (;;) {
        if (t & kMatchBit) {
            const uint32_t s = t & kIndexMask;
            const uint32_t md = m_depth[s];
            if (md != 0 || !utf8 || at_boundary(h, n, p)) {
                cs = p - md;
                ce = p;
                cp = m_pat[s];
                break;
            }
        }
        if (p == n) return std::nullopt;
        if (t & kMatchBit) {  // an empty match inside a character: step past it
            t = next<kAllDense>(t, h[p]);
            ++p;
            continue;
        }
        p = scan<kAllDense, kPrefilter>(h, n, p, t);
        if (!(t & kMatchBit)) return std::nullopt;
    }
    // A candidate is known. A better one must start earlier, or start at the same
    // place and end later (deeper on the same trie path: longer, or under
    // leftmost-first an earlier-listed pattern). The search ends once every live
    // partial match starts after the candidate, or none below it can end a pattern.
    for (;;) {
        uint32_t s = t & kIndexMask;
        const size_t live = p - depth[s];
        if (live > cs || (live == cs && !extendable[s]) || p == n) break;
        t = next<kAllDense>(t, h[p]);
        ++p;
        s = t & kIndexMask;
        if (p - depth[s] > cs) break;
        if (t & kMatchBit) {
            const uint32_t md = m_depth[s];
            const size_t ms = p - md;
            if ((ms < cs || (ms == cs && p > ce)) && (md != 0 || !utf8 || at_boundary(h, n, p))) {
                cs = ms;
                ce = p;
                cp = m_pat[s];
            }
        }
    }
    return AcMatch{cs, ce, cp};
}

template <bool kAllDense, bool kPrefilter>
bool AhoCorasick::Impl::any_match(const uint8_t* h, size_t n) const noexcept {
    size_t p = 0;
    uint32_t t = root_tag;
    for (;;) {
        if (t & kMatchBit) {
            const uint32_t s = t & kIndexMask;
            if (m_depth[s] != 0 || !utf8 || at_boundary(h, n, p)) return true;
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
void AhoCorasick::Impl::overlapping(const uint8_t* h, size_t n, std::vector<AcMatch>& out) const {
    size_t p = 0;
    uint32_t t = root_tag;
    for (;;) {
        if (t & kMatchBit) {
            uint32_t o = t & kIndexMask;
            if (out_len[o] == 0) o = out_link[o];
            const bool boundary = !utf8 || at_boundary(h, n, p);
            while (o != kNone) {
                const uint32_t* ids = out_ids.data() + out_off[o];
                for (uint32_t j = 0; j < out_len[o]; ++j) {
                    const size_t len = pattern_len[ids[j]];
                    if (len == 0 && !boundary) continue;
                    out.push_back(AcMatch{p - len, p, ids[j]});
                }
                o = out_link[o];
            }
            if (p == n) return;
            t = next<kAllDense>(t, h[p]);
            ++p;
            continue;
        }
        if (p == n) return;
        p = scan<kAllDense, kPrefilter>(h, n, p, t);
        if (!(t & kMatchBit)) return;
    }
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

size_t AhoCorasick::memory_bytes() const noexcept {
    const Impl& m = *impl_;
    auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    return sizeof(Impl) + bytes(m.pattern_len) + bytes(m.dense) + bytes(m.sp_off) + bytes(m.sp_len) +
           bytes(m.sp_fail) + bytes(m.sp_key) + bytes(m.sp_target) + bytes(m.depth) + bytes(m.m_pat) +
           bytes(m.m_depth) + bytes(m.extendable) + bytes(m.out_off) + bytes(m.out_len) + bytes(m.out_ids) +
           bytes(m.out_link);
}

bool AhoCorasick::is_match(std::string_view haystack) const {
    const Impl& m = *impl_;
    const auto* h = reinterpret_cast<const uint8_t*>(haystack.data());
    const size_t n = haystack.size();
    if (m.ndense == m.nstates) return m.nstart ? m.any_match<true, true>(h, n) : m.any_match<true, false>(h, n);
    return m.nstart ? m.any_match<false, true>(h, n) : m.any_match<false, false>(h, n);
}

std::optional<AcMatch> AhoCorasick::find(std::string_view haystack, size_t from) const {
    VESK_CHECK(impl_->kind != MatchKind::Standard, "leftmost search on a standard automaton");
    return impl_->find(haystack, from);
}

size_t AhoCorasick::count(std::string_view haystack) const {
    VESK_CHECK(impl_->kind != MatchKind::Standard, "leftmost search on a standard automaton");
    size_t total = 0;
    impl_->each_leftmost(haystack, [&](const AcMatch&) { ++total; });
    return total;
}

void AhoCorasick::find_all(std::string_view haystack, std::vector<AcMatch>& out) const {
    VESK_CHECK(impl_->kind != MatchKind::Standard, "leftmost search on a standard automaton");
    impl_->each_leftmost(haystack, [&](const AcMatch& m) { out.push_back(m); });
}

std::string AhoCorasick::replace_all(std::string_view haystack, std::span<const std::string_view> replacements) const {
    VESK_CHECK(impl_->kind != MatchKind::Standard, "leftmost search on a standard automaton");
    VESK_CHECK(replacements.size() == impl_->npatterns, "one replacement per pattern is needed");
    std::string out;
    out.reserve(haystack.size());
    size_t copied = 0;
    impl_->each_leftmost(haystack, [&](const AcMatch& m) {
        out.append(haystack.data() + copied, m.start - copied);
        out.append(replacements[m.pattern]);
        copied = m.end;
    });
    out.append(haystack.data() + copied, haystack.size() - copied);
    return out;
}

void AhoCorasick::find_overlapping(std::string_view haystack, std::vector<AcMatch>& out) const {
    const Impl& m = *impl_;
    VESK_CHECK(m.kind == MatchKind::Standard, "overlapping search needs a standard automaton");
    const auto* h = reinterpret_cast<const uint8_t*>(haystack.data());
    const size_t n = haystack.size();
    if (m.ndense == m.nstates) {
        m.nstart ? m.overlapping<true, true>(h, n, out) : m.overlapping<true, false>(h, n, out);
    } else {
        m.nstart ? m.overlapping<false, true>(h, n, out) : m.overlapping<false, false>(h, n, out);
    }
}

}  // namespace vesk::core::matching
