// Compact binary encoding of states: fields in declaration order with no tags,
// unsigned integers and every length as LEB128 varints (u8 as one raw byte),
// floats as raw little-endian bytes, strings as length + UTF-8, sequences and
// maps as count + items, optionals as a 0/1 byte + value, enumerations as a
// varint index (+ the variant's fields). The reader must know the shape.
//
// A state type lists its fields once, with VESK_FIELDS of the base layer:
//
//     struct Postings { std::vector<uint32_t> ids; std::optional<std::string> name;
//                       bool validate() const; };
//     VESK_FIELDS(Postings, ids, name)
//
// and the one `Writer` and `Reader` below handle every field kind. The reader
// calls `validate()` on every record right after reading its fields, so a
// state that is well-formed bytes but meaningless (ids out of range, unsorted
// lists, sizes that disagree) is refused before anything indexes with it.
// Top-level states must have `validate()`; nested records may.
//
// Decoding is safe on hostile bytes: every read is bounds-checked, and a count
// never reserves more than the remaining input could hold (nothing when fewer
// bytes remain than the count; at most 1 MiB of elements otherwise).
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/unicode/unicode.hpp"

static_assert(std::endian::native == std::endian::little, "the encoding copies floats as host bytes");

namespace vesk::core::compact {

// ------------------------------------------------------------------ errors
enum class DecodeError : uint8_t {
    EndOfInput,
    UnterminatedVarint,
    InvalidBool,
    InvalidUtf8,
    InvalidOptionTag,
    DiscriminantTooLarge,
    Invalid,  // no such variant, or a value the record refuses
};

// The fixed text of each failure; no position, no field name.
std::string_view error_text(DecodeError e) noexcept;

// Encoding can only run out of memory; the bindings still map a failure to
// this text (RuntimeError for pickling, OSError for saves).
inline constexpr std::string_view kSerializeFailedText = "Serialization failed";

[[noreturn]] void fail(DecodeError e);

// Declares how many variants a plain enumeration has (values 0 .. n-1), so the
// reader can refuse an index that names none. Use it in the enum's namespace.
#define VESK_ENUM_VARIANTS(Enum, n) \
    constexpr uint32_t compact_variant_count(Enum) noexcept { return (n); }

// ------------------------------------------------------------------ traits
namespace detail {

template <class T>
inline constexpr bool is_vector = false;
template <class T, class A>
inline constexpr bool is_vector<std::vector<T, A>> = true;

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_tuple_like = false;
template <class A, class B>
inline constexpr bool is_tuple_like<std::pair<A, B>> = true;
template <class... Ts>
inline constexpr bool is_tuple_like<std::tuple<Ts...>> = true;

template <class T>
inline constexpr bool is_variant = false;
template <class... Ts>
inline constexpr bool is_variant<std::variant<Ts...>> = true;

template <class T>
concept Map = requires(T& m) {
    typename T::key_type;
    typename T::mapped_type;
    m.begin();
    m.clear();
};

template <class T>
concept Set = requires(T& m) {
    typename T::key_type;
    m.begin();
    m.clear();
} && !Map<T> && std::is_same_v<typename T::key_type, typename T::value_type>;

template <class T>
concept Unsigned = std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> &&
                   !std::is_same_v<T, char> && sizeof(T) >= 2;

struct Probe {
    template <class... Ts>
    void operator()(Ts&...) {}
};

template <class T>
concept Record = std::is_class_v<T> && requires(Probe& p, T& s) { fields(p, s); };

template <class T>
concept Validated = requires(const T& s) {
    { s.validate() } -> std::convertible_to<bool>;
};

template <class T>
inline constexpr bool always_false = false;

}  // namespace detail

// ------------------------------------------------------------------ writer
class Writer {
  public:
    Writer() = default;
    explicit Writer(size_t capacity_hint) { reserve_more(capacity_hint); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    Writer(Writer&& o) noexcept : buf_(std::exchange(o.buf_, nullptr)), len_(o.len_), cap_(o.cap_) {
        o.len_ = o.cap_ = 0;
    }
    ~Writer() { std::free(buf_); }

    template <class... Ts>
    void operator()(Ts&... values) {
        (put(std::as_const(values)), ...);
    }

    template <class T>
    void put(const T& v) {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, bool>) {
            put_byte(v ? 1 : 0);
        } else if constexpr (std::is_same_v<U, uint8_t>) {
            put_byte(v);
        } else if constexpr (detail::Unsigned<U>) {
            put_varint(static_cast<uint64_t>(v));
        } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
            put_raw(&v, sizeof v);
        } else if constexpr (std::is_enum_v<U>) {
            static_assert(std::is_unsigned_v<std::underlying_type_t<U>>, "enumerations are written by index");
            put_varint(static_cast<uint64_t>(v));
        } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
            put_varint(v.size());
            put_raw(v.data(), v.size());
        } else if constexpr (detail::is_vector<U>) {
            put_varint(v.size());
            using E = typename U::value_type;
            if constexpr (std::is_same_v<E, uint8_t> || std::is_same_v<E, float> || std::is_same_v<E, double>) {
                put_raw(v.data(), v.size() * sizeof(E));
            } else if constexpr (detail::Unsigned<E>) {
                // One capacity check for the whole run of varints.
                reserve_more(v.size() * ((sizeof(E) * 8 + 6) / 7));
                char* p = buf_ + len_;
                for (const E e : v) p = write_varint(p, e);
                len_ = static_cast<size_t>(p - buf_);
            } else {
                for (const auto& e : v) put(e);
            }
        } else if constexpr (detail::Map<U>) {
            put_varint(v.size());
            for (const auto& [k, val] : v) {
                put(k);
                put(val);
            }
        } else if constexpr (detail::Set<U>) {
            put_varint(v.size());
            for (const auto& e : v) put(e);
        } else if constexpr (detail::is_optional<U>) {
            put_byte(v ? 1 : 0);
            if (v) put(*v);
        } else if constexpr (detail::is_tuple_like<U>) {
            std::apply([&](const auto&... e) { (put(e), ...); }, v);
        } else if constexpr (detail::is_variant<U>) {
            put_varint(v.index());
            std::visit([&](const auto& alt) { put(alt); }, v);
        } else if constexpr (std::is_same_v<U, std::monostate>) {
            // a variant without fields
        } else if constexpr (detail::Record<U>) {
            fields(*this, const_cast<U&>(v));  // the writer only reads
        } else {
            static_assert(detail::always_false<U>, "no compact encoding for this field type");
        }
    }

    void put_byte(uint8_t b) {
        reserve_more(1);
        buf_[len_++] = static_cast<char>(b);
    }

    void put_varint(uint64_t v) {
        reserve_more(10);
        len_ = static_cast<size_t>(write_varint(buf_ + len_, v) - buf_);
    }

    void put_raw(const void* data, size_t n) {
        if (n == 0) return;
        reserve_more(n);
        std::memcpy(buf_ + len_, data, n);
        len_ += n;
    }

    // The bytes written so far; valid until the next write.
    std::string_view view() const noexcept { return {buf_, len_}; }
    std::string take() {
        std::string out(buf_, len_);
        len_ = 0;
        return out;
    }

  private:
    static char* write_varint(char* p, uint64_t v) noexcept {
        while (v >= 0x80) {
            *p++ = static_cast<char>(static_cast<uint8_t>(v) | 0x80);
            v >>= 7;
        }
        *p++ = static_cast<char>(v);
        return p;
    }

    void reserve_more(size_t n) {
        if (cap_ - len_ >= n) [[likely]]
            return;
        grow(n);
    }
    void grow(size_t n);

    // Not zeroed on growth: every byte below len_ has been written.
    char* buf_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
};

