#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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
#include <functional>
#include <future>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/pool.hpp"
#include "core/base/siphash.hpp"

extern char** environ;

namespace pool = vesk::core::pool;
using vesk::core::Error;
using vesk::core::ErrorKind;

// Set in a forked child of these tests. LeakSanitizer's check at the child's
// exit would report what the parent's other threads hold (their stacks are not
// in the child), so it is off there.
static std::atomic<bool> g_forked_child{false};
extern "C" int __lsan_is_turned_off() { return g_forked_child.load() ? 1 : 0; }

namespace {

using Clock = std::chrono::steady_clock;

// 0 stands for the process-wide pool, any other count for a Pin of that size.
const size_t kWorkerCounts[] = {0, 1, 2, 4};

template <class F>
auto with_workers(size_t count, F&& f) {
    std::optional<pool::Pin> pin;
    if (count != 0) pin.emplace(count);
    return f();
}

// Runs fn on a thread of its own and ends the test program when it has not
// returned in time, so that a deadlock fails the run instead of hanging it.
void finishes_within(std::chrono::seconds limit, const std::function<void()>& fn) {
    std::promise<void> done;
    std::future<void> result = done.get_future();
    std::thread runner([&] {
        try {
            fn();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    if (result.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "pool test did not finish within %lld s: deadlock\n",
                     static_cast<long long>(limit.count()));
        std::_Exit(1);
    }
    runner.join();
    result.get();
}

// Waits for a child process; kills it and reports -1 when it outlives the limit.
int exit_code_within(pid_t child, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Enough work per item that ranges spread over the workers.
uint64_t item_value(size_t i) {
    uint64_t h = i;
    for (int round = 0; round < 16; ++round) h = vesk::core::siphash13(&h, sizeof h, round);
    return h;
}

}  // namespace

TEST(Pool, RangesCoverEveryIndexOnce) {
    for (size_t count : kWorkerCounts)
        for (size_t grain : {size_t{0}, size_t{1}, size_t{3}, size_t{64}, size_t{100000}})
            for (size_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{100000}}) {
                SCOPED_TRACE(testing::Message() << "workers " << count << " grain " << grain << " n " << n);
                std::vector<std::atomic<int>> hits(n);
                std::atomic<int> calls{0}, bad_ranges{0};
                std::atomic<bool> off_caller{false};
                const auto caller = std::this_thread::get_id();
                with_workers(count, [&] {
                    pool::parallel_for(n, grain, [&](size_t begin, size_t end) {
                        ++calls;
                        if (begin >= end || end > n) ++bad_ranges;
                        if (std::this_thread::get_id() != caller) off_caller = true;
                        for (size_t i = begin; i < end && end <= n; ++i) hits[i].fetch_add(1);
                    });
                });
                EXPECT_EQ(bad_ranges.load(), 0);
                size_t wrong = 0;
                for (const auto& h : hits) wrong += h.load() != 1;
                EXPECT_EQ(wrong, 0u);
                if (n == 0) {
                    EXPECT_EQ(calls.load(), 0);
                }
                if (n > 0 && (n <= std::max<size_t>(grain, 1) || count == 1)) {
                    EXPECT_EQ(calls.load(), 1) << "not worth splitting: one call on the calling thread";
                    EXPECT_FALSE(off_caller.load());
                }
            }
}

TEST(Pool, SharesWorkBetweenThreads) {
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    if (CPU_COUNT(&cpus) < 2) GTEST_SKIP() << "one processor to run on";
    EXPECT_TRUE(pool::worth_parallel(4, 4));
    EXPECT_FALSE(pool::worth_parallel(3, 4));
    for (size_t count : {size_t{0}, size_t{2}}) {
        SCOPED_TRACE(testing::Message() << "workers " << count);
        // Each of two items waits for the other to start: only two threads
        // at once get both through before the deadline.
        std::atomic<int> started{0};
        std::atomic<int> met{0};
        finishes_within(std::chrono::seconds(120), [&] {
            SCOPED_TRACE(testing::Message() << "workers " << count);
            with_workers(count, [&] {
                if (count != 0) {
                    EXPECT_EQ(pool::workers(), count);
                }
                pool::parallel_for(2, 1, [&](size_t begin, size_t end) {
                    for (size_t i = begin; i < end; ++i) {
                        ++started;
                        const auto deadline = Clock::now() + std::chrono::seconds(30);
                        while (started.load() < 2 && Clock::now() < deadline) std::this_thread::yield();
                        if (started.load() == 2) ++met;
                    }
                });
            });
        });
        EXPECT_EQ(met.load(), 2);
    }
}

TEST(Pool, SameResultsWithAnyWorkerCount) {
    const size_t n = 20000;
    std::vector<uint64_t> expected_values(n);
    std::vector<std::string> expected_texts(n);
    for (size_t i = 0; i < n; ++i) {
        expected_values[i] = item_value(i);
        expected_texts[i] = std::to_string(i * i) + "/" + std::to_string(expected_values[i] % 1000);
    }
    for (size_t count : kWorkerCounts)
        for (size_t grain : {size_t{1}, size_t{17}, size_t{1000}}) {
            SCOPED_TRACE(testing::Message() << "workers " << count << " grain " << grain);
            with_workers(count, [&] {
                EXPECT_EQ(pool::parallel_map(n, grain, item_value), expected_values);
                auto texts = pool::parallel_map(n, grain, [](size_t i) {
                    return std::to_string(i * i) + "/" + std::to_string(item_value(i) % 1000);
                });
                EXPECT_EQ(texts, expected_texts);
            });
        }
}

TEST(Pool, TaskExceptionsReachTheCallerUnchanged) {
    const ErrorKind kinds[] = {ErrorKind::Value, ErrorKind::OS, ErrorKind::Overflow, ErrorKind::Runtime};
    for (size_t count : kWorkerCounts) {
        SCOPED_TRACE(testing::Message() << "workers " << count);
        with_workers(count, [&] {
            for (ErrorKind kind : kinds) {
                try {
                    pool::parallel_for(10000, 1, [&](size_t begin, size_t end) {
                        for (size_t i = begin; i < end; ++i)
                            if (i == 1234) throw Error(kind, "item 1234 is refused");
                    });
                    ADD_FAILURE() << "no exception";
                } catch (const Error& e) {
                    EXPECT_EQ(e.kind(), kind);
                    EXPECT_EQ(e.text(), "item 1234 is refused");
                }
            }
            EXPECT_THROW(pool::parallel_map(10000, 1,
                                            [](size_t i) -> int {
                                                if (i == 9999) throw std::bad_alloc();
                                                return 0;
                                            }),
                         std::bad_alloc);
            EXPECT_THROW(pool::parallel_for(10000, 1, [](size_t, size_t) { vesk::core::throw_fault("broken"); }),
                         vesk::core::InternalFault);
        });
    }
}

TEST(Pool, LowestFailingItemWinsAndEverythingBelowItRuns) {
    // Items 40 and 50 fail at once, item 10 only after the slow items below
    // it: with several threads the higher failures come first, yet item 10's
    // is the one a sequential run raises, and every item below it must run.
    const size_t n = 64;
    for (size_t count : kWorkerCounts)
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(testing::Message() << "workers " << count << " round " << round);
            std::vector<std::atomic<bool>> done(n);
            std::string caught;
            with_workers(count, [&] {
                try {
                    pool::parallel_for(n, 1, [&](size_t begin, size_t end) {
                        for (size_t i = begin; i < end; ++i) {
                            if (i < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            if (i == 10 || i == 40 || i == 50)
                                throw Error(ErrorKind::Value, "item " + std::to_string(i));
                            done[i] = true;
                        }
                    });
                } catch (const Error& e) {
                    caught = e.text();
                }
            });
            EXPECT_EQ(caught, "item 10");
            size_t missed = 0;
            for (size_t i = 0; i < 10; ++i) missed += !done[i].load();
            EXPECT_EQ(missed, 0u);
        }
}

TEST(Pool, NestedCallsFinishInTheCallersPool) {
    for (size_t count : kWorkerCounts) {
        finishes_within(std::chrono::seconds(120), [&] {
            SCOPED_TRACE(testing::Message() << "workers " << count);
            with_workers(count, [&] {
                const size_t size = pool::workers();
                std::atomic<int> other_size{0}, scratch_overwritten{0};
                thread_local size_t scratch = SIZE_MAX;
                auto sums = pool::parallel_map(64, 1, [&](size_t i) {
                    if (pool::workers() != size) ++other_size;
                    // Per-thread scratch kept across a nested call: the waiting
                    // thread must not run another outer item meanwhile.
                    scratch = i;
                    auto inner = pool::parallel_map(2000, 10, [&](size_t j) {
                        if (pool::workers() != size) ++other_size;
                        return static_cast<uint64_t>(i * j);
                    });
                    if (scratch != i) ++scratch_overwritten;
                    uint64_t sum = 0;
                    for (uint64_t v : inner) sum += v;
                    return sum;
                });
                for (size_t i = 0; i < sums.size(); ++i) EXPECT_EQ(sums[i], i * (1999 * 2000 / 2)) << i;
                EXPECT_EQ(other_size.load(), 0) << "a nested call reports another pool than its caller's";
                EXPECT_EQ(scratch_overwritten.load(), 0);

                try {
                    pool::parallel_for(64, 1, [](size_t begin, size_t end) {
                        for (size_t i = begin; i < end; ++i)
                            pool::parallel_for(1000, 1, [i](size_t b, size_t e) {
                                if (i == 5 && b <= 500 && 500 < e) throw Error(ErrorKind::Key, "inner 5/500");
                            });
                    });
                    ADD_FAILURE() << "no exception";
                } catch (const Error& e) {
                    EXPECT_EQ(e.kind(), ErrorKind::Key);
                    EXPECT_EQ(e.text(), "inner 5/500");
                }
            });
        });
    }
}

namespace {

// What a forked child checks with the pool it finds; exit codes name the
// first check that failed (no test framework in the child).
int use_pool_in_child() {
    // The child's only thread must carry none of the parent's scheduler
    // state: the scheduler library tears such state down when the child
    // exits, under a lock that a vanished worker may hold.
    if (tbb::this_task_arena::current_thread_index() != tbb::task_arena::not_initialized) return 9;
    if (pool::workers() != 1) return 10;
    {
        pool::Pin pin(4);
        if (pool::workers() != 1) return 11;
    }
    auto values = pool::parallel_map(20000, 1, item_value);
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] != item_value(i)) return 12;
    auto nested = pool::parallel_map(16, 1, [](size_t i) {
        auto inner = pool::parallel_map(100, 1, [i](size_t j) { return i + j; });
        return inner[99];
    });
    for (size_t i = 0; i < nested.size(); ++i)
        if (nested[i] != i + 99) return 13;
    try {
        pool::parallel_for(1000, 1, [](size_t begin, size_t end) {
            if (begin <= 10 && 10 < end) throw Error(ErrorKind::Value, "child item 10");
        });
        return 14;
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::Value || e.text() != "child item 10") return 15;
    }
    size_t next = 0;
    pool::map_ordered(
        5000, item_value, [&](size_t i, uint64_t v) { next += i == next && v == item_value(i); },
        [](auto&& work) { work(); });
    if (next != 5000) return 16;
    return 0;
}

