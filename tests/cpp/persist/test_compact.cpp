/*
 * Tests the compact binary format: `enc` and `dec` wrap `c::Writer::put` and `c::Reader::get`,
 * while `c::encode` and `c::decode` handle whole records. The demo types list their fields through
 * `VESK_FIELDS` and their enum variants through `VESK_ENUM_VARIANTS`, and the tests show that a
 * record's `validate()` is consulted when it is decoded. Each decode failure is checked by its
 * exact text, caught through `decode_error`. A counting allocator measures how much memory a
 * declared element count makes the decoder reserve before the elements actually arrive.
 */
#include <gtest/gtest.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/fields.hpp"
#include "core/persist/compact.hpp"

namespace c = vesk::core::compact;

namespace demo {

// Three variants, so discriminant 3 decodes as kInvalid, while a discriminant too large for 32
// bits gives kDiscr instead.
enum class Colour : uint8_t { Red, Green, Blue };
VESK_ENUM_VARIANTS(Colour, 3)

struct Point {
    uint32_t x = 0, y = 0;
};
// Fields go on the wire in the listed order, each as its own varint, with no header: Point{1, 300}
// becomes 01 ac 02.
VESK_FIELDS(Point, x, y)

struct Circle {
    Point centre;
    double radius = 0;
};
VESK_FIELDS(Circle, centre, radius)

using Shape = std::variant<std::monostate, Point, Circle>;

// One field of each supported kind, so a single round trip covers them all; the defaulted equality
// compares every field, shapes included.
struct Everything {
    uint8_t raw = 0;
    uint16_t small = 0;
    uint32_t mid = 0;
    uint64_t big = 0;
    size_t count = 0;
    bool flag = false;
    float f = 0;
    double d = 0;
    std::string text;
    std::vector<uint8_t> blob;
    std::vector<uint32_t> ids;
    std::vector<bool> bits;
    std::vector<double> weights;
    std::map<std::string, uint32_t> sorted;
    absl::flat_hash_map<uint32_t, std::vector<std::string>> hashed;
    std::set<uint64_t> seen;
    absl::flat_hash_set<std::string> words;
    std::optional<uint32_t> maybe;
    std::optional<std::string> nothing;
    std::pair<uint16_t, std::string> pair;
    std::tuple<uint8_t, bool, double> triple;
    Colour colour = Colour::Red;
    std::vector<Shape> shapes;

    bool validate() const { return true; }
    bool operator==(const Everything&) const = default;
};
VESK_FIELDS(Everything, raw, small, mid, big, count, flag, f, d, text, blob, ids, bits, weights, sorted, hashed, seen,
            words, maybe, nothing, pair, triple, colour, shapes)

bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
// The defaulted equality of Everything compares shapes through std::variant, which needs equality
// for Point and Circle.
bool operator==(const Circle& a, const Circle& b) { return a.centre == b.centre && a.radius == b.radius; }

// A record whose meaning the reader cannot check by itself.
struct Range {
    uint32_t lo = 0, hi = 0;
    // Decoding 05 02 gives lo 5 and hi 2, which this check refuses, so the decoder reports
    // kInvalid.
    bool validate() const { return lo <= hi; }
};
VESK_FIELDS(Range, lo, hi)

struct Ranges {
    std::vector<Range> ranges;
    bool validate() const { return true; }
};
VESK_FIELDS(Ranges, ranges)

}  // namespace demo

namespace {

// Two lowercase hex digits per byte, high nibble first, separated by spaces: byte 0xac becomes
// "ac".
std::string hex(std::string_view s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char ch : s) {
        if (!out.empty()) out += ' ';
        out += d[ch >> 4];
        out += d[ch & 15];
    }
    return out;
}

template <class T>
std::string enc(const T& v) {
    c::Writer w;
    w.put(v);
    return w.take();
}

template <class T>
T dec(std::string_view bytes) {
    c::Reader r(bytes);
    T v{};
    r.get(v);
    return v;
}

// Returns "<decoded>" when nothing throws, so a comparison against an error text fails and shows
// that decoding succeeded; a thrown Error must also be of kind Value.
template <class T>
std::string decode_error(std::string_view bytes) {
    try {
        dec<T>(bytes);
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
        return e.text();
    }
    return "<decoded>";
}

const std::string kEof = "Hit the end of buffer, expected more data";
const std::string kVarint(c::error_text(c::DecodeError::UnterminatedVarint));
const std::string kBool = "Found a bool that wasn't 0 or 1";
const std::string kUtf8 = "Tried to parse invalid utf-8";
const std::string kOption(c::error_text(c::DecodeError::InvalidOptionTag));
const std::string kDiscr(c::error_text(c::DecodeError::DiscriminantTooLarge));
const std::string kInvalid(c::error_text(c::DecodeError::Invalid));

}  // namespace

