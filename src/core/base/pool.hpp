// The worker pool: one process-wide work-stealing pool, created on first use
// and never destroyed, so that a thread still inside a call while the process
// exits (a Python thread in native code during interpreter shutdown) never
// meets a pool already torn down. Callers release the GIL first and touch no
// Python object inside a task.
//
// Results never depend on the number of workers: parallel_map writes each
// result at its index, and a failure reaches the caller as the exception of
// the lowest range that threw, which is the one a sequential run meets first
// when the callable takes its items in order. Ranges above a failure are
// skipped, ranges below it still run. The exception object itself is
// rethrown: an Error keeps its kind and text, std::bad_alloc stays bad_alloc.
//
// A thread waiting for a call to finish helps only with that call's ranges,
// so a callable may keep per-thread scratch state across a nested call.
//
// In a child forked from a process that has used the pool, the parent's
// worker threads do not exist and its scheduler state may have been copied
// mid-update, so the child never enters it: every call there runs on the
// calling thread alone. A fork may come at any moment: it waits until every
// thread doing work of ours is at a consistent point (between ranges, between
// the items of a long loop, outside any call), and threads coming to one wait
// for the fork meanwhile, so that the child copies no structure in the middle
// of a change. So a fork waits for about one item of each running call. The
// forking thread leaves the scheduler, so that the child's exit has no
// scheduler state of its own to tear down.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk::core::pool {

// Native work that a fork must not copy into its child half done (the locks
// it holds, the tables it is changing): everything a call does without the
// interpreter lock. While a section is open on a thread, a fork waits for
// that thread to come to a fork point, to a parallel call (which waits for
// its ranges, and each range counts on the thread that runs it) or to the
// section's end. A section that opens while a fork is being prepared waits
// for the fork first, up to a second; past that its work goes on uncounted.
// Sections on one thread may nest.
class ForkSection {
  public:
    ForkSection() noexcept;
    ~ForkSection() { close(); }
    ForkSection(const ForkSection&) = delete;
    ForkSection& operator=(const ForkSection&) = delete;

    void close() noexcept;  // the fork no longer waits for it

  private:
    bool open_ = true;
};

// While it lives, a fork does not wait for this thread: for a wait on other
// threads' work (which count for themselves), or for work that changes only
// data of the call's own and takes long in one step, such as growing a large
// table of its own (its only shared state is the allocator, which the C
// library keeps whole across a fork). At its end the thread counts again,
// once a fork being prepared is made. Sections opened inside count afresh.
class Aside {
  public:
    Aside() noexcept;
    ~Aside();
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

  private:
    uint32_t open_;
};

namespace detail {
extern std::atomic<uint32_t> g_forks;  // forks being prepared
void let_fork_in() noexcept;
}  // namespace detail

// A consistent point of a long loop, called between its items: this thread
// holds no lock there and leaves no shared structure half changed, so a fork
// being prepared may be made while the thread waits here (up to a second).
// Costs one load when no fork is under way. parallel_map makes one after
// every item; loops of parallel_for and long loops of a call's own make them.
inline void fork_point() noexcept {
    if (detail::g_forks.load(std::memory_order_relaxed) != 0) [[unlikely]]
        detail::let_fork_in();
}

// The number of threads a parallel call made here would use: 1 in a forked
// child, the count of the innermost Pin on this thread, the size of the
// current pool inside a task, otherwise the size of the process-wide pool.
size_t workers();

// Whether `n` items are worth sharing out: at least `threshold` of them and
// more than one thread to share them with.
inline bool worth_parallel(size_t n, size_t threshold) { return n >= threshold && n > 1 && workers() > 1; }

// When work goes on the pool, decided here for every caller. A grain is the
// least number of items a range of parallel_for / parallel_map keeps (a range
// of that many or fewer is not split), chosen by what one item costs; a
// threshold is the least number of items a batch needs before it is shared
// out at all. Results never depend on either.

// An item is a large piece of work of its own (a whole text to cut, a block
// of rows of pair scores): each may go to another thread.
inline constexpr size_t kGrainBlock = 1;
// An item is a row or a tile of pair scores: hundreds of comparisons or more.
inline constexpr size_t kGrainRow = 4;
// An item is the preparation of one short text or profile (n-grams, a
// phonetic code, a profile's keys ranked).
inline constexpr size_t kGrainText = 64;
// An item is one pass over one vector (a dot product, a row's kept list).
inline constexpr size_t kGrainVector = 256;

// Ranking choices against a query: from this many choices on the scoring is
// shared out, in ranges of half as many, so that every ranking sent to the
// pool is split across workers.
inline constexpr size_t kParallelChoices = 64;
inline constexpr size_t kGrainChoice = kParallelChoices / 2;
// Sentence tokenizing of a batch: from this many texts on, the texts are
// computed on the pool (one task each) while the caller makes the results of
// earlier ones.
inline constexpr size_t kParallelTexts = 4;

namespace detail {
struct PinnedArena;
using RangeFn = void (*)(void* ctx, size_t begin, size_t end);
void run_ranges(size_t n, size_t grain, RangeFn fn, void* ctx);
}  // namespace detail

