// The array borrow registry's rules, without Python: readers share, a writer
// excludes everyone who touches its bytes, empty ranges touch nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "bindings/util/array_borrows.hpp"

namespace {

using vesk::py::ArrayBorrowRegistry;
using Range = ArrayBorrowRegistry::Range;

TEST(ArrayBorrows, SharedCoexistExclusiveExcludes) {
    ArrayBorrowRegistry reg;
    const Range a{1000, 1040};
    const uint64_t s1 = reg.acquire(a, false);
    const uint64_t s2 = reg.acquire(a, false);  // the same array twice: both read
    ASSERT_NE(s1, 0u);
    ASSERT_NE(s2, 0u);
    EXPECT_NE(s1, s2);
    EXPECT_EQ(reg.acquire(a, true), 0u);                          // a writer meets readers
    EXPECT_EQ(reg.acquire(Range{1036, 1100}, true), 0u);          // overlapping by four bytes
    const uint64_t other = reg.acquire(Range{1040, 1080}, true);  // adjacent: no shared byte
    EXPECT_NE(other, 0u);
    reg.release(s1);
    EXPECT_EQ(reg.acquire(a, true), 0u);  // one reader is still there
    reg.release(s2);
    const uint64_t w = reg.acquire(a, true);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(reg.acquire(a, false), 0u);                 // a reader meets the writer
    EXPECT_EQ(reg.acquire(Range{1000, 1004}, true), 0u);  // and so does a second writer
    reg.release(w);
    reg.release(other);
    EXPECT_EQ(reg.held(), 0u);
}

TEST(ArrayBorrows, EmptyRangesNeverConflictAndReleaseIsIdempotentForUnknownTickets) {
    ArrayBorrowRegistry reg;
    const uint64_t w = reg.acquire(Range{0, 64}, true);
    ASSERT_NE(w, 0u);
    const uint64_t e = reg.acquire(Range{8, 8}, true);  // an empty array inside the written bytes
    EXPECT_NE(e, 0u);
    EXPECT_EQ(reg.held(), 1u);
    reg.release(e);
    reg.release(0);      // a failed acquisition has nothing to give back
    reg.release(12345);  // nor does a ticket never handed out
    EXPECT_EQ(reg.held(), 1u);
    reg.release(w);
    EXPECT_EQ(reg.held(), 0u);
}

}  // namespace
