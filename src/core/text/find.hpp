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
#include <string_view>

namespace vesk::core {

// A needle prepared once for every search with it (one per matcher, or per
// batch of haystacks): its bytes and the two the candidate filter looks for.
// A view: the caller keeps the bytes alive.
class SubstringNeedle {
  public:
    SubstringNeedle() noexcept = default;
    explicit SubstringNeedle(std::string_view needle) noexcept
        : bytes_(needle),
          first_(needle.empty() ? 0 : static_cast<uint8_t>(needle.front())),
          last_(needle.empty() ? 0 : static_cast<uint8_t>(needle.back())) {}

    std::string_view bytes() const noexcept { return bytes_; }
    size_t size() const noexcept { return bytes_.size(); }
    uint8_t first() const noexcept { return first_; }
    uint8_t last() const noexcept { return last_; }

  private:
    std::string_view bytes_;
    uint8_t first_ = 0, last_ = 0;
};

// One search loop: a prepared needle searched through one or more haystacks.
// Keeps the running cost of false candidates, so the loop stays linear as a
// whole; start a new finder for each independent loop.
class SubstringFinder {
  public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    explicit SubstringFinder(const SubstringNeedle& needle) noexcept : needle_(needle) {}
    explicit SubstringFinder(std::string_view needle) noexcept : needle_(needle) {}

    // Byte offset of the leftmost occurrence at or after `from`, or npos. An
    // empty needle, or one longer than what is left of the haystack, finds nothing.
    size_t find(std::string_view haystack, size_t from = 0) noexcept;

  private:
    SubstringNeedle needle_;
    uint64_t scanned_ = 0;     // bytes the vector filter has passed over
    uint64_t false_cost_ = 0;  // bytes compared at candidates that failed
    bool two_way_ = false;     // the filter gave up: memmem from now on
};

}  // namespace vesk::core