// What another thread of the parent is doing when the fork comes.
enum class Activity { Idle, ParallelFor, MapOrdered };

// Runs `activity` in a loop on a thread of its own until stopped, checking
// every answer; started() returns once the first call is under way.
class Background {
  public:
    explicit Background(Activity activity) {
        if (activity == Activity::Idle) return;
        thread_ = std::thread([this, activity] {
            while (!stop_.load()) {
                if (activity == Activity::ParallelFor) {
                    std::atomic<uint64_t> sum{0};
                    pool::parallel_for(20000, 1, [&](size_t begin, size_t end) {
                        running_ = true;
                        uint64_t s = 0;
                        for (size_t i = begin; i < end; ++i) s += item_value(i) & 1;
                        sum += s;
                    });
                    wrong_ += sum.load() != odd_values();
                } else {
                    size_t next = 0;
                    pool::map_ordered(
                        2000,
                        [&](size_t i) {
                            running_ = true;
                            return item_value(i);
                        },
                        [&](size_t i, uint64_t v) { next += i == next && v == item_value(i); },
                        [](auto&& work) { work(); });
                    wrong_ += next != 2000;
                }
            }
        });
        while (!running_.load()) std::this_thread::yield();
    }
    ~Background() { stop(); }

    // The number of wrong answers the thread saw.
    int stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return wrong_.load();
    }

  private:
    static uint64_t odd_values() {
        static const uint64_t count = [] {
            uint64_t c = 0;
            for (size_t i = 0; i < 20000; ++i) c += item_value(i) & 1;
            return c;
        }();
        return count;
    }
    std::atomic<bool> stop_{false}, running_{false};
    std::atomic<int> wrong_{0};
    std::thread thread_;
};

}  // namespace

