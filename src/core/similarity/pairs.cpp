// The pairs of two lists of texts that reach a score: every left text
// against every right one, each text prepared once.
//
// The Jaccard measures compare multisets, and their positive thresholds
// admit a filter that never loses a pair: with J = S / (|A| + |B| - S),
// where S is the shared count, J >= t forces S >= t |A| and S >= t |B|.
// Order all keys once (rarest first); the first key A and B share in that
// order then lies in the prefix of A whose remaining weight, that key
// included, is still at least t |A|, and likewise in B's prefix (everything
// they share lies at or after it, and S is at most A's weight there). So
// only pairs whose prefixes meet need scoring, and they are found through an
// index of the right texts' prefix keys. The key through which a pair is
// first met is the first key they share, so S is at most the smaller of the
// two weights from that key on, which bounds J before any merge. The sizes
// filter too: S <= min(|A|, |B|), so min >= t max.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/pool.hpp"
#include "core/base/string_map.hpp"
#include "core/similarity/detail/families.hpp"
#include "core/similarity/detail/profiles.hpp"
#include "core/similarity/similarity.hpp"

namespace vesk::core::similarity {

namespace {

using detail::Profile;
using Rows = std::vector<std::vector<ColumnScore>>;

float score_of(const std::optional<SimilarityResult>& r) noexcept {
    return r ? static_cast<float>(r->similarity) : 0.0f;
}

// A mark per right text for whether the current row met it already. Each
// row takes a stamp of its own, so the marks are cleared only when the
// stamps run out, and a row costs nothing for the texts it never meets. One
// per thread, kept from call to call.
class Marks {
  public:
    // A fresh stamp for a row over `n` right texts.
    uint32_t begin(size_t n) {
        if (marks_.size() < n) marks_.resize(n, 0);
        if (stamp_ == UINT32_MAX) {
            std::fill(marks_.begin(), marks_.end(), 0);
            stamp_ = 0;
        }
        return ++stamp_;
    }
    // The marks, for a row to hold in a local: through the thread-local
    // object every access would look up the thread's storage again.
    uint32_t* data() { return marks_.data(); }

  private:
    std::vector<uint32_t> marks_;
    uint32_t stamp_ = 0;
};

thread_local Marks row_marks;

// The right texts by the keys of their prefixes, for the Jaccard pairs at a
// positive threshold (the filter above). `p` holds the ranked profiles of
// the texts, `slot` the profile of each left text, then of each right text.
//
// Each key's texts are listed by size, so that a left text reads only those
// whose sizes admit J >= t with what the left text holds from the key on: a
// larger right text needs a larger shared count, so the sizes it admits
// shrink from key to key (a text passed over for its size at one key is
// passed over at every later one). A pair is met first through the first key the
// two share (when it can reach t at all), so merging their keys from there
// on finds every shared key; the merge stops as soon as what is left of the
// smaller side can no longer bring the shared count to what J >= t needs.
// A pair that reaches the end is scored from the full shared count, as the
// measure scores it; one that cannot reach t may be counted from a later
// key, which only lowers its count.
class JaccardIndex {
  public:
    JaccardIndex() = default;
    JaccardIndex(const std::vector<Profile<uint32_t>>& p, const std::vector<uint32_t>& slot, size_t na, float threshold)
        : p_(&p), slot_(&slot), na_(na), nb_(slot.size() - na), threshold_(threshold), t_(bound_of(threshold)) {
        VESK_CHECK(na_ < UINT32_MAX && nb_ <= UINT32_MAX, "too many texts");
        for (const Profile<uint32_t>& q : p) VESK_CHECK(q.total <= UINT32_MAX, "a text too long to index");
        uint32_t key_count = 0;
        for (const Profile<uint32_t>& q : p)
            if (!q.keys.empty()) key_count = std::max(key_count, q.keys.back() + 1);
        starts_.assign(size_t{key_count} + 1, 0);
        // Each key's texts by size, then by text: filled in that order.
        std::vector<uint32_t> by_size(nb_);
        std::vector<size_t> right_prefix(nb_);
        for (size_t j = 0; j < nb_; ++j) {
            const Profile<uint32_t>& b = right(j);
            by_size[j] = static_cast<uint32_t>(j);
            if (b.empty()) empty_right_.push_back(j);
            right_prefix[j] = prefix_len(b, t_);
            for (size_t k = 0; k < right_prefix[j]; ++k) ++starts_[b.keys[k] + 1];
        }
        std::sort(by_size.begin(), by_size.end(), [&](uint32_t x, uint32_t y) {
            const uint64_t tx = right(x).total, ty = right(y).total;
            return tx != ty ? tx < ty : x < y;
        });
        for (size_t k = 0; k < key_count; ++k) starts_[k + 1] += starts_[k];
        postings_.resize(starts_.back());
        std::vector<size_t> fill(starts_.begin(), starts_.end() - 1);
        for (const uint32_t j : by_size) {
            const Profile<uint32_t>& b = right(j);
            uint64_t rest = b.total;
            for (size_t k = 0; k < right_prefix[j]; ++k) {
                postings_[fill[b.keys[k]]++] = {static_cast<uint32_t>(b.total), static_cast<uint32_t>(rest), j,
                                                static_cast<uint32_t>(k)};
                rest -= b.counts[k];
            }
        }
    }

