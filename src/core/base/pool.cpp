// The worker pool on oneTBB: one shared task arena for the process, arenas of
// a fixed size for Pins, and the bookkeeping that makes a failure's exception
// the same whatever the scheduling.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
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

struct InRange {
    InRange() { ++t_depth; }
    ~InRange() { --t_depth; }
};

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

size_t workers() {
    if (!scheduler_usable()) return 1;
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
    InRange in;
    for (;;) {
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
    if (count == 0 || t_depth > 0 || !scheduler_usable()) return;
    tbb::task_arena& arena = t_pin ? t_pin->arena : shared_arena();
    for (size_t k = 0; k < count; ++k) arena.enqueue([job] { help(*job); });
}

}  // namespace detail

}  // namespace vesk::core::pool
