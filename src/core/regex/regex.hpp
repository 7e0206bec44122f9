// A compiled regular expression of the dialect, and a compiled set of them.
//
// Execution is RE2's wherever RE2 can express the pattern exactly; our Pike VM
// runs the rest. A pattern whose only RE2-foreign parts are Unicode \b / \B
// still runs on RE2 for ASCII haystacks (RE2's ASCII \b is exact there). For
// the Pike VM, RE2 running the pattern with the foreign assertions removed (a
// superset) finds where a match can start, and the Pike VM confirms it there.
//
// Compiled objects are immutable; every search is const and may run in many
// threads at once. Searches never fail.
#pragma once

#include <cstddef>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex/ir.hpp"
#include "core/regex/pike.hpp"

namespace re2 {
class RE2;
}

namespace vesk::core::regex {

// A haystack with what the engine choice needs to know about it, computed once.
struct Haystack {
    std::string_view text;
    bool ascii = false;
};

class Regex {
  public:
    // Throws Error(Value) with the bare error text (parse-error frame or the
    // size-limit message).
    // A member of a set always gets its RE2 form, which the set is built from.
    explicit Regex(std::string_view pattern, bool for_set = false);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Number of groups, group 0 included.
    size_t group_count() const { return ir_.group_count; }
    // The number of the group with this name, or -1.
    long group_index(std::string_view name) const;

    Haystack prepare(std::string_view text) const;

    // Leftmost-first match starting at or after byte `from`, with the context
    // before `from` visible to ^ and \b. Fills 2*ngroups offsets (kNoPos for a
    // group that took no part); ngroups >= 1.
    bool find(const Haystack& h, size_t from, size_t* spans, size_t ngroups) const;
    // Whether the pattern matches anywhere; stops at the first match known.
    bool is_match(const Haystack& h) const;

    // Which engine serves a haystack (for tests of the engines' agreement).
    enum class Engine { Scanner, Re2, Pike };
    Engine engine_for(const Haystack& h) const;
    // Forces the Pike VM (for the differential tests of the two engines).
    bool find_with_pike(const Haystack& h, size_t from, size_t* spans, size_t ngroups) const;

  private:
    friend class RegexSet;
    Ir ir_;
    std::unique_ptr<re2::RE2> exact_;      // the pattern itself in RE2 syntax
    bool exact_needs_ascii_ = false;       // exact_ is exact only on ASCII haystacks
    std::unique_ptr<re2::RE2> prefilter_;  // superset pattern locating candidate starts
    std::unique_ptr<PikeProgram> pike_;
    std::string exact_text_;

    // Shapes common enough to deserve a scanner of their own (same results,
    // without the per-search overhead of a general engine): a plain literal,
    // and a greedy run of one class such as \w+ or \S+.
    enum class Shape : uint8_t { General, Literal, ClassRun } shape_ = Shape::General;
    std::string literal_;
    const CharSet* run_set_ = nullptr;
    std::array<bool, 128> run_ascii_{};
    void detect_shape();
    bool shape_find(std::string_view text, size_t from, size_t* spans, size_t ngroups) const;

    bool pike_find(const Haystack& h, size_t from, size_t* spans, size_t nslots) const;
    bool re2_find(const re2::RE2& re, const Haystack& h, size_t from, size_t* spans, size_t ngroups) const;
};

class RegexSet {
  public:
    // Throws Error(Value) with the bare error text of the first failing pattern.
    explicit RegexSet(const std::vector<std::string>& patterns);
    ~RegexSet();

    size_t size() const { return members_.size(); }
    bool is_match(std::string_view text) const;
    // Indices of the patterns with a match anywhere, ascending.
    std::vector<size_t> matching(std::string_view text) const;

  private:
    struct Re2Set;
    std::vector<std::unique_ptr<Regex>> members_;
    std::unique_ptr<Re2Set> set_;
    bool set_needs_ascii_ = false;
};

}  // namespace vesk::core::regex