    // Row i among the right texts not flagged in `gone` (none: all of them),
    // in increasing order, its pairs scoring at least `floor` too.
    //
    // The prefixes and postings were cut for the threshold; a higher floor
    // reads a shorter prefix of the left text and narrower sizes, and the
    // postings of a right text beyond its own prefix for the floor are
    // passed over by the bound on what is left to share. A pair reaching the
    // floor still shares its first key in both shorter prefixes, so it is
    // still met there first.
    void row(size_t i, const uint8_t* gone, std::vector<ColumnScore>& out, float floor) const {
        const float threshold = std::max(threshold_, floor);
        const double t = threshold == threshold_ ? t_ : bound_of(threshold);
        const Profile<uint32_t>& a = (*p_)[(*slot_)[i]];
        if (a.empty()) {
            // J = 1 between two empty profiles, 0 between an empty and another.
            if (1.0f >= threshold)
                for (size_t j : empty_right_)
                    if (!gone || !gone[j]) out.push_back({j, 1.0f});
            return;
        }
        Marks& marks = row_marks;
        const uint32_t mark = marks.begin(nb_);
        uint32_t* const seen = marks.data();
        const size_t prefix = prefix_len(a, t);
        const uint64_t ta = a.total;
        uint64_t rest = ta;
        for (size_t k = 0; k < prefix; ++k) {
            const uint32_t key = a.keys[k];
            const Posting* x = postings_.data() + starts_[key];
            const Posting* const end = postings_.data() + starts_[key + 1];
            // The texts too small for J >= t, those that fit, then those too
            // large (from the smaller of the two weights on, both bounds only
            // tighten as the size grows).
            const uint64_t held = std::min(rest, ta);
            x = std::partition_point(x, end,
                                     [&](const Posting& q) { return q.total < ta && !sizes_fit(ta, q.total, t); });
            const Posting* const fit_end = std::partition_point(x, end, [&](const Posting& q) {
                return q.total <= held || (sizes_fit(ta, q.total, t) && may_reach(rest, ta, q.total, t));
            });
            for (; x < fit_end; ++x) {
                const size_t j = x->right;
                if (seen[j] == mark) continue;
                seen[j] = mark;  // met first here: later keys bound no higher
                if (gone && gone[j]) continue;
                if (!may_reach(std::min<uint64_t>(rest, x->rest), ta, x->total, t)) continue;
                const Profile<uint32_t>& b = right(j);
                uint64_t shared = 0;
                if (!shared_from(a, k, rest, b, x->position, x->rest, t, shared)) continue;
                const auto s =
                    static_cast<float>(static_cast<double>(shared) / static_cast<double>(ta + b.total - shared));
                if (s >= threshold) out.push_back({j, s});
            }
            rest -= a.counts[k];
        }
        std::sort(out.begin(), out.end(),
                  [](const ColumnScore& x, const ColumnScore& y) { return x.column < y.column; });
    }

  private:
    static constexpr double kSlack = 1.0 - 1e-9;

    struct Posting {
        uint32_t total;     // the right text's weight
        uint32_t rest;      // its weight from the key on
        uint32_t right;     // the right text
        uint32_t position;  // the key's position in its profile
    };

    const Profile<uint32_t>& right(size_t j) const { return (*p_)[(*slot_)[na_ + j]]; }

    // A pair is kept when its J, rounded to single precision, reaches the
    // threshold; every such J is at least the float below the threshold. The
    // filter bounds also give a little, against the rounding of t |A|.
    static double bound_of(float threshold) { return static_cast<double>(std::nextafter(threshold, 0.0f)); }