TEST(Compact, WorkedExamples) {
    // 300 is 0b100101100: the low seven bits 0x2c with the continuation bit give 0xac, then 300 >>
    // 7 = 2 gives 02.
    EXPECT_EQ(hex(enc(uint32_t{300})), "ac 02");
    EXPECT_EQ(hex(enc(uint32_t{0})), "00");
    // Sixty-four bits need ten 7-bit groups: nine full groups of 0xff, then the single top bit as
    // 01.
    EXPECT_EQ(hex(enc(std::numeric_limits<uint64_t>::max())), "ff ff ff ff ff ff ff ff ff 01");
    EXPECT_EQ(hex(enc(std::string("abc"))), "03 61 62 63");
    EXPECT_EQ(hex(enc(std::vector<uint32_t>{})), "00");
    EXPECT_EQ(hex(enc(std::optional<uint32_t>{})), "00");
    EXPECT_EQ(hex(enc(std::optional<uint32_t>{5})), "01 05");
    EXPECT_EQ(hex(enc(uint8_t{200})), "c8");  // one raw byte, not a varint
    EXPECT_EQ(hex(enc(true)), "01");
    // The bits of 1.0f are 0x3f800000, written least significant byte first.
    EXPECT_EQ(hex(enc(1.0f)), "00 00 80 3f");
    // Only the sign bit is set, so it lands in the last byte as 80.
    EXPECT_EQ(hex(enc(-0.0)), "00 00 00 00 00 00 00 80");
    EXPECT_EQ(hex(enc(demo::Colour::Blue)), "02");
    // Variant index 1 selects Point, followed by x as 01 and y as ac 02.
    EXPECT_EQ(hex(enc(demo::Shape{demo::Point{1, 300}})), "01 01 ac 02");
    // Count 02, then entries in std::map key order, "a" before "b", each key length-prefixed and
    // each value a varint.
    EXPECT_EQ(hex(enc(std::map<std::string, uint32_t>{{"b", 2}, {"a", 1}})), "02 01 61 01 01 62 02");
    // A uint16_t is still a varint, so 128 needs two bytes, 80 01, while the bool is a single 00.
    EXPECT_EQ(hex(enc(std::pair<uint16_t, bool>{128, false})), "80 01 00");
}

TEST(Compact, RoundTripsEveryFieldKind) {
    demo::Everything e;
    e.raw = 255;
    e.small = 65535;
    e.mid = 4294967295u;
    // Only the top bit set, which forces the full ten-byte varint.
    e.big = 1ull << 63;
    e.count = 12345;
    e.flag = true;
    e.f = -0.0f;
    e.d = std::numeric_limits<double>::denorm_min();
    // Holds a two-byte and a four-byte UTF-8 sequence, which the decoder's UTF-8 check must
    // accept.
    e.text = "na\xC3\xAFve \xF0\x9F\x98\x80";
    e.blob = {0, 1, 0xFF};
    e.ids = {0, 127, 128, 16384, 4000000000u};
    e.bits = {true, false, true};
    e.weights = {1.5, -2.25, std::numeric_limits<double>::infinity()};
    e.sorted = {{"x", 1}, {"y", 2}};
    e.hashed = {{7, {"a", "b"}}, {9, {}}};
    e.seen = {3, 1, 2};
    e.words = {"one", "two"};
    // Engaged with zero, in contrast to `nothing`, which stays empty; the two must not decode
    // alike.
    e.maybe = 0;
    e.pair = {9, "nine"};
    e.triple = {1, true, 0.5};
    e.colour = demo::Colour::Green;
    e.shapes = {std::monostate{}, demo::Point{1, 2}, demo::Circle{{3, 4}, 2.5}};

    std::string bytes = c::encode(e);
    EXPECT_EQ(c::decode<demo::Everything>(bytes), e);
    // Bytes after the record are ignored.
    EXPECT_EQ(c::decode<demo::Everything>(bytes + "trailing"), e);
}

TEST(Compact, FloatBitsSurvive) {
    // A quiet NaN with a payload; its bits are compared rather than the floats, since NaN never
    // equals itself.
    const uint32_t nan_bits = 0x7FC01234;
    float nan;
    std::memcpy(&nan, &nan_bits, 4);
    float back = dec<float>(enc(nan));
    uint32_t back_bits;
    std::memcpy(&back_bits, &back, 4);
    EXPECT_EQ(back_bits, nan_bits);
    EXPECT_TRUE(std::signbit(dec<double>(enc(-0.0))));
}