TEST(Pool, ForkedChildUsesThePoolAndExits) {
    const auto expected = pool::parallel_map(20000, 1, item_value);  // the parent's pool exists and has run
    struct Case {
        const char* name;
        Activity activity;
        bool static_destructors;  // the child ends by exit(), else by _exit()
    };
    const Case cases[] = {
        {"pool idle at the fork, exit()", Activity::Idle, true},
        {"pool idle at the fork, _exit()", Activity::Idle, false},
        {"parallel_for running at the fork, exit()", Activity::ParallelFor, true},
        {"parallel_for running at the fork, _exit()", Activity::ParallelFor, false},
        {"map_ordered running at the fork, exit()", Activity::MapOrdered, true},
        {"map_ordered running at the fork, _exit()", Activity::MapOrdered, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Background other(c.activity);
        // Several forks, each at another moment of the other thread's calls.
        for (int round = 0; round < 3; ++round) {
            std::fflush(nullptr);  // the child's exit must not print the parent's buffered output again
            const pid_t child = fork();
            ASSERT_NE(child, -1);
            // exit() ends the child before the teardown of the libraries it
            // inherited, whose locks a vanished worker may hold.
            if (child == 0) {
                g_forked_child = true;
                const int code = use_pool_in_child();
                if (c.static_destructors) std::exit(code);
                _exit(code);
            }
            EXPECT_EQ(exit_code_within(child, std::chrono::seconds(60)), 0) << "round " << round;
        }
        EXPECT_EQ(other.stop(), 0) << "wrong answers in the parent's other thread";
        EXPECT_EQ(pool::parallel_map(20000, 1, item_value), expected) << "the parent's pool after the forks";
    }
}

// A child that ends by exit() still runs the exit handlers registered after
// the fork, with its status, and flushes what its files hold.
TEST(Pool, AForkedChildsExitRunsItsOwnHandlersAndFlushesItsFiles) {
    (void)pool::parallel_map(20000, 1, item_value);  // the pool has run: the child ends early
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        close(fds[0]);
        static FILE* out = fdopen(fds[1], "w");
        std::fputs("buffered ", out);  // left in the buffer for exit() to flush
        std::atexit([] { std::fputs("handler", out); });
        std::exit(7);
    }
    close(fds[1]);
    std::string got;
    char buffer[64];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    EXPECT_EQ(exit_code_within(child, std::chrono::seconds(60)), 7);
    EXPECT_EQ(got, "buffered handler");
}