    static size_t prefix_len(const Profile<uint32_t>& q, double t) {
        const double need = t * static_cast<double>(q.total) * kSlack;
        uint64_t rest = q.total;  // the weight of the keys from k on
        size_t k = 0;
        while (k < q.keys.size() && static_cast<double>(rest) >= need) rest -= q.counts[k++];
        return k;
    }

    // Whether texts of these weights can give J >= t: the shared count is at
    // most the smaller.
    static bool sizes_fit(uint64_t ta, uint64_t tb, double t) {
        const auto smaller = static_cast<double>(std::min(ta, tb)), larger = static_cast<double>(std::max(ta, tb));
        return smaller >= t * larger * kSlack;
    }

    // Whether a shared count of at most s can give J >= t.
    static bool may_reach(uint64_t s, uint64_t ta, uint64_t tb, double t) {
        const auto bound = static_cast<double>(std::min({s, ta, tb}));
        return bound >= t * (static_cast<double>(ta + tb) - bound) * kSlack;
    }

    // The shared count of a and b over their keys from positions ka and kb
    // on (ra and rb their weights from there), into `shared`; false as soon
    // as it cannot reach what J >= t needs. Steps by selects, not jumps:
    // which side moves follows no pattern a branch could learn.
    static bool shared_from(const Profile<uint32_t>& a, size_t ka, uint64_t ra, const Profile<uint32_t>& b, size_t kb,
                            uint64_t rb, double t, uint64_t& shared) {
        // J >= t takes a shared count of at least t (|A| + |B|) / (1 + t), a
        // whole number, so at least the next one up.
        const auto need =
            static_cast<uint64_t>(std::ceil(t * static_cast<double>(a.total + b.total) / (1.0 + t) * kSlack));
        uint64_t s = 0;
        const size_t na = a.keys.size(), nb = b.keys.size();
        while (ka < na && kb < nb) {
            const uint32_t x = a.keys[ka], y = b.keys[kb];
            const uint64_t ca = a.counts[ka], cb = b.counts[kb];
            const bool a_moves = x <= y, b_moves = y <= x;
            s += a_moves && b_moves ? std::min(ca, cb) : 0;
            ra -= a_moves ? ca : 0;
            rb -= b_moves ? cb : 0;
            ka += a_moves;
            kb += b_moves;
            if (s + std::min(ra, rb) < need) return false;
        }
        shared = s;
        return true;
    }

    const std::vector<Profile<uint32_t>>* p_ = nullptr;
    const std::vector<uint32_t>* slot_ = nullptr;
    size_t na_ = 0, nb_ = 0;
    float threshold_ = 0;
    double t_ = 0;
    std::vector<size_t> starts_, empty_right_;
    std::vector<Posting> postings_;
};

}  // namespace

// What each family prepares, and how a row is scored from it.
struct PairScorer::State {
    enum class Kind : uint8_t { Nothing, Dice, Sets, Jaccard, Phonetic, Operand };

    State(Algorithm algorithm, const SimilarityConfig& config, std::span<const std::string_view> left,
          std::span<const std::string_view> right, float threshold)
        : algorithm(algorithm),
          config(config),
          left(left.begin(), left.end()),
          right(right.begin(), right.end()),
          threshold(threshold) {}

    Algorithm algorithm;
    SimilarityConfig config;
    std::vector<std::string_view> left, right;
    float threshold;
    Kind kind = Kind::Operand;
    // Each distinct text is prepared once: `slot` holds the place of each
    // left text, then of each right text, among the prepared.
    std::vector<uint32_t> slot;
    std::vector<detail::DiceSide> dice;
    std::vector<Profile<uint32_t>> profiles;
    detail::SetMeasure set = detail::SetMeasure::Jaccard;
    std::vector<std::string> codes;
    JaccardIndex index;

    // fn(score) with score(j) the score of left text i against right text j.
    template <class Fn>
    void with_scorer(size_t i, Fn&& fn) const {
        if (kind == Kind::Operand) {
            const PreparedOperand prepared(algorithm, config, left[i]);
            fn([&](size_t j) { return score_of(prepared.compare(right[j])); });
            return;
        }
        const uint32_t* const right_slot = slot.data() + left.size();
        const uint32_t a = slot[i];
        switch (kind) {
            case Kind::Dice:
                fn([&](size_t j) { return static_cast<float>(detail::dice(dice[a], dice[right_slot[j]])); });
                return;
            case Kind::Sets:
                fn([&](size_t j) {
                    return static_cast<float>(detail::set_similarity(set, profiles[a], profiles[right_slot[j]]));
                });
                return;
            case Kind::Phonetic:
                fn([&](size_t j) {
                    return static_cast<float>(
                        detail::phonetic_codes_similarity(algorithm, codes[a], codes[right_slot[j]]));
                });
                return;
            default: break;
        }
    }

