// The worker pool on oneTBB: one shared task arena for the process, arenas of
// a fixed size for Pins, the bookkeeping that makes a failure's exception the
// same whatever the scheduling, and the pool's part in a fork.
#include <pthread.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "core/base/errors.hpp"
#include "core/base/pool.hpp"

namespace vesk::core::pool {

namespace detail {
std::atomic<uint32_t> g_forks{0};  // forks being prepared

struct PinnedArena {
    explicit PinnedArena(int count) : arena(count), count(count) {}
    tbb::task_arena arena;
    int count;
};
}  // namespace detail

namespace {

// The process that first used the scheduler through this pool. A forked child
// reads another pid here and keeps off the scheduler it inherited. Checked
// before any lock or lazy initialisation is taken, since a fork can copy those
// held by a thread that does not exist in the child.
std::atomic<pid_t> g_owner{0};

// Whether this process may use the scheduler; the first use claims it.
bool scheduler_usable() {
    const pid_t self = getpid();
    pid_t owner = g_owner.load(std::memory_order_acquire);
    if (owner == 0 && g_owner.compare_exchange_strong(owner, self, std::memory_order_acq_rel)) return true;
    return owner == self;
}

// Leaked on purpose: it must outlive every static destructor that might run
// while a thread is still inside a call.
tbb::task_arena& shared_arena() {
    static tbb::task_arena* const arena = [] {
        auto* a = new tbb::task_arena(tbb::task_arena::automatic);
        a->initialize();
        return a;
    }();
    return *arena;
}

thread_local detail::PinnedArena* t_pin = nullptr;
thread_local unsigned t_depth = 0;  // ranges of ours running on this thread, one inside the other
thread_local unsigned t_alone = 0;  // calls running on this thread alone while a fork was under way

struct InRange {
    InRange() { ++t_depth; }
    ~InRange() { --t_depth; }
};

// ---------------------------------------------------------------- forks
//
// A forked child gets a copy of the scheduler's state taken while its workers
// ran (a worker looking for work holds the scheduler's lists locked), and none
// of the threads that would have released those locks. So the child never
// enters the scheduler (scheduler_usable), and the handlers below see to the
// rest before every fork:
// - the process is brought to a quiet point: the fork waits until every
//   thread counted below is at a consistent point. A thread counts while it
//   has a fork section open (a call running without the interpreter lock) or
//   runs a range of a parallel call; it stops counting while it waits for
//   other threads' work (the ranges of its parallel call, a map_ordered
//   item) and at every fork point it passes while a fork is being prepared,
//   where it waits for the fork. So nothing those threads were changing
//   (scratch pools, lazily built tables, the locks of a regex's search
//   cache, allocator caches) is copied in the middle of a change, and a fork
//   waits for about one item of each running call, not for whole calls.
//   Nothing counted needs the interpreter lock, which the forking thread may
//   hold, so the wait ends; an item that takes longer than kQuietWait is
//   waited out once;
// - the forking thread, which becomes the child's only thread, gives up its
//   own scheduler state. Otherwise the scheduler library tears that state down
//   when the child exits (its static destructors, at any normal exit), taking
//   the lists' lock that a vanished worker may hold: the child would hang at
//   exit. Its state is made again by its next parallel call in the parent.

// The threads doing work of ours that a fork must wait for, by generation:
// bits 32 and up hold the generation, the low 32 bits how many threads count
// in it. A fork that waited its limit out starts a new generation, so the
// threads it waited for no longer count: a later fork does not wait again for
// work an earlier one already waited out. A thread leaving takes itself off
// only if its generation is still the current one. A thread waited out counts
// again from its next range or section, or from the next fork point it passes
// while a later fork is being prepared.
std::atomic<uint64_t> g_inside{0};
constexpr uint64_t kGeneration = uint64_t{1} << 32;

uint32_t generation_of(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t count_of(uint64_t v) { return static_cast<uint32_t>(v); }

thread_local uint32_t t_open = 0;     // sections open on this thread, one inside the other
thread_local bool t_counted = false;  // whether this thread counts in g_inside
thread_local uint32_t t_generation;   // the generation it counts in

// The longest a thread coming to a consistent point waits for a fork to be
// made before it goes on uncounted. A fork normally takes far less; the limit
// only keeps a thread from waiting on a fork that waits, through some lock,
// on that thread.
constexpr auto kForkWait = std::chrono::seconds(1);
// The longest a fork waits for threads to come to a consistent point. Long
// calls come to one after every item; this bounds the wait for an item that
// never ends (a load from a pipe nobody writes) or takes very long.
constexpr auto kQuietWait = std::chrono::seconds(10);

bool fork_pending() { return detail::g_forks.load(std::memory_order_acquire) != 0; }

void leave() {
    if (!t_counted) return;
    t_counted = false;
    uint64_t v = g_inside.load();
    while (generation_of(v) == t_generation && !g_inside.compare_exchange_weak(v, v - 1)) {}
}

// Counts this thread unless a fork is being prepared.
bool try_enter() {
    const uint64_t v =
        g_inside.fetch_add(1);  // before the fork flag is read: a fork either waits for it or is seen here
    t_counted = true;
    t_generation = generation_of(v);
    if (!fork_pending()) return true;
    leave();
    return false;
}

// try_enter, waiting out a fork being prepared for up to kForkWait; false
// (the thread goes on uncounted) when the wait ran out.
bool enter_waiting() {
    if (t_counted) return true;
    if (try_enter()) return true;
    const auto deadline = std::chrono::steady_clock::now() + kForkWait;
    do {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    } while (!try_enter());
    return true;
}

void open_section() {
    if (t_open++ == 0) enter_waiting();
}

void close_section() {
    if (--t_open == 0) leave();
}

// Whether no fork is being prepared, waiting up to kForkWait for one to be made.
bool forks_made() {
    const auto deadline = std::chrono::steady_clock::now() + kForkWait;
    while (fork_pending()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void before_fork() {
    detail::g_forks.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + kQuietWait;
    for (auto pause = std::chrono::microseconds(10);;) {
        uint64_t v = g_inside.load();
        const uint32_t own = t_counted && t_generation == generation_of(v);
        if (count_of(v) == own) break;
        if (std::chrono::steady_clock::now() > deadline) {
            // The threads still counted are waited out: a new generation
            // counts only this thread, if it counts at all.
            const uint64_t next = (uint64_t{generation_of(v)} + 1) * kGeneration + own;
            if (!g_inside.compare_exchange_strong(v, next)) continue;
            t_generation = generation_of(next);
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
    // A thread that has used the scheduler reports a slot; the query itself
    // makes no state for a thread that has none.
    if (t_depth != 0 || g_owner.load() != getpid() ||
        tbb::this_task_arena::current_thread_index() == tbb::task_arena::not_initialized)
        return;
    // finalize() first tears down the calling thread's state; the scheduler
    // itself stays (the shared arena holds it), so nothing waits for workers.
    shared_arena();
    tbb::task_scheduler_handle handle{tbb::attach{}};
    (void)tbb::finalize(handle, std::nothrow);
}

void after_fork_in_parent() { detail::g_forks.fetch_sub(1); }

// The scheduler library and its allocator tear their state down in static
// destructors at exit, taking locks of theirs that a worker of the parent
// may have held at the fork (a worker freeing a finished task, say); in the
// child nothing releases those, and the exit would spin for good. A child of
// a process whose pool has run therefore ends its normal exit once its own
// exit handlers (registered after the fork) have run and its files are
// flushed, before the teardown of the libraries it inherited.
void end_before_inherited_teardown(int status, void*) {
    std::fflush(nullptr);
    _exit(status);
}

void after_fork_in_child() {
    // The threads counted here are gone with the parent's; the child keeps
    // off the scheduler anyway.
    detail::g_forks.store(0);
    g_inside.store((g_inside.load() & ~(kGeneration - 1)) | (t_counted ? 1 : 0));
    t_generation = generation_of(g_inside.load());
    if (g_owner.load() != 0) on_exit(end_before_inherited_teardown, nullptr);
}

// In place before any thread of ours exists.
[[maybe_unused]] const int g_fork_handlers = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);

// The exception of the lowest range that threw. Ranges are disjoint, so a
// range starting above a failed one holds only later items and need not run.
class LowestFailure {
  public:
    bool above(size_t begin) const { return begin > begin_.load(std::memory_order_relaxed); }

    void record(size_t begin, std::exception_ptr error) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (begin < begin_.load(std::memory_order_relaxed)) {
            begin_.store(begin, std::memory_order_relaxed);
            error_ = std::move(error);
        }
    }

    void rethrow() const {
        if (error_) std::rethrow_exception(error_);
    }

  private:
    std::atomic<size_t> begin_{SIZE_MAX};
    std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace

ForkSection::ForkSection() noexcept { open_section(); }

void ForkSection::close() noexcept {
    if (!open_) return;
    open_ = false;
    close_section();
}

size_t workers() {
    if (t_alone > 0 || !scheduler_usable()) return 1;
    if (t_pin) return static_cast<size_t>(t_pin->count);
    if (t_depth > 0) return static_cast<size_t>(tbb::this_task_arena::max_concurrency());
    return static_cast<size_t>(shared_arena().max_concurrency());
}

Pin::Pin(size_t count) : previous_(t_pin) {
    VESK_CHECK(count >= 1, "a pool needs at least one thread");
    if (!scheduler_usable()) return;
    arena_ = new detail::PinnedArena(static_cast<int>(std::min<size_t>(count, INT_MAX)));
    t_pin = arena_;
}

Pin::~Pin() {
    if (!arena_) return;
    t_pin = previous_;
    // Tearing down an arena talks to the scheduler, which a forked child
    // must not do: there the arena is left as the parent made it.
    if (scheduler_usable()) delete arena_;
}

namespace detail {

void run_ranges(size_t n, size_t grain, RangeFn fn, void* ctx) {
    if (n == 0) return;
    if (grain == 0) grain = 1;
    if (n <= grain || workers() <= 1) {
        fn(ctx, 0, n);
        return;
    }
    // The caller only waits for the ranges here, and each range counts for
    // a fork on the thread that runs it.
    Aside aside;
    if (!forks_made()) {
        // A fork took too long to be made: this call and the calls it makes run here.
        ++t_alone;
        struct Done {
            ~Done() { --t_alone; }
        } done;
        fn(ctx, 0, n);
        return;
    }
    LowestFailure failure;
    auto body = [&](const tbb::blocked_range<size_t>& r) {
        if (failure.above(r.begin())) return;
        InRange in;
        ForkSection section;
        try {
            fn(ctx, r.begin(), r.end());
        } catch (...) {
            failure.record(r.begin(), std::current_exception());
        }
    };
    // Isolated, so that a thread waiting here takes only ranges of this call
    // and never runs another call's range in the middle of its own.
    auto loop = [&] {
        tbb::this_task_arena::isolate([&] { tbb::parallel_for(tbb::blocked_range<size_t>(0, n, grain), body); });
    };
    if (t_pin) t_pin->arena.execute(loop);
    else if (t_depth > 0) loop();  // nested: stay in the arena of the range that called
    else shared_arena().execute(loop);
    failure.rethrow();
}

OrderedJob::OrderedJob(size_t count) : n(count), ready(new std::atomic<uint32_t>[count]) {
    for (size_t i = 0; i < count; ++i) ready[i].store(0, std::memory_order_relaxed);
}

void OrderedJob::finish(size_t i) noexcept {
    ready[i].store(1, std::memory_order_release);
    ready[i].notify_all();
}

void OrderedJob::await(size_t i) noexcept {
    while (ready[i].load(std::memory_order_acquire) == 0) {
        const size_t j = next.fetch_add(1);
        if (j < n) {
            compute(ctx, j);
            finish(j);
            fork_point();
        } else {
            Aside aside;  // a helper has item i
            ready[i].wait(0, std::memory_order_acquire);
        }
    }
}

void OrderedJob::close() noexcept {
    stop.store(true);
    Aside aside;
    for (uint32_t k = inside.load(); k != 0; k = inside.load()) inside.wait(k);
}

namespace {

void help(OrderedJob& job) {
    InRange in;
    ForkSection section;
    for (;;) {
        fork_point();  // between items
        // Counted before the stop flag is read, so that close() either sees
        // this helper inside or this helper sees the flag.
        job.inside.fetch_add(1);
        const size_t i = job.stop.load() ? job.n : job.next.fetch_add(1);
        if (i < job.n) {
            job.compute(job.ctx, i);
            job.finish(i);
        }
        job.inside.fetch_sub(1);
        job.inside.notify_all();
        if (i >= job.n) return;
    }
}

}  // namespace

void start_helpers(const std::shared_ptr<OrderedJob>& job, size_t count) {
    if (count == 0 || t_depth > 0 || t_alone > 0 || fork_pending() || !scheduler_usable()) return;
    tbb::task_arena& arena = t_pin ? t_pin->arena : shared_arena();
    for (size_t k = 0; k < count; ++k) arena.enqueue([job] { help(*job); });
}

}  // namespace detail

Aside::Aside() noexcept : open_(t_open) {
    leave();
    t_open = 0;
}

Aside::~Aside() {
    t_open = open_;
    if (open_ != 0) enter_waiting();
}

namespace detail {

void let_fork_in() noexcept {
    if (t_open == 0) return;  // nothing of this thread's counts
    leave();
    enter_waiting();
}

}  // namespace detail

}  // namespace vesk::core::pool
