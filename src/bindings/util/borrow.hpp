// Per-instance borrow flag: readers share, a mutating call needs exclusive access.
// A conflict fails at once and never waits; guards release on every path.
//
// Free of Python so that it can be unit-tested on its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/error.hpp"

namespace vesk::py {

inline constexpr const char* kAlreadyBorrowed = "Already borrowed";
inline constexpr const char* kAlreadyMutablyBorrowed = "Already mutably borrowed";

// 0 free; n > 0 held by n shared borrows; -1 held by one exclusive borrow.
struct BorrowFlag {
    std::atomic<int64_t> state{0};
};

class SharedBorrow {
  public:
    explicit SharedBorrow(BorrowFlag& f) : flag_(&f) {
        int64_t cur = f.state.load(std::memory_order_acquire);
        for (;;) {
            if (cur == -1) core::throw_runtime(kAlreadyMutablyBorrowed);
            if (f.state.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire, std::memory_order_acquire))
                return;
        }
    }
    SharedBorrow(SharedBorrow&& o) noexcept : flag_(o.flag_) { o.flag_ = nullptr; }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;
    ~SharedBorrow() {
        if (flag_) flag_->state.fetch_sub(1, std::memory_order_release);
    }

  private:
    BorrowFlag* flag_;
};

class ExclusiveBorrow {
  public:
    explicit ExclusiveBorrow(BorrowFlag& f) : flag_(&f) {
        int64_t expected = 0;
        if (!f.state.compare_exchange_strong(expected, -1, std::memory_order_acquire, std::memory_order_relaxed))
            core::throw_runtime(kAlreadyBorrowed);
    }
    ExclusiveBorrow(ExclusiveBorrow&& o) noexcept : flag_(o.flag_) { o.flag_ = nullptr; }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
    ~ExclusiveBorrow() {
        if (flag_) flag_->state.store(0, std::memory_order_release);
    }

  private:
    BorrowFlag* flag_;
};

}  // namespace vesk::py
