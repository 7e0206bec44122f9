// The process-wide registry of array borrows: while a call reads an array's
// memory without the GIL, no other call may write it, and a call that writes
// an array in place must be the only one touching it. Readers share, a writer
// excludes everyone; a conflict fails at once and never waits.
//
// Borrows are keyed by the byte range an array spans (lowest to highest byte
// it can reach through its strides). Live allocations never overlap, so two
// ranges overlap only when the arrays share memory, however they reach it (two
// views of one array, or an array built over another's buffer); interleaved
// views whose ranges overlap without sharing an element are refused too,
// which errs on the safe side. An empty range touches nothing and never
// conflicts.
//
// Free of Python so that it can be unit-tested on its own.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace vesk::py {

class ArrayBorrowRegistry {
  public:
    struct Range {
        uintptr_t begin = 0;
        uintptr_t end = 0;  // one past the last byte
        bool empty() const { return begin >= end; }
        bool overlaps(const Range& o) const { return begin < o.end && o.begin < end; }
    };

    // The registry every call of the process shares.
    static ArrayBorrowRegistry& process();

    // A ticket for release(), or 0 when the range is held by a conflicting
    // borrow (for a shared borrow: an exclusive one; for an exclusive borrow:
    // any other).
    uint64_t acquire(Range r, bool exclusive) {
        if (r.empty()) return kEmptyTicket;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_)
            if (e.range.overlaps(r) && (exclusive || e.exclusive)) return 0;
        const uint64_t ticket = ++last_ticket_;
        entries_.push_back(Entry{r, exclusive, ticket});
        return ticket;
    }

    void release(uint64_t ticket) noexcept {
        if (ticket == 0 || ticket == kEmptyTicket) return;
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].ticket == ticket) {
                entries_[i] = entries_.back();
                entries_.pop_back();
                return;
            }
        }
    }

    size_t held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.size();
    }

  private:
    static constexpr uint64_t kEmptyTicket = ~uint64_t{0};
    struct Entry {
        Range range;
        bool exclusive;
        uint64_t ticket;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;  // a handful at a time: one per array argument of the running calls
    uint64_t last_ticket_ = 0;
};

inline ArrayBorrowRegistry& ArrayBorrowRegistry::process() {
    // Leaked on purpose: a call still running while the process exits must
    // never meet a destroyed registry. Its lock is held across every fork, so
    // that a forked child gets the entries as no thread was changing them and
    // a lock that no vanished thread holds.
    static ArrayBorrowRegistry* const registry = [] {
        auto* r = new ArrayBorrowRegistry();
        pthread_atfork([] { process().mutex_.lock(); }, [] { process().mutex_.unlock(); },
                       [] { process().mutex_.unlock(); });
        return r;
    }();
    return *registry;
}

}  // namespace vesk::py