    // Row i scored pair by pair, among the right texts not flagged in `gone`.
    void scored_row(size_t i, const uint8_t* gone, std::vector<ColumnScore>& out, float floor) const {
        const float least = std::max(threshold, floor);
        with_scorer(i, [&](auto&& score) {
            for (size_t j = 0; j < right.size(); ++j) {
                if (gone && gone[j]) continue;
                const float s = score(j);
                if (s >= least) out.push_back({j, s});
            }
        });
    }
};

PairScorer::PairScorer(Algorithm algorithm, const SimilarityConfig& config, std::span<const std::string_view> left,
                       std::span<const std::string_view> right, float threshold)
    : state_(std::make_unique<State>(algorithm, config, left, right, threshold)) {
    measure(algorithm, config, {}, {});  // options the measure refuses are refused before anything is prepared
    State& st = *state_;
    if (std::isnan(threshold)) {
        st.kind = State::Kind::Nothing;
        return;
    }
    std::vector<std::string_view> texts;
    const detail::Family family = detail::family_of(algorithm);
    if (family != detail::Family::Sequence && family != detail::Family::Jaro) {
        StringViewMap<uint32_t> place;
        st.slot.reserve(st.left.size() + st.right.size());
        for (const auto* side : {&st.left, &st.right})
            for (std::string_view t : *side) {
                const auto [it, fresh] = place.try_emplace(t, static_cast<uint32_t>(texts.size()));
                if (fresh) texts.push_back(t);
                st.slot.push_back(it->second);
            }
    }
    switch (family) {
        case detail::Family::Profile:
        case detail::Family::Tokens:
            if (algorithm == Algorithm::SorensenDice) {
                st.kind = State::Kind::Dice;
                st.dice = pool::parallel_map(texts.size(), pool::kGrainText,
                                             [&](size_t t) { return detail::DiceSide(texts[t]); });
                return;
            }
            st.profiles = detail::ranked_profiles(algorithm, config, texts);
            st.set = detail::set_measure_of(algorithm);
            st.kind = State::Kind::Sets;
            if (st.set == detail::SetMeasure::Jaccard && threshold > 0) {
                st.kind = State::Kind::Jaccard;
                st.index = JaccardIndex(st.profiles, st.slot, st.left.size(), threshold);
            }
            return;
        case detail::Family::Phonetic: {
            const bool soundex = algorithm == Algorithm::Soundex;
            st.kind = State::Kind::Phonetic;
            st.codes = pool::parallel_map(texts.size(), pool::kGrainText, [&](size_t t) {
                return soundex ? soundex_code(texts[t]) : metaphone_code(texts[t]);
            });
            return;
        }
        case detail::Family::Sequence:
        case detail::Family::Jaro: break;
    }
}

PairScorer::~PairScorer() = default;
PairScorer::PairScorer(PairScorer&&) noexcept = default;
PairScorer& PairScorer::operator=(PairScorer&&) noexcept = default;

Rows PairScorer::rows(const RowKeep& keep, float floor) const {
    const State& st = *state_;
    const size_t na = st.left.size();
    Rows out(na);
    if (st.kind == State::Kind::Nothing) return out;
    pool::parallel_for(na, pool::kGrainRow, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (st.kind == State::Kind::Jaccard) st.index.row(i, nullptr, out[i], floor);
            else st.scored_row(i, nullptr, out[i], floor);
            if (keep) keep(i, out[i]);
            pool::fork_point();
        }
    });
    return out;
}

bool PairScorer::skips_below_floor() const { return state_->kind == State::Kind::Jaccard; }

std::vector<ColumnScore> PairScorer::row(size_t left, std::span<const uint8_t> gone, float floor) const {
    const State& st = *state_;
    VESK_CHECK(left < st.left.size() && (gone.empty() || gone.size() == st.right.size()), "row out of range");
    const uint8_t* const flags = gone.empty() ? nullptr : gone.data();
    std::vector<ColumnScore> out;
    switch (st.kind) {
        case State::Kind::Nothing: break;
        case State::Kind::Jaccard: {
            st.index.row(left, flags, out, floor);
            break;
        }
        default: st.scored_row(left, flags, out, floor);
    }
    return out;
}

}  // namespace vesk::core::similarity
