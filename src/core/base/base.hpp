// The bottom layer every other folder builds on: the core's errors, the file
// layer (atomic whole-file writes, capped reads), the float text form of
// reprs, SipHash-1-3, the field lists of records (VESK_FIELDS) and the worker
// pool. Nothing here knows about Unicode or Python.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/hash/hash.h"
#include "core/base/detail/fields.hpp"

// Errors of the core. The core never sees Python: it throws these, and only the
// binding layer's call boundary turns them into Python exceptions.

namespace vesk::core {

enum class ErrorKind : uint8_t {
    Value,           // ValueError
    Key,             // KeyError
    Type,            // TypeError
    OS,              // OSError
    Overflow,        // OverflowError
    NotImplemented,  // NotImplementedError
    Runtime,         // RuntimeError (borrow conflicts, state capture)
};

// A refusal with a user-facing text: bad parameters, undecodable input, I/O.
class Error : public std::exception {
  public:
    Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    ErrorKind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    ErrorKind kind_;
    std::string text_;
};

// Something that must not happen: a broken invariant or an index that escaped
// validation. Surfaces in Python as InternalFaultException.
class InternalFault : public std::exception {
  public:
    explicit InternalFault(std::string text) : text_(std::move(text)) {}
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

[[noreturn]] inline void throw_value(std::string text) { throw Error(ErrorKind::Value, std::move(text)); }
[[noreturn]] inline void throw_key(std::string text) { throw Error(ErrorKind::Key, std::move(text)); }
[[noreturn]] inline void throw_type(std::string text) { throw Error(ErrorKind::Type, std::move(text)); }
[[noreturn]] inline void throw_os(std::string text) { throw Error(ErrorKind::OS, std::move(text)); }
[[noreturn]] inline void throw_overflow(std::string text) { throw Error(ErrorKind::Overflow, std::move(text)); }
[[noreturn]] inline void throw_runtime(std::string text) { throw Error(ErrorKind::Runtime, std::move(text)); }
[[noreturn]] inline void throw_not_implemented(std::string text) {
    throw Error(ErrorKind::NotImplemented, std::move(text));
}
[[noreturn]] inline void throw_fault(std::string text) { throw InternalFault(std::move(text)); }

}  // namespace vesk::core

// Checks an invariant that input validation should already guarantee. Out-of-bounds
// access is undefined behaviour in C++, so every index that comes from input is
// checked; a failed check is an internal fault, never a crash.
#define VESK_CHECK(cond, text)                                   \
    do {                                                         \
        if (!(cond)) [[unlikely]] ::vesk::core::throw_fault(text); \
    } while (0)

// The file layer, shared by everything that saves to or loads from disk:
// whole-file writes that replace the target in one rename, so a failed save
// keeps the previous file; whole-file reads capped at a limit that no FIFO or
// device can push past, which also report the file's size for the load-limit
// message; the unzeroed buffer both hand images in (and that decompression
// fills); and the operating system's error texts. Paths holding a NUL byte are
// refused before any system call.

namespace vesk::core::files {

inline constexpr std::string_view kNulPathText = "file name contained an unexpected NUL byte";

// The operating system's text for an errno value plus " (os error N)".
std::string os_error_text(int err);

// A growable byte buffer that does not zero what it allocates: file images
// and decompressed payloads are written over at once, and zeroing hundreds
// of megabytes first would cost a visible share of a load. Large buffers are
// mapped directly and asked for transparent huge pages, which cuts the page
// faults of filling them by a factor of several hundred. Growth keeps every
// byte below the old capacity.
class Buffer {
  public:
    Buffer() = default;
    Buffer(Buffer&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_), mapped_(o.mapped_) {
        o.data_ = nullptr, o.size_ = o.cap_ = 0, o.mapped_ = false;
    }
    Buffer& operator=(Buffer&& o) noexcept {
        if (this != &o) {
            release();
            data_ = o.data_, size_ = o.size_, cap_ = o.cap_, mapped_ = o.mapped_;
            o.data_ = nullptr, o.size_ = o.cap_ = 0, o.mapped_ = false;
        }
        return *this;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { release(); }

    void reserve(size_t cap);  // throws std::bad_alloc
    char* data() noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return cap_; }
    void set_size(size_t n) noexcept { size_ = n; }  // n <= capacity()
    std::string_view view() const noexcept { return {data_, size_}; }

