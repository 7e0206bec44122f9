// A Pike VM over the intermediate form: the engine for what RE2 cannot
// express (Unicode word boundaries on non-ASCII text, the special word
// boundaries, CRLF line anchors, repetition counts beyond RE2's limits).
// Linear in the haystack: every step visits each instruction at most once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/regex/detail/ir.hpp"

namespace vesk::core::regex {

inline constexpr size_t kNoPos = SIZE_MAX;

struct PikeInst {
    enum Op : uint8_t { Char, Class, Match, Split, Jmp, Save, Assert, Fail } op;
    Look look = Look::StartText;
    uint32_t x = 0, y = 0;  // Split: preferred, other; Jmp: target; Save: slot; Class: class index
    char32_t cp = 0;
};

struct PikeClass {
    std::array<uint64_t, 2> ascii{};  // membership of U+0000..U+007F
    CharSet ranges;                   // full set for the rest
    bool matches(char32_t c) const noexcept {
        if (c < 128) return (ascii[c >> 6] >> (c & 63)) & 1;
        return contains(ranges, c);
    }
};

class PikeScratch;

class PikeProgram {
  public:
    explicit PikeProgram(const Ir& ir);
    ~PikeProgram();

    // Leftmost-first search for a match starting at or after `from` (exactly at
    // `from` when anchored). `slots` receives 2*ngroups offsets (kNoPos when a
    // group took no part); with nslots 0 the search stops at the first match
    // known to exist. `scanned` (optional) receives how far the search read.
    bool search(std::string_view hay, size_t from, bool anchored, size_t* slots, size_t nslots,
                size_t* scanned = nullptr) const;

    size_t size() const { return insts_.size(); }

  private:
    friend class PikeScratch;
    std::vector<PikeInst> insts_;
    std::vector<PikeClass> classes_;
    uint32_t ngroups_ = 1;

    std::unique_ptr<PikeScratch> acquire() const;
    void release(std::unique_ptr<PikeScratch> s) const;
    mutable std::mutex pool_mu_;
    mutable std::vector<std::unique_ptr<PikeScratch>> pool_;
};

}  // namespace vesk::core::regex