namespace {

// Forks while another thread's work holds on until a timer lets it go: the
// fork must wait for that work, so that parent and child both find it done
// (`done`), never half done.
void fork_while_work_holds(std::atomic<bool>& go, const std::function<bool()>& done) {
    std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        go = true;
    });
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(done() ? 0 : 1);
    EXPECT_TRUE(done()) << "the fork came while the work was running";
    EXPECT_EQ(exit_code_within(child, std::chrono::seconds(60)), 0) << "the child copied the work half done";
    timer.join();
}

}  // namespace

TEST(Pool, AForkWaitsForTheRangesRunningThen) {
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    if (CPU_COUNT(&cpus) < 2) GTEST_SKIP() << "one processor to run on";
    // Both ranges of another thread's call are running when the fork comes.
    std::atomic<int> started{0}, finished{0};
    std::atomic<bool> go{false};
    std::thread other([&] {
        pool::parallel_for(2, 1, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                ++started;
                while (!go.load()) std::this_thread::yield();
                ++finished;
            }
        });
    });
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (started.load() < 2 && Clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(started.load(), 2) << "the two ranges never ran at once";
    fork_while_work_holds(go, [&] { return finished.load() == 2; });
    other.join();
}

// The same for work of a thread's own outside the pool, such as what a call
// does without the interpreter lock: the fork waits for the thread to reach a
// consistent point. Inside the section the thread then makes a parallel
// call, which is one: it must not wait for the fork that waits for it.
TEST(Pool, AForkWaitsForAnOpenSection) {
    std::atomic<bool> inside{false}, go{false};
    std::atomic<int> finished{0}, answered{0};
    std::thread other([&] {
        pool::ForkSection section;
        inside = true;
        while (!go.load()) std::this_thread::yield();
        finished = 1;
        const auto values = pool::parallel_map(20000, 1, item_value);
        answered = values[19999] == item_value(19999) ? 1 : 2;
    });
    while (!inside.load()) std::this_thread::yield();
    fork_while_work_holds(go, [&] { return finished.load() == 1; });
    other.join();
    EXPECT_EQ(answered.load(), 1);
}

