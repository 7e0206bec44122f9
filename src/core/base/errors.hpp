// Errors of the core. The core never sees Python: it throws these, and only the
// binding layer's call boundary turns them into Python exceptions.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace vesk::core {

enum class ErrorKind : uint8_t {
    Value,           // ValueError
    Key,             // KeyError
    Type,            // TypeError
    OS,              // OSError
    Overflow,        // OverflowError
    NotImplemented,  // NotImplementedError
    Runtime,         // RuntimeError (borrow conflicts, state capture)
    Memory,          // MemoryError: a size refused before allocating, or memory a C library could not get
};

// A refusal with a user-facing text: bad parameters, undecodable input, I/O,
// sizes beyond memory. The one way the core reports a failure a caller can
// meet (InternalFault below is for what must not happen).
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
[[noreturn]] inline void throw_os(std::string text) { throw Error(ErrorKind::OS, std::move(text)); }
[[noreturn]] inline void throw_runtime(std::string text) { throw Error(ErrorKind::Runtime, std::move(text)); }
[[noreturn]] inline void throw_not_implemented(std::string text) {
    throw Error(ErrorKind::NotImplemented, std::move(text));
}
// Memory that cannot be had: a size that no allocation could hold, refused
// before allocating, or an allocation that a C library reports failed. No
// text: the interpreter's MemoryError has none either.
[[noreturn]] inline void throw_memory() { throw Error(ErrorKind::Memory, {}); }
[[noreturn]] inline void throw_fault(std::string text) { throw InternalFault(std::move(text)); }

}  // namespace vesk::core

// Checks an invariant that input validation should already guarantee. Out-of-bounds
// access is undefined behaviour in C++, so every index that comes from input is
// checked; a failed check is an internal fault, never a crash.
#define VESK_CHECK(cond, text)               \
    do {                                     \
        if (!(cond)) [[unlikely]]            \
            ::vesk::core::throw_fault(text); \
    } while (0)