TEST(Compact, VarintLimits) {
    // Longer-than-necessary forms inside the type's width are accepted.
    EXPECT_EQ(dec<uint32_t>(std::string("\x80\x00", 2)), 0u);
    // Four bytes carry 28 bits and 0x0f adds the last four, exactly 32.
    EXPECT_EQ(dec<uint32_t>("\xff\xff\xff\xff\x0f"), 4294967295u);
    // Two bytes give 14 bits and 0x03 adds two more, exactly 16.
    EXPECT_EQ(dec<uint16_t>("\xff\xff\x03"), 65535u);
    EXPECT_EQ(dec<uint64_t>("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"), std::numeric_limits<uint64_t>::max());

    // Each failing case sets a bit past the type's width, continues past the last allowed byte, or
    // ends early; for example, a fifth byte of 0x10 sets bit 32 of a u32.
    struct Case {
        const char* what;
        std::string bytes;
        int bits;
        std::string error;
    } cases[] = {
        {"u32 fifth byte 0x10", "\x80\x80\x80\x80\x10", 32, kVarint},
        {"u32 fifth byte continues", "\xff\xff\xff\xff\x8f", 32, kVarint},
        {"u16 third byte too big", "\xff\xff\x04", 16, kVarint},
        {"u64 tenth byte 2", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02", 64, kVarint},
        {"u64 eleven bytes", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x81\x00", 64, kVarint},
        {"truncated", "\x80\x80", 32, kEof},
        {"empty", "", 64, kEof},
    };
    for (const auto& k : cases) {
        // Picks the decoder width from bits; any value other than 16 or 32 reads as u64.
        std::string got = k.bits == 16   ? decode_error<uint16_t>(k.bytes)
                          : k.bits == 32 ? decode_error<uint32_t>(k.bytes)
                                         : decode_error<uint64_t>(k.bytes);
        EXPECT_EQ(got, k.error) << k.what;
    }
}

TEST(Compact, ErrorTexts) {
    using S = std::string;
    EXPECT_EQ(decode_error<bool>("\x02"), kBool);
    // Varint limits hold inside vectors too, whether or not all elements are present.
    EXPECT_EQ(decode_error<std::vector<uint32_t>>("\x02\x01\x80\x80\x80\x80\x10"), kVarint);
    EXPECT_EQ(decode_error<std::vector<uint16_t>>("\x02\x01\xff\xff\x04"), kVarint);
    // The count of 3 promises more than arrives, but the bad second element is reported before the
    // end of input is reached.
    EXPECT_EQ(decode_error<std::vector<uint32_t>>("\x03\x01\x80\x80\x80\x80\x10"), kVarint);
    // Count 3 with only two one-byte elements runs out of input.
    EXPECT_EQ(decode_error<std::vector<uint32_t>>("\x03\x01\x02"), kEof);
    EXPECT_EQ(decode_error<std::vector<bool>>("\x02\x01\x07"), kBool);
    EXPECT_EQ(decode_error<S>("\x02\xC3\x28"), kUtf8);
    EXPECT_EQ(decode_error<S>("\x03\xED\xA0\x80"), kUtf8);  // a surrogate
    EXPECT_EQ(decode_error<S>("\x05"
                              "abc"),
              kEof);
    // An option tag must be 0 or 1; 02 is refused.
    EXPECT_EQ(decode_error<std::optional<uint32_t>>("\x02\x05"), kOption);
    // Discriminant 3 fits in 32 bits but names no variant.
    EXPECT_EQ(decode_error<demo::Colour>("\x03"), kInvalid);
    EXPECT_EQ(decode_error<demo::Colour>("\x80\x80\x80\x80\x10"), kDiscr);  // 2^32
    EXPECT_EQ(decode_error<demo::Shape>("\x03"), kInvalid);
    EXPECT_EQ(decode_error<double>("\x00\x00\x00"), kEof);
    // The count promises two doubles, but only eight bytes, one double, follow.
    EXPECT_EQ(decode_error<std::vector<double>>("\x02\x00\x00\x00\x00\x00\x00\xf0\x3f"), kEof);
    EXPECT_EQ(decode_error<demo::Point>("\x01"), kEof);  // ends in the middle of a record
    // A well-formed record that its own check refuses, also when nested.
    EXPECT_EQ(decode_error<demo::Range>("\x05\x02"), kInvalid);
    // The count is 2: {1, 2} passes its check and {5, 2} fails, so the whole Ranges is refused.
    EXPECT_EQ(decode_error<demo::Ranges>("\x02\x01\x02\x05\x02"), kInvalid);
    EXPECT_EQ(dec<demo::Ranges>("\x01\x01\x02").ranges.size(), 1u);
    // decode() of a top-level state reports through Error as well.
    EXPECT_THROW(c::decode<demo::Ranges>("\x01\x09\x01"), vesk::core::Error);
}

// Counts the largest single allocation, to show what a hostile count costs.
inline size_t g_largest_allocation = 0;
// Recorded only while still zero, so each test resets it before the decode it measures.
inline size_t g_first_allocation = 0;
template <class T>
struct CountingAllocator {
    using value_type = T;
    CountingAllocator() = default;
    template <class U>
    CountingAllocator(const CountingAllocator<U>&) {}
    T* allocate(size_t n) {
        if (g_first_allocation == 0) g_first_allocation = n * sizeof(T);
        g_largest_allocation = std::max(g_largest_allocation, n * sizeof(T));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
    // All instances compare equal, so memory from one can be freed by any other.
    bool operator==(const CountingAllocator&) const { return true; }
};

TEST(Compact, HostileCountsDoNotAllocate) {
    using Ids = std::vector<uint64_t, CountingAllocator<uint64_t>>;
    using Bytes = std::vector<uint8_t, CountingAllocator<uint8_t>>;
    // A count of 2^62 followed by three bytes.
    const std::string huge = std::string("\x80\x80\x80\x80\x80\x80\x80\x80\x40", 9) + "\x01\x02\x03";

    // Fewer bytes than elements: nothing is reserved, only the elements that
    // really arrive (three) take room.
    g_largest_allocation = 0;
    // Eight 0x80 bytes hold 56 zero bits, and 0x40 shifted by 56 gives 2^62; only three elements
    // arrive, so at most 64 bytes are ever allocated.
    EXPECT_EQ(decode_error<Ids>(huge), kEof);
    EXPECT_LE(g_largest_allocation, 64u);

    g_largest_allocation = 0;
    // With byte elements the shortfall shows before anything is allocated, so not a single
    // allocation happens.
    EXPECT_EQ(decode_error<Bytes>(huge), kEof);
    EXPECT_EQ(g_largest_allocation, 0u);

    // Enough bytes for the count, but not all of them end a varint (the last
    // element never ends): at most 1 MiB is reserved before elements arrive.
    std::string many = "\x80\x80\x80\x01";  // 2^21 elements
    // 80 80 80 01 is 1 << 21; the last element byte, 0x80, never ends its varint.
    many += std::string((size_t{1} << 21) - 1, '\x00') + "\x80";
    g_largest_allocation = g_first_allocation = 0;
    EXPECT_EQ(decode_error<Ids>(many), kEof);
    // 1 MiB is 131072 uint64_t slots, a bound well below the 16 MiB that 2^21 elements would need.
    EXPECT_EQ(g_first_allocation, size_t{1} << 20);

    // All elements present: the vector is sized once, exactly.
    std::string all = "\x80\x80\x80\x01" + std::string(size_t{1} << 21, '\x05');
    g_largest_allocation = g_first_allocation = 0;
    auto ids = dec<Ids>(all);
    EXPECT_EQ(ids.size(), size_t{1} << 21);
    EXPECT_EQ(ids.back(), 5u);
    // The vector is reserved exactly once: the largest allocation equals the first, so it never
    // regrows.
    EXPECT_EQ(g_first_allocation, (size_t{1} << 21) * sizeof(uint64_t));
    EXPECT_EQ(g_largest_allocation, g_first_allocation);

    g_largest_allocation = 0;
    std::string shortish = std::string("\x80\x80\x80\x01", 4) + std::string(100, '\x00');
    EXPECT_EQ(decode_error<Ids>(shortish), kEof);
    // Only 100 bytes follow a count of 2^21, so allocation stays near what really arrives, under
    // 1600 bytes.
    EXPECT_LE(g_largest_allocation, 200 * sizeof(uint64_t));
}

TEST(Compact, MapsKeepTheLastDuplicateAndReadAnyOrder) {
    // Two entries for key 1: the later value wins; hash maps accept any order.
    auto m = dec<absl::flat_hash_map<uint32_t, uint32_t>>("\x03\x02\x14\x01\x0a\x01\x0b");
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.at(1), 11u);
    EXPECT_EQ(m.at(2), 20u);
}
