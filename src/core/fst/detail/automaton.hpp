// Automata that steer Image::stream: a prefix automaton and the Levenshtein
// automaton of fuzzy search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::core::fst {

// Accepts every key that starts with the given bytes.
class PrefixAutomaton {
  public:
    using State = uint64_t;  // bytes of the prefix matched so far
    explicit PrefixAutomaton(std::string_view prefix) : prefix_(prefix) {}
    State start() const noexcept { return 0; }
    bool step(State s, uint8_t b, State& out) const noexcept {
        if (s < prefix_.size()) {
            if (static_cast<uint8_t>(prefix_[s]) != b) return false;
            out = s + 1;
        } else {
            out = s;
        }
        return true;
    }
    bool is_match(State s) const noexcept { return s == prefix_.size(); }
    bool can_match(State) const noexcept { return true; }

  private:
    std::string_view prefix_;
};

inline constexpr uint32_t kLevenshteinStateLimit = 10000;

// Accepts the UTF-8 keys whose Levenshtein distance (over Unicode scalar
// values) from the query is at most d.
//
// Internally a deterministic automaton over characters whose states are the
// live rows of the edit-distance table; bytes are decoded on the fly, so a
// multi-byte character needs no byte states of its own. Rows keep only the
// band of 2d+1 entries around the diagonal (everything outside it is d+1).
//
// The size rule that decides refusal counts states as a byte-level automaton
// would have them: one per live row, 18 more for each row whose mismatch
// successor is live (the lead and middle bytes of the nine well-formed UTF-8
// byte-range sequences), and for each row and query position i with
// r[i] <= d and a live successor on c_i, one less than the UTF-8 length of
// c_i. More than 10,000 is refused with Error(Value, "Levenshtein automaton
// error: Levenshtein automaton exceeds size limit of 10000 states"), and a
// query whose count cannot stay under the limit is refused before any row is
// built.
class LevenshteinAutomaton {
  public:
    struct State {
        uint32_t dfa = 0;
        uint32_t partial = 0;  // code point bits read so far
        uint8_t need = 0;      // continuation bytes still to come
        uint8_t length = 0;    // byte length of the character being read
    };

    LevenshteinAutomaton(std::u32string_view query, uint32_t max_distance);

    State start() const noexcept { return State{}; }
    bool step(const State& s, uint8_t b, State& out) const noexcept;
    bool is_match(const State& s) const noexcept { return s.need == 0 && states_[s.dfa].accept; }
    bool can_match(const State&) const noexcept { return true; }

    // The size of the automaton under the counting rule above (for tests).
    uint64_t counted_states() const noexcept { return counted_; }

  private:
    static constexpr uint32_t kDead = UINT32_MAX;
    struct DState {
        bool accept = false;
        uint32_t mismatch = kDead;
        uint32_t edges_begin = 0, edges_end = 0;  // into edges_, ascending by character
    };
    struct Edge {
        char32_t c;
        uint32_t target;
    };
    uint32_t on_char(uint32_t dfa, char32_t c) const noexcept;

    std::vector<DState> states_;
    std::vector<Edge> edges_;
    uint64_t counted_ = 0;
};

// The least number of states the counting rule can give a query of n
// characters at distance d: the n + 1 rows along the exact match, the d
// further rows read by d foreign characters, and 18 byte states for each of
// the d foreign steps. Saturates instead of wrapping.
uint64_t levenshtein_state_lower_bound(uint64_t n, uint64_t d) noexcept;

// Levenshtein distance over code points (insertion, deletion, substitution 1).
uint32_t levenshtein_distance(std::u32string_view a, std::u32string_view b);

}  // namespace vesk::core::fst