  private:
    void release() noexcept;

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
    bool mapped_ = false;
};

// What a capped read found. `size` is the file's size: a regular file's from
// the metadata of the opened file (read nothing when that exceeds the cap), a
// stream's (FIFO, device) the count read, which stops at cap + 1.
struct CappedRead {
    Buffer bytes;  // the whole file when size <= cap
    uint64_t size = 0;
};

// Reads the file at `path`, at most `cap` + 1 bytes whatever its metadata says,
// so that a FIFO or a device cannot exhaust memory (the caller compares `size`
// with `cap` and reports it with load_limit_text); a FIFO without a writer
// reads as empty instead of waiting. Failures are Error(OS, text); a path
// holding a NUL byte is refused with kNulPathText.
CappedRead read_file_capped(const std::string& path, uint64_t cap);

// "file size {size} bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of {cap} bytes"
std::string load_limit_text(uint64_t size, uint64_t cap);

// "decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of {cap} bytes"
std::string decompressed_limit_text(uint64_t cap);

// Writes the image to a temporary file beside the target and renames it over
// the target, so a failed save leaves the previous file intact. A symbolic
// link is written through (the file it names is replaced, the link stays), as
// an in-place write would. Failures are Error(OS, text); a path holding a NUL
// byte is refused with kNulPathText.
void write_file_atomic(const std::string& path, std::string_view image);

}  // namespace vesk::core::files

// Unsigned decimal numbers in text: an optional '+', then one or more ASCII
// digits, at most `max`. Nothing else is accepted: no spaces, no '-', no
// second sign. Read left to right, and the first problem met is the one
// reported, so "99999999999999999999x" is too large, not a bad digit.

namespace vesk::core {

enum class DecimalError : uint8_t {
    None,
    Empty,         // the text is empty
    InvalidDigit,  // a character that is not a digit (a lone '+' included)
    TooLarge,      // the digits read so far already exceed `max`
};

struct Decimal {
    uint64_t value = 0;
    DecimalError error = DecimalError::None;
    explicit operator bool() const noexcept { return error == DecimalError::None; }
};

Decimal parse_decimal(std::string_view text, uint64_t max = UINT64_MAX) noexcept;

}  // namespace vesk::core

// Floats as text: the shortest positional decimal that reads back to the same
// value (reprs, states, error texts), and the reading of a decimal float.

namespace vesk::core {

// The shortest digit string that round-trips, laid out without an exponent:
// 1.0 -> "1", 1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001",
// -0.0 -> "-0"; NaN -> "NaN", infinities -> "inf" / "-inf".
void append_float_positional(std::string& out, double v);
std::string format_float_positional(double v);

// The same for a single-precision value: the shortest digits that read back
// to the same float (0.1f -> "0.1", not the double's "0.10000000149011612").
void append_float32_positional(std::string& out, float v);
std::string format_float32_positional(float v);

// Reads a whole text as a decimal float: an optional sign ("+" or "-"),
// digits with an optional point (".5" and "5." included) and an optional
// exponent, or the words "inf", "infinity" and "nan" in any case. Values
// beyond the range become infinities, values below the smallest subnormal
// zeros (with their sign); NaN payloads ("nan(...)"), hexadecimal forms,
// spaces and anything left over are refused. Failures are Error(Value,
// "cannot parse float from empty string" / "invalid float literal").
double parse_float(std::string_view text);

// Whether a decimal numeral without its sign (digits, an optional point and
// exponent) that from_chars finds out of range is at least 1 in magnitude:
// then it overflowed, else it underflowed.
bool decimal_at_least_one(std::string_view s) noexcept;

}  // namespace vesk::core

// The machine's memory, for refusing at once a request whose memory could
// never be had, rather than working until the system runs out of it.

namespace vesk::core {

// Bytes of physical memory; 0 when the system does not say.
uint64_t physical_memory_bytes() noexcept;

}  // namespace vesk::core

// SipHash-1-3 (one compression round, three finalisation rounds) with two
// 64-bit keys. With both keys zero it gives the stable, process-independent
// hashes of the value classes.

namespace vesk::core {

uint64_t siphash13(const void* data, size_t len, uint64_t k0 = 0, uint64_t k1 = 0) noexcept;

inline uint64_t siphash13(std::string_view bytes, uint64_t k0 = 0, uint64_t k1 = 0) noexcept {
    return siphash13(bytes.data(), bytes.size(), k0, k1);
}

}  // namespace vesk::core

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
// calling thread alone.

namespace vesk::core::pool {

// The number of threads a parallel call made here would use: 1 in a forked
// child, the count of the innermost Pin on this thread, the size of the
// current pool inside a task, otherwise the size of the process-wide pool.
size_t workers();

// Whether `n` items are worth sharing out: at least `threshold` of them and
// more than one thread to share them with.
inline bool worth_parallel(size_t n, size_t threshold) { return n >= threshold && n > 1 && workers() > 1; }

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
// is done.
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
    static_assert(!std::is_same_v<T, bool>, "vector<bool> packs bits, so neighbouring writes would race: map to uint8_t");
    std::vector<T> out(n);
    parallel_for(n, grain, [&out, &fn](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) out[i] = fn(i);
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
    std::atomic<size_t> next{0};      // the first item not yet claimed
    std::atomic<uint32_t> inside{0};  // helpers that may be computing an item
    std::atomic<bool> stop{false};    // no more claims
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

// Maps and sets keyed by strings, with string_view lookups that do not copy
// (Abseil's own transparent string hashing is not in every Abseil we build
// against). Their hashing is seeded per process.
namespace vesk::core {

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return absl::Hash<std::string_view>{}(s); }
};
struct StringEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
template <class V>
using StringMap = absl::flat_hash_map<std::string, V, StringHash, StringEq>;
using StringSet = absl::flat_hash_set<std::string, StringHash, StringEq>;

}  // namespace vesk::core
