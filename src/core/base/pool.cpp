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
// - the process is brought to a quiet point: the fork waits until no fork
//   section is open (no range of a top-level call runs, and no call runs
//   without the interpreter lock), sections opening meanwhile wait for the
//   fork, and map_ordered helpers stop claiming items. So nothing those were
//   changing (scratch pools, lazily built tables, the locks of a regex's
//   search cache, allocator caches) is copied in the middle of a change.
//   Nothing in a section needs the interpreter lock, which the forking thread
//   may hold, so the wait always ends;
// - the forking thread, which becomes the child's only thread, gives up its
//   own scheduler state. Otherwise the scheduler library tears that state down
//   when the child exits (its static destructors, at any normal exit), taking
//   the lists' lock that a vanished worker may hold: the child would hang at
//   exit. Its state is made again by its next parallel call in the parent.

std::atomic<uint32_t> g_forks{0};    // forks being prepared
std::atomic<uint32_t> g_inside{0};   // fork sections open now
thread_local uint32_t t_inside = 0;  // of those, this thread's own

// The longest a section waits for a fork to be made before it opens
// uncounted. A fork normally takes far less; the limit only keeps a section
// from waiting on a fork that waits, through some lock, on its thread.
constexpr auto kForkWait = std::chrono::seconds(1);
// The longest a fork waits for the sections open when it comes.
constexpr auto kQuietWait = std::chrono::seconds(10);

bool fork_pending() { return g_forks.load(std::memory_order_acquire) != 0; }

void uncount() { g_inside.fetch_sub(1); }

// Opens a section unless a fork is being prepared and this thread has none
// open: a thread whose section the fork already waits for only delays the
// fork by waiting for it.
bool try_open() {
    g_inside.fetch_add(1);  // before the fork flag is read: a fork either waits for it or is seen here
    if (t_inside == 0 && fork_pending()) {
        uncount();
        return false;
    }
    ++t_inside;
    return true;
}

// try_open, waiting out a fork being prepared for up to kForkWait; false
// when the wait ran out.
bool open_waiting() {
    if (try_open()) return true;
    const auto deadline = std::chrono::steady_clock::now() + kForkWait;
    do {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    } while (!try_open());
    return true;
}

void close_counted() {
    --t_inside;
    uncount();
}

void before_fork() {
    g_forks.fetch_add(1);
    // Sections end on their own, but one may be blocked for good in a system
    // call (a load from a pipe nobody writes): past kQuietWait the fork goes
    // on rather than never.
    const auto deadline = std::chrono::steady_clock::now() + kQuietWait;
    for (auto pause = std::chrono::microseconds(10); g_inside.load() != t_inside;) {
        if (std::chrono::steady_clock::now() > deadline) break;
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

void after_fork_in_parent() { g_forks.fetch_sub(1); }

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
    g_forks.store(0);
    g_inside.store(t_inside);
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

ForkSection::ForkSection() noexcept : open_(open_waiting()) {}

bool ForkSection::open() noexcept {
    if (!open_) open_ = open_waiting();
    return open_;
}

void ForkSection::close() noexcept {
    if (!open_) return;
    open_ = false;
    close_counted();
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
    ForkSection section(ForkSection::kNone);
    if (t_depth == 0 && !section.open()) {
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
        } else {
            ready[i].wait(0, std::memory_order_acquire);
        }
    }
}

void OrderedJob::close() noexcept {
    stop.store(true);
    for (uint32_t k = inside.load(); k != 0; k = inside.load()) inside.wait(k);
}

namespace {

void help(OrderedJob& job) {
    // While a fork is being prepared helpers claim nothing more: the caller
    // computes whatever is left itself.
    if (!try_open()) return;
    struct Close {
        ~Close() { close_counted(); }
    } close;
    InRange in;
    for (;;) {
        // Counted before the stop flag is read, so that close() either sees
        // this helper inside or this helper sees the flag.
        job.inside.fetch_add(1);
        const size_t i = job.stop.load() || fork_pending() ? job.n : job.next.fetch_add(1);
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

}  // namespace vesk::core::pool