namespace {

// The longest a fork waits for work that never comes to a consistent point.
constexpr auto kQuietWait = std::chrono::seconds(10);

// A long call of one of the shapes below on a thread of its own, made of
// items of about a millisecond each, that runs until stopped.
enum class LongCall { Ranges, NestedRanges, OwnLoop, MapOrdered };

class LongCallRunning {
  public:
    explicit LongCallRunning(LongCall shape) {
        thread_ = std::thread([this, shape] {
            constexpr size_t kItems = 1'000'000;
            uint64_t sum = 0, want = 0;
            switch (shape) {
                case LongCall::Ranges: {
                    const auto out = pool::parallel_map(kItems, 1, [this](size_t i) { return item(i); });
                    for (size_t i = 0; i < out.size(); ++i) sum += out[i], want += i;
                    break;
                }
                case LongCall::NestedRanges: {
                    const auto out = pool::parallel_map(8, 1, [this](size_t b) {
                        const auto inner = pool::parallel_map(
                            kItems / 8, 1, [this, b](size_t i) { return item(b * (kItems / 8) + i); });
                        uint64_t s = 0;
                        for (uint64_t v : inner) s += v;
                        return s;
                    });
                    for (uint64_t v : out) sum += v;
                    for (size_t i = 0; i < kItems; ++i) want += i;
                    break;
                }
                case LongCall::OwnLoop: {
                    pool::ForkSection section;
                    for (size_t i = 0; i < kItems; ++i) {
                        sum += item(i), want += i;
                        pool::fork_point();
                    }
                    break;
                }
                case LongCall::MapOrdered:
                    pool::map_ordered(
                        kItems, [this](size_t i) { return item(i); },
                        [&](size_t i, uint64_t v) { sum += v, want += i; },
                        [](auto&& work) {
                            pool::ForkSection section;
                            work();
                        });
                    break;
            }
            right_ = sum == want;
        });
        while (!started_.load()) std::this_thread::yield();
    }
    ~LongCallRunning() { stop(); }

    bool running() const { return !stopped_.load(); }

    // Whether the call gave the right answer.
    bool stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        stopped_ = true;
        return right_;
    }

  private:
    // i, after about a millisecond of work (at once when stopping).
    uint64_t item(size_t i) {
        started_ = true;
        const auto until = Clock::now() + std::chrono::milliseconds(1);
        while (!stopping_.load(std::memory_order_relaxed) && Clock::now() < until) {}
        return i;
    }

    std::atomic<bool> started_{false}, stopping_{false}, stopped_{false};
    bool right_ = false;
    std::thread thread_;
};

// Forks once; returns how long fork() took, checking that the child can use
// the pool and exits.
Clock::duration timed_fork() {
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        g_forked_child = true;
        _exit(use_pool_in_child());
    }
    const auto took = Clock::now() - start;
    EXPECT_NE(child, -1);
    if (child > 0) {
        EXPECT_EQ(exit_code_within(child, std::chrono::seconds(60)), 0);
    }
    return took;
}

}  // namespace

