// A Pike VM over the intermediate form: the engine for what RE2 cannot
// express (Unicode word boundaries on non-ASCII text, the special word
// boundaries, CRLF line anchors, repetition counts beyond RE2's limits).
// Linear in the haystack: every step visits each instruction at most once.
//
// Its answers must be RE2's wherever both can run a pattern (users cannot
// choose the engine), and a Pike VM's answers depend on more than the meaning
// of the pattern: in one step each instruction is taken by the first thread
// that reaches it, so where an iteration of a loop can match empty, which
// threads survive depends on how the program is laid out. So the program is
// built as RE2 builds its own for the same pattern (pike_compile.cpp): the
// same rewrites of repetitions, the same loop forms, and the same division
// into lists of instructions, where a step enters a list only at its head and
// claims the whole list at once.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex/detail/ir.hpp"

namespace vesk::core::regex {

inline constexpr size_t kNoPos = SIZE_MAX;

// One instruction of a list. A list runs from the instruction a jump lands on
// to the next one marked `last`.
struct PikeInst {
    enum Op : uint8_t { Char, Class, Match, Nop, Save, Assert, Fail } op = Fail;
    Look look = Look::StartText;  // Assert
    bool last = false;
    uint32_t out = 0;  // Char, Class, Nop, Save, Assert: the head of the next list
    uint32_t arg = 0;  // Char: code point; Class: class index; Save: slot
};

struct PikeCode {
    std::vector<PikeInst> insts;
    uint32_t start = 0;         // head of the first list
    bool anchor_start = false;  // the pattern began with \A: matches start at byte 0 only
    bool anchor_end = false;    // the pattern ended with \z: matches end at the haystack's end only
    std::string prefix;         // the pattern began with \A and this text: the program matches what follows it
    std::vector<CharSet> classes;
};

// The program of a parsed pattern. Throws Error(Value) with the size-limit
// message when the program would be too large.
PikeCode compile_pike(const Ir& ir);

struct PikeClass {
    std::array<uint64_t, 2> ascii{};  // membership of U+0000..U+007F
    CharSet ranges;                   // full set for the rest
    bool matches(char32_t c) const noexcept {
        if (c < 128) return (ascii[c >> 6] >> (c & 63)) & 1;
        return contains(ranges, c);
    }
};

class PikeScratch;

// Where a match may start: at `from` or anywhere after it, or exactly at `from`.
enum class PikeStart : uint8_t { Anywhere, AtFrom };

class PikeProgram {
  public:
    explicit PikeProgram(const Ir& ir);
    ~PikeProgram();

    // Leftmost-first search for a match starting where `start` says. `slots`
    // receives 2*ngroups offsets (kNoPos when a group took no part); with
    // nslots 0 the search stops at the first match known to exist. `scanned`
    // (optional) receives how far the search read.
    bool search(std::string_view hay, size_t from, PikeStart start, size_t* slots, size_t nslots,
                size_t* scanned = nullptr) const;

    size_t size() const { return code_.insts.size(); }

  private:
    friend class PikeScratch;
    PikeCode code_;
    std::vector<PikeClass> classes_;

    std::unique_ptr<PikeScratch> acquire() const;
    void release(std::unique_ptr<PikeScratch> s) const;
    // Scratch kept for later searches, taken and put back with atomic
    // exchanges: no lock, so a fork in the middle of a search elsewhere
    // leaves the child a program it can still use.
    mutable std::array<std::atomic<PikeScratch*>, 16> spare_{};
};

}  // namespace vesk::core::regex
