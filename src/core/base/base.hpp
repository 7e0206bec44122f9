// The bottom layer every other folder builds on: the core's errors, the file
// layer (atomic whole-file writes, capped reads), the float text form of
// reprs, SipHash-1-3 and the field lists of records (VESK_FIELDS). Nothing
// here knows about Unicode or Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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

// Whole-file writes shared by every class that saves to disk.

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

// Reads the file at `path`, at most `cap` + 1 bytes whatever its metadata says,
// so that a FIFO or a device cannot exhaust memory (the caller compares the
// size with `cap`); a FIFO without a writer reads as empty instead of waiting.
// `size_hint` (the size from the metadata, or 0) sizes the first reservation.
// Failures are Error(OS, text); a path holding a NUL byte is refused with
// kNulPathText.
Buffer read_file_capped(const std::string& path, uint64_t cap, uint64_t size_hint);

// Writes the image to a temporary file beside the target and renames it over
// the target, so a failed save leaves the previous file intact. A symbolic
// link is written through (the file it names is replaced, the link stays), as
// an in-place write would. Failures are Error(OS, text); a path holding a NUL
// byte is refused with kNulPathText.
void write_file_atomic(const std::string& path, std::string_view image);

}  // namespace vesk::core::files

// Floats in reprs: the shortest positional decimal that reads back to the
// same value.

namespace vesk::core {

// The shortest digit string that round-trips, laid out without an exponent:
// 1.0 -> "1", 1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001",
// -0.0 -> "-0"; NaN -> "NaN", infinities -> "inf" / "-inf".
void append_float_positional(std::string& out, double v);
std::string format_float_positional(double v);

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
