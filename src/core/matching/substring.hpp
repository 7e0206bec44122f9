// Literal substring search over UTF-8 text.
//
// The first-occurrence search filters candidate positions by the needle's first
// and last byte with vector compares (AVX2 when the CPU has it, SSE2 otherwise)
// and verifies each candidate. When false candidates cost more than a fixed
// share of the bytes scanned (periodic text such as "aaaa...a" against
// "aa...aba"), it hands the rest of the work to glibc's memmem, whose two-way
// search is linear, so no input makes the search quadratic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::core::matching {

// One occurrence. Offsets are UTF-8 byte offsets into the haystack, end
// exclusive. `text` views the needle (case-sensitive searches) or the haystack's
// own bytes between start and end (case-insensitive search); it lives as long as
// the strings searched.
struct SubstringHit {
    std::string_view text;
    size_t start = 0;
    size_t end = 0;
};

// Searches one needle through one or more haystacks. Keeps the running cost of
// false candidates, so a loop of searches stays linear as a whole.
class SubstringFinder {
  public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    explicit SubstringFinder(std::string_view needle) noexcept;

    // Byte offset of the leftmost occurrence at or after `from`, or npos. An
    // empty needle, or one longer than what is left of the haystack, finds nothing.
    size_t find(std::string_view haystack, size_t from = 0) noexcept;

  private:
    std::string_view needle_;
    uint64_t scanned_ = 0;     // bytes the vector filter has passed over
    uint64_t false_cost_ = 0;  // bytes compared at candidates that failed
    bool two_way_ = false;     // the filter gave up: memmem from now on
};

// Every occurrence, overlapping ones included, by increasing start; the text of
// each hit is the needle.
std::vector<SubstringHit> find_all_overlapping(std::string_view haystack, std::string_view needle);

// The number of non-overlapping occurrences, counted from the left.
size_t count_non_overlapping(std::string_view haystack, std::string_view needle);

// Every case-insensitive occurrence, overlapping ones included, by increasing
// start, with haystack offsets and the haystack's own text. Both strings are
// compared in lowercase: A-Z only when both are ASCII, otherwise each character's
// full lowercase mapping taken alone. A hit that starts or ends inside the
// lowercase form of one haystack character is dropped.
std::vector<SubstringHit> find_all_case_insensitive(std::string_view haystack, std::string_view needle);

}  // namespace vesk::core::matching