// While it lives, the parallel calls this thread makes run on a pool of
// exactly `count` threads (the caller included) instead of the process-wide
// one; tests use it to compare one worker with several. Scoped: the Pins of
// one thread end in the reverse order of their creation. No effect in a
// forked child.
class Pin {
  public:
    explicit Pin(size_t count);
    ~Pin();
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

  private:
    detail::PinnedArena* arena_ = nullptr;
    detail::PinnedArena* previous_;
};

// Calls fn(begin, end) on disjoint ranges that together cover [0, n), from
// several threads at once; a range of `grain` items or fewer is not split.
// With n <= grain or one worker it is the single call fn(0, n) on this
// thread. Where the cuts fall varies from run to run, so what fn computes for
// an item must not depend on the range it came in. Returns when every range
// is done. fn makes a fork_point() between items when a range may take long.
template <class Fn>
void parallel_for(size_t n, size_t grain, Fn&& fn) {
    using F = std::remove_reference_t<Fn>;
    auto call = [](void* ctx, size_t begin, size_t end) { (*static_cast<F*>(ctx))(begin, end); };
    detail::run_ranges(n, grain, call, const_cast<void*>(static_cast<const void*>(std::addressof(fn))));
}

// out[i] = fn(i) for every i in [0, n), on the pool in ranges as parallel_for
// makes them, each range in increasing order of i. fn is called from several
// threads at once.
template <class Fn>
auto parallel_map(size_t n, size_t grain, Fn&& fn) {
    using T = std::decay_t<std::invoke_result_t<Fn&, size_t>>;
    static_assert(!std::is_same_v<T, bool>,
                  "vector<bool> packs bits, so neighbouring writes would race: map to uint8_t");
    std::vector<T> out(n);
    parallel_for(n, grain, [&out, &fn](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            out[i] = fn(i);
            fork_point();
        }
    });
    return out;
}

// Results that the calling thread consumes one by one, in order, while the
// pool still computes later ones: the caller's own work on each result (the
// binding layer making Python objects under the GIL, which no pool thread
// may do) then overlaps the computing instead of following it.

namespace detail {

// The bookkeeping of one map_ordered call, shared with its helper tasks so
// that a helper starting after the call has returned finds nothing to claim.
struct OrderedJob {
    explicit OrderedJob(size_t count);

    size_t n;
    std::atomic<size_t> next{0};                     // the first item not yet claimed
    std::atomic<uint32_t> inside{0};                 // helpers that may be computing an item
    std::atomic<bool> stop{false};                   // no more claims
    std::unique_ptr<std::atomic<uint32_t>[]> ready;  // 1 once item i is stored
    void (*compute)(void* ctx, size_t i) = nullptr;  // computes and stores item i; never throws
    void* ctx = nullptr;

    // Marks item i stored and wakes a caller waiting for it.
    void finish(size_t i) noexcept;
    // On the calling thread: until item i is stored, computes the next
    // unclaimed item itself; with none left, waits for the helper on i.
    void await(size_t i) noexcept;
    // Ends all claims and waits until no helper is inside compute.
    void close() noexcept;
};

// Starts up to `count` tasks on the pool that claim and compute items of
// `job` until none is left. None in a forked child or inside a pool task.
void start_helpers(const std::shared_ptr<OrderedJob>& job, size_t count);

}  // namespace detail

// consume(i, fn(i)) for every i in [0, n), in increasing order of i, on the
// calling thread, while the pool computes fn of later items (each exactly
// once, from several threads at once). The calling thread computes items
// itself whenever the next one is not ready, so the call finishes with any
// number of free workers, and with one worker it is the plain sequential
// loop. `unlocked(g)` runs g(), the caller's computing and waiting, in
// whatever state the caller wants for it (the binding layer releases the
// GIL there); consume runs outside it. An exception of fn(i) reaches the
// caller when item i's turn comes, so consume has seen exactly the items
// before it, as in a sequential run; an exception of consume ends the call
// the same way. No pool thread is inside fn when the call returns or throws.
template <class Fn, class Consume, class Unlocked>
void map_ordered(size_t n, Fn&& fn, Consume&& consume, Unlocked&& unlocked) {
    using T = std::decay_t<std::invoke_result_t<Fn&, size_t>>;
    struct Slot {
        std::optional<T> value;
        std::exception_ptr error;
    };
    struct Ctx {
        std::remove_reference_t<Fn>* fn;
        Slot* slots;
    };
    std::vector<Slot> slots(n);
    Ctx ctx{std::addressof(fn), slots.data()};
    auto job = std::make_shared<detail::OrderedJob>(n);
    job->ctx = &ctx;
    job->compute = [](void* c, size_t i) noexcept {
        auto* x = static_cast<Ctx*>(c);
        try {
            x->slots[i].value.emplace((*x->fn)(i));
        } catch (...) {
            x->slots[i].error = std::current_exception();
        }
    };
    struct Closer {
        detail::OrderedJob& job;
        ~Closer() { job.close(); }
    } closer{*job};
    detail::start_helpers(job, std::min(n, workers()) - (n > 0));
    for (size_t i = 0; i < n; ++i) {
        unlocked([&] { job->await(i); });
        Slot& slot = slots[i];
        if (slot.error) std::rethrow_exception(slot.error);
        consume(i, std::move(*slot.value));
        slot.value.reset();
    }
}

}  // namespace vesk::core::pool
