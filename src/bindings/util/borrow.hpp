// Per-instance borrow flag: readers share, a mutating call needs exclusive access.
// A conflict fails at once and never waits; guards release on every path.
//
// Free of Python so that it can be unit-tested on its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/errors.hpp"

namespace vesk::py {

inline constexpr const char* kAlreadyBorrowed = "Already borrowed";
inline constexpr const char* kAlreadyMutablyBorrowed = "Already mutably borrowed";

// 0 free; n > 0 held by n shared borrows; -1 held by one exclusive borrow.
struct BorrowFlag {
    std::atomic<int64_t> state{0};
};

inline void acquire_shared(BorrowFlag& f) {
    int64_t cur = f.state.load(std::memory_order_acquire);
    for (;;) {
        if (cur == -1) core::throw_runtime(kAlreadyMutablyBorrowed);
        if (f.state.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire, std::memory_order_acquire)) return;
    }
}
inline void release_shared(BorrowFlag& f) noexcept { f.state.fetch_sub(1, std::memory_order_release); }

inline void acquire_exclusive(BorrowFlag& f) {
    int64_t expected = 0;
    if (!f.state.compare_exchange_strong(expected, -1, std::memory_order_acquire, std::memory_order_relaxed))
        core::throw_runtime(kAlreadyBorrowed);
}
inline void release_exclusive(BorrowFlag& f) noexcept { f.state.store(0, std::memory_order_release); }

// RAII guards; a moved-from guard releases nothing.
template <bool Exclusive>
class Borrow {
  public:
    explicit Borrow(BorrowFlag& f) : flag_(&f) {
        if constexpr (Exclusive) acquire_exclusive(f);
        else acquire_shared(f);
    }
    Borrow(Borrow&& o) noexcept : flag_(o.flag_) { o.flag_ = nullptr; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() {
        if (!flag_) return;
        if constexpr (Exclusive) release_exclusive(*flag_);
        else release_shared(*flag_);
    }

  private:
    BorrowFlag* flag_;
};

using SharedBorrow = Borrow<false>;
using ExclusiveBorrow = Borrow<true>;

}  // namespace vesk::py