// A call that comes to a consistent point after every item lets a fork in at
// the next one: the fork waits for about one item, not for the whole call,
// and the call goes on to the right answer.
TEST(Pool, AForkWaitsForAboutOneItemOfALongCall) {
    const std::pair<const char*, LongCall> cases[] = {
        {"the ranges of a parallel call", LongCall::Ranges},
        {"parallel calls inside ranges", LongCall::NestedRanges},
        {"a loop of a call's own", LongCall::OwnLoop},
        {"the items of map_ordered", LongCall::MapOrdered},
    };
    for (const auto& [name, shape] : cases) {
        SCOPED_TRACE(name);
        LongCallRunning call(shape);
        for (int round = 0; round < 3; ++round) {
            const auto took = timed_fork();
            EXPECT_LT(took, kQuietWait / 2) << "round " << round;
        }
        EXPECT_TRUE(call.running()) << "the call ended before the forks: it was too short to show anything";
        EXPECT_TRUE(call.stop()) << "a wrong answer after the forks";
    }
}

// Work that never comes to a consistent point holds up one fork, for a
// bounded time; a later fork does not wait for it again.
TEST(Pool, WorkWaitedOutOnceIsNotWaitedForAgain) {
    std::atomic<bool> inside{false}, stop{false};
    std::thread other([&] {
        pool::ForkSection section;
        inside = true;
        while (!stop.load()) std::this_thread::yield();
    });
    while (!inside.load()) std::this_thread::yield();
    const auto first = timed_fork();
    EXPECT_GE(first, kQuietWait - std::chrono::seconds(1));
    EXPECT_LT(timed_fork(), kQuietWait / 2);
    stop = true;
    other.join();
    // Once that work is done, forks wait for sections again.
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    inside = false;
    std::thread again([&] {
        pool::ForkSection section;
        inside = true;
        while (!go.load()) std::this_thread::yield();
        finished = 1;
    });
    while (!inside.load()) std::this_thread::yield();
    fork_while_work_holds(go, [&] { return finished.load() == 1; });
    again.join();
}

// The program exits, static destructors included, while another thread is
// inside a call and the workers are busy with its ranges. The test runs itself
// again in a fresh process (a forked one would not use the pool), where the
// variable below sends it down the exiting branch.
constexpr char kExitHelperVariable[] = "VESK_POOL_EXIT_HELPER";
constexpr int kExitHelperCode = 42;

TEST(PoolExit, ExitWhileACallRunsEndsCleanly) {
    if (std::getenv(kExitHelperVariable)) {
        std::atomic<bool> running{false};
        std::thread([&running] {
            for (;;)
                pool::parallel_for(1000000, 1, [&](size_t begin, size_t end) {
                    running = true;
                    for (size_t i = begin; i < end; ++i) item_value(i);
                });
        }).detach();
        while (!running.load()) std::this_thread::yield();
        std::exit(kExitHelperCode);
    }
    char self[PATH_MAX];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(len, 0);
    self[len] = '\0';
    std::string filter = "--gtest_filter=";
    filter += testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    filter += ".";
    filter += testing::UnitTest::GetInstance()->current_test_info()->name();
    char* argv[] = {self, filter.data(), nullptr};
    std::string variable = std::string(kExitHelperVariable) + "=1";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int err = posix_spawn(&child, self, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(exit_code_within(child, std::chrono::seconds(60)), kExitHelperCode);
}

// ------------------------------------------------------------ map_ordered

namespace {

// A map_ordered call whose consumer records what it saw; `unlocked` marks
// the caller's own computing so that the items can tell where they ran.
thread_local bool t_unlocked = false;

struct OrderedRun {
    std::vector<size_t> consumed;
    std::vector<uint64_t> values;
    std::atomic<int> outside_unlocked{0};  // items the caller computed outside `unlocked`
    std::atomic<int> off_caller{0};        // items computed by pool threads
};

template <class Fn>
void run_ordered(OrderedRun& run, size_t n, Fn&& fn) {
    const auto caller = std::this_thread::get_id();
    pool::map_ordered(
        n,
        [&](size_t i) {
            if (std::this_thread::get_id() != caller) ++run.off_caller;
            else if (!t_unlocked) ++run.outside_unlocked;
            return fn(i);
        },
        [&](size_t i, uint64_t v) {
            EXPECT_FALSE(t_unlocked) << "consume runs outside unlocked";
            run.consumed.push_back(i);
            run.values.push_back(v);
        },
        [](auto&& work) {
            t_unlocked = true;
            work();
            t_unlocked = false;
        });
}

}  // namespace

TEST(PoolOrdered, ConsumesEveryItemOnceInOrder) {
    for (size_t count : kWorkerCounts)
        for (size_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{3000}}) {
            SCOPED_TRACE(testing::Message() << "workers " << count << " n " << n);
            std::vector<std::atomic<int>> calls(n);
            OrderedRun run;
            with_workers(count, [&] {
                run_ordered(run, n, [&](size_t i) {
                    calls[i].fetch_add(1);
                    return item_value(i);
                });
            });
            std::vector<size_t> order(n);
            std::vector<uint64_t> expected(n);
            for (size_t i = 0; i < n; ++i) order[i] = i, expected[i] = item_value(i);
            EXPECT_EQ(run.consumed, order);
            EXPECT_EQ(run.values, expected);
            size_t wrong = 0;
            for (const auto& c : calls) wrong += c.load() != 1;
            EXPECT_EQ(wrong, 0u) << "every item computed exactly once";
            EXPECT_EQ(run.outside_unlocked.load(), 0);
            if (count == 1) {
                EXPECT_EQ(run.off_caller.load(), 0) << "one worker: the plain sequential loop";
            }
        }
}