// ------------------------------------------------------------------ reader
class Reader {
  public:
    Reader(const void* data, size_t n) noexcept
        : p_(static_cast<const uint8_t*>(data)), end_(static_cast<const uint8_t*>(data) + n) {}
    explicit Reader(std::string_view bytes) noexcept : Reader(bytes.data(), bytes.size()) {}

    template <class... Ts>
    void operator()(Ts&... values) {
        (get(values), ...);
    }

    size_t remaining() const noexcept { return static_cast<size_t>(end_ - p_); }

    template <class T>
    void get(T& v) {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, bool>) {
            uint8_t b = get_byte();
            if (b > 1) fail(DecodeError::InvalidBool);
            v = b == 1;
        } else if constexpr (std::is_same_v<U, uint8_t>) {
            v = get_byte();
        } else if constexpr (detail::Unsigned<U>) {
            v = static_cast<U>(get_varint<sizeof(U) * 8>());
        } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
            get_raw(&v, sizeof v);
        } else if constexpr (std::is_enum_v<U>) {
            uint32_t i = get_variant_index();
            if (i >= compact_variant_count(U{})) fail(DecodeError::Invalid);
            v = static_cast<U>(i);
        } else if constexpr (std::is_same_v<U, std::string>) {
            const size_t n = get_length(1);
            if (!unicode::validate_utf8(reinterpret_cast<const char*>(p_), n)) fail(DecodeError::InvalidUtf8);
            v.assign(reinterpret_cast<const char*>(p_), n);
            p_ += n;
        } else if constexpr (detail::is_vector<U>) {
            get_vector(v);
        } else if constexpr (detail::Map<U>) {
            const uint64_t n = get_varint<64>();
            v.clear();
            if constexpr (requires { v.reserve(size_t{}); }) v.reserve(reservation<typename U::value_type>(n));
            for (uint64_t i = 0; i < n; ++i) {
                typename U::key_type key{};
                typename U::mapped_type val{};
                get(key);
                get(val);
                v.insert_or_assign(std::move(key), std::move(val));
            }
        } else if constexpr (detail::Set<U>) {
            const uint64_t n = get_varint<64>();
            v.clear();
            if constexpr (requires { v.reserve(size_t{}); }) v.reserve(reservation<typename U::value_type>(n));
            for (uint64_t i = 0; i < n; ++i) {
                typename U::value_type e{};
                get(e);
                v.insert(std::move(e));
            }
        } else if constexpr (detail::is_optional<U>) {
            uint8_t tag = get_byte();
            if (tag > 1) fail(DecodeError::InvalidOptionTag);
            if (tag == 0) {
                v.reset();
            } else {
                get(v.emplace());
            }
        } else if constexpr (detail::is_tuple_like<U>) {
            std::apply([&](auto&... e) { (get(e), ...); }, v);
        } else if constexpr (detail::is_variant<U>) {
            get_variant(v, get_variant_index(), std::make_index_sequence<std::variant_size_v<U>>{});
        } else if constexpr (std::is_same_v<U, std::monostate>) {
        } else if constexpr (detail::Record<U>) {
            fields(*this, v);
            if constexpr (detail::Validated<U>) {
                if (!v.validate()) fail(DecodeError::Invalid);
            }
        } else {
            static_assert(detail::always_false<U>, "no compact encoding for this field type");
        }
    }

    uint8_t get_byte() {
        if (p_ == end_) fail(DecodeError::EndOfInput);
        return *p_++;
    }

    // A varint of a type `Bits` wide: at most ceil(Bits / 7) bytes, and the
    // last of those may not carry bits beyond the type's width.
    template <unsigned Bits>
    uint64_t get_varint() {
        constexpr unsigned kMaxBytes = (Bits + 6) / 7;
        constexpr unsigned kLastBits = Bits - 7 * (kMaxBytes - 1);
        uint64_t v = 0;
        for (unsigned i = 0; i < kMaxBytes; ++i) {
            if (p_ == end_) fail(DecodeError::EndOfInput);
            const uint8_t b = *p_++;
            if (i + 1 == kMaxBytes && b >= (1u << kLastBits)) fail(DecodeError::UnterminatedVarint);
            v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
            if (b < 0x80) return v;
        }
        fail(DecodeError::UnterminatedVarint);  // not reached: the last byte is checked above
    }

    // get_varint for callers that know at least 10 bytes remain.
    template <unsigned Bits>
    uint64_t get_varint_unchecked() {
        constexpr unsigned kMaxBytes = (Bits + 6) / 7;
        constexpr unsigned kLastBits = Bits - 7 * (kMaxBytes - 1);
        uint64_t b = *p_++;
        if (b < 0x80) [[likely]]
            return b;
        uint64_t v = b & 0x7F;
        for (unsigned i = 1; i < kMaxBytes; ++i) {
            b = *p_++;
            if (i + 1 == kMaxBytes && b >= (1u << kLastBits)) fail(DecodeError::UnterminatedVarint);
            v |= (b & 0x7F) << (7 * i);
            if (b < 0x80) return v;
        }
        fail(DecodeError::UnterminatedVarint);
    }

    void get_raw(void* out, size_t n) {
        if (remaining() < n) fail(DecodeError::EndOfInput);
        if (n) std::memcpy(out, p_, n);
        p_ += n;
    }

  private:
    // A length of elements of `elem_size` bytes each that must all be present.
    size_t get_length(size_t elem_size) {
        const uint64_t n = get_varint<64>();
        if (n > remaining() / elem_size) fail(DecodeError::EndOfInput);
        return static_cast<size_t>(n);
    }

    uint32_t get_variant_index() {
        const uint64_t i = get_varint<64>();
        if (i > UINT32_MAX) fail(DecodeError::DiscriminantTooLarge);
        return static_cast<uint32_t>(i);
    }

    // Room to reserve for a count read from the input: nothing when the
    // input cannot hold that many elements (each takes at least one byte),
    // else at most 1 MiB worth of elements.
    template <class E>
    size_t reservation(uint64_t n) const noexcept {
        if (n > remaining()) return 0;
        constexpr size_t kCap = std::max<size_t>(1, (size_t{1} << 20) / sizeof(E));
        return static_cast<size_t>(n < kCap ? n : kCap);
    }

    // True when at least n bytes below 0x80 (varint ends) follow. Reads eight
    // bytes at a time and stops as soon as n are counted.
    bool holds_varints(uint64_t n) const noexcept {
        if (n > remaining()) return false;
        const uint8_t* p = p_;
        uint64_t found = 0;
        for (; end_ - p >= 8; p += 8) {
            if (found >= n) return true;
            uint64_t w;
            std::memcpy(&w, p, 8);
            found += static_cast<uint64_t>(__builtin_popcountll(~w & 0x8080808080808080ULL));
        }
        for (; p < end_ && found < n; ++p) found += *p < 0x80;
        return found >= n;
    }

    template <class E, class A>
    void get_vector(std::vector<E, A>& v) {
        if constexpr (std::is_same_v<E, uint8_t> || std::is_same_v<E, float> || std::is_same_v<E, double>) {
            const size_t n = get_length(sizeof(E));
            v.resize(n);
            get_raw(v.data(), n * sizeof(E));
        } else if constexpr (detail::Unsigned<E>) {
            const uint64_t n = get_varint<64>();
            v.clear();
            constexpr unsigned kBits = sizeof(E) * 8;
            if (holds_varints(n)) {
                // The input provably ends n varints (each byte below 0x80 ends
                // one), so n elements are really there: size the vector once
                // instead of growing it, and read without bounds checks.
                v.reserve(static_cast<size_t>(n));
                for (uint64_t i = 0; i < n; ++i) v.push_back(static_cast<E>(get_varint_unchecked<kBits>()));
            } else {
                v.reserve(reservation<E>(n));
                for (uint64_t i = 0; i < n; ++i)
                    v.push_back(
                        static_cast<E>(remaining() >= 10 ? get_varint_unchecked<kBits>() : get_varint<kBits>()));
            }
        } else if constexpr (std::is_same_v<E, bool>) {
            const uint64_t n = get_varint<64>();
            v.clear();
            v.reserve(reservation<uint8_t>(n));
            for (uint64_t i = 0; i < n; ++i) {
                bool b;
                get(b);
                v.push_back(b);
            }
        } else {
            const uint64_t n = get_varint<64>();
            v.clear();
            v.reserve(reservation<E>(n));
            for (uint64_t i = 0; i < n; ++i) get(v.emplace_back());
        }
    }

    template <class V, size_t... Is>
    void get_variant(V& v, uint32_t index, std::index_sequence<Is...>) {
        if (index >= sizeof...(Is)) fail(DecodeError::Invalid);
        (void)((index == Is ? (get(v.template emplace<Is>()), true) : false) || ...);
    }

    const uint8_t* p_;
    const uint8_t* end_;
};

// ------------------------------------------------------------ entry points
template <class T>
std::string encode(const T& state) {
    Writer w;
    w.put(state);
    return w.take();
}

// Decodes a top-level state; bytes after it are ignored. Throws a ValueError
// kind `Error` with the fixed text of the first failure.
template <class T>
T decode(std::string_view bytes) {
    static_assert(!detail::Record<T> || detail::Validated<T>,
                  "a state decoded from untrusted bytes needs `bool validate() const`");
    T state{};
    Reader r(bytes);
    r.get(state);
    return state;
}

}  // namespace vesk::core::compact