TEST(PoolOrdered, PoolThreadsComputeWhileTheCallerConsumes) {
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    if (CPU_COUNT(&cpus) < 2) GTEST_SKIP() << "one processor to run on";
    for (size_t count : {size_t{0}, size_t{2}}) {
        SCOPED_TRACE(testing::Message() << "workers " << count);
        // The caller consumes item 0 only after a pool thread has finished
        // item 1: without helpers the call would give up at the deadline.
        std::atomic<bool> item1_done{false};
        bool waited = false;
        finishes_within(std::chrono::seconds(120), [&] {
            with_workers(count, [&] {
                pool::map_ordered(
                    2,
                    [&](size_t i) {
                        if (i == 1) item1_done = true;
                        return i;
                    },
                    [&](size_t i, size_t) {
                        if (i != 0) return;
                        const auto deadline = Clock::now() + std::chrono::seconds(30);
                        while (!item1_done.load() && Clock::now() < deadline) std::this_thread::yield();
                        waited = item1_done.load();
                    },
                    [](auto&& work) { work(); });
            });
        });
        EXPECT_TRUE(waited) << "item 1 was computed while the caller consumed item 0";
    }
}

TEST(PoolOrdered, FirstFailureInOrderAndNoPoolThreadLeftInside) {
    // Items 40 and 50 fail at once, item 10 only after the slow items below
    // it; consume has seen exactly the items before 10 when its failure comes.
    for (size_t count : kWorkerCounts)
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "workers " << count << " round " << round);
            std::atomic<int> inside{0};
            std::string caught;
            OrderedRun run;
            with_workers(count, [&] {
                try {
                    run_ordered(run, 64, [&](size_t i) -> uint64_t {
                        ++inside;
                        if (i < 40) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        --inside;
                        if (i == 10 || i == 40 || i == 50) throw Error(ErrorKind::Value, "item " + std::to_string(i));
                        return i;
                    });
                } catch (const Error& e) {
                    caught = e.text();
                }
                EXPECT_EQ(inside.load(), 0) << "a pool thread still computing after the call ended";
            });
            EXPECT_EQ(caught, "item 10");
            EXPECT_EQ(run.consumed, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        }
    // A failing consumer ends the call the same way.
    for (size_t count : kWorkerCounts) {
        SCOPED_TRACE(testing::Message() << "workers " << count);
        std::atomic<int> inside{0};
        size_t seen = 0;
        with_workers(count, [&] {
            EXPECT_THROW(pool::map_ordered(
                             1000,
                             [&](size_t i) {
                                 ++inside;
                                 const uint64_t v = item_value(i);
                                 --inside;
                                 return v;
                             },
                             [&](size_t i, uint64_t) {
                                 if (i == 7) throw std::bad_alloc();
                                 ++seen;
                             },
                             [](auto&& work) { work(); }),
                         std::bad_alloc);
            EXPECT_EQ(inside.load(), 0);
        });
        EXPECT_EQ(seen, 7u);
    }
}
