#include "core/base/errors.hpp"
#include "core/base/hash_tables.hpp"
#include "core/fst/detail/image.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::fst {
namespace {

// Eight bytes from p as a little-endian number.
[[gnu::always_inline]] inline uint64_t le64(const uint8_t* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Position of b among the n bytes at p, or -1. Reads whole words, so up to
// seven bytes past the end must be readable. A zero byte of x ^ (b in every
// byte) is a match; the lowest byte flagged below is exact (a borrow spreads
// only upwards from a true zero).
[[gnu::always_inline]] inline int find_byte(const uint8_t* p, uint32_t n, uint8_t b) noexcept {
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    const uint64_t pattern = kOnes * b;
    for (uint32_t i = 0; i < n; i += 8) {
        const uint64_t x = le64(p + i) ^ pattern;
        uint64_t hit = (x - kOnes) & ~x & kHighs;
        if (n - i < 8) hit &= (uint64_t{1} << (8 * (n - i))) - 1;
        if (hit) return static_cast<int>(i + (std::countr_zero(hit) >> 3));
    }
    return -1;
}

}  // namespace

std::optional<Image> Image::open(std::string bytes) {
    const uint64_t len = bytes.size();
    if (len < kMinImageSize) return std::nullopt;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint64_t version = le64(p);
    if (version < 1 || version > 3) return std::nullopt;
    Image img;
    img.version_ = version;
    img.type_ = le64(p + 8);
    uint64_t footer = len;
    if (version == 3) {
        footer -= 4;
        uint32_t c = 0;
        for (int i = 3; i >= 0; --i) c = (c << 8) | p[footer + i];
        img.checksum_ = c;
    }
    img.key_count_ = le64(p + footer - 16);
    img.root_ = le64(p + footer - 8);
    img.node_end_ = footer - 16;
    if (img.root_ == kEmptyFinalAddress && !(version == 3 && len == kMinImageSize)) return std::nullopt;
    img.bytes_ = std::move(bytes);
    return img;
}

// The lookup path runs these once or twice per key byte: inlined.
[[gnu::always_inline]] inline uint64_t Image::read_packed(uint64_t at, uint8_t size) const noexcept {
    // Node fields lie below the footer's 16 bytes, so eight bytes from `at` are
    // always inside the image.
    const uint64_t v = le64(data() + at);
    return size >= 8 ? v : v & ((uint64_t{1} << (8 * size)) - 1);
}

[[gnu::always_inline]] inline uint64_t Image::resolve(uint64_t first, uint64_t delta) const {
    if (delta == 0) return kEmptyFinalAddress;
    // A real target is a written node, so it lies at or above the header's end.
    if (delta > first - kHeaderSize) fst_fail();
    return first - delta;
}

ImageNode Image::node(uint64_t a) const {
    const uint8_t* p = data();
    ImageNode n;
    n.address = a;
    if (a == kEmptyFinalAddress) {
        n.final = true;
        return n;
    }
    if (a < kHeaderSize || a >= node_end_) fst_fail();
    const uint8_t s = p[a];
    const uint8_t idx = s & 0x3F;
    uint64_t pos = a;  // lowest byte consumed so far
    auto take_below = [&](uint64_t count) {
        // Moves `pos` down by `count` bytes, staying in the node area.
        if (pos - kHeaderSize < count) fst_fail();
        pos -= count;
    };
    if ((s & 0x80) != 0) {
        // Both one-transition kinds: the input is common or the byte below.
        n.count = 1;
        if (idx) {
            n.single.input = kCommon.byte_of[idx];
        } else {
            take_below(1);
            n.single.input = p[pos];
        }
    }
    if ((s & 0xC0) == kStateOnePrev) {
        n.kind = ImageNodeKind::OneToPrevious;
        n.first = pos;
        if (pos - kHeaderSize < 1) fst_fail();
        n.single.target = pos - 1;
        return n;
    }
    if ((s & 0xC0) == kStateOne) {
        n.kind = ImageNodeKind::One;
        take_below(1);
        const uint8_t sizes = p[pos];
        n.tsize = sizes >> 4;
        n.osize = sizes & 0x0F;
        if (n.tsize < 1 || n.tsize > 8 || n.osize > 8) fst_fail();
        take_below(n.tsize);
        const uint64_t delta = read_packed(pos, n.tsize);
        if (n.osize) {
            take_below(n.osize);
            n.single.output = read_packed(pos, n.osize);
        }
        n.first = pos;
        n.single.target = resolve(pos, delta);
        return n;
    }
    n.kind = ImageNodeKind::Many;
    n.final = (s & kStateFinalBit) != 0;
    if (idx) {
        n.count = idx;
    } else {
        take_below(1);
        n.count = p[pos] == 1 ? 256 : p[pos];
    }
    take_below(1);
    const uint8_t sizes = p[pos];
    n.tsize = sizes >> 4;
    n.osize = sizes & 0x0F;
    if (n.osize > 8 || n.tsize > 8 || (n.count > 0 && n.tsize < 1)) fst_fail();
    if (n.count > kIndexThreshold && version_ >= 2) {
        take_below(256);
        n.has_index = true;
        n.index_lo = pos;
    }
    take_below(n.count);
    n.inputs_lo = pos;
    take_below(uint64_t{n.count} * n.tsize);
    n.deltas_lo = pos;
    take_below(uint64_t{n.count} * n.osize);
    n.outputs_lo = pos;
    if (n.final && n.osize) {
        take_below(n.osize);
        n.final_output = read_packed(pos, n.osize);
    }
    n.first = pos;
    return n;
}

Transition Image::transition(const ImageNode& n, uint32_t i) const {
    const uint8_t* p = data();
    if (n.kind != ImageNodeKind::Many) return n.single;
    // Each per-transition block runs from the last transition (lowest offset)
    // to the first (highest offset).
    const uint64_t slot = n.count - 1 - i;
    Transition t;
    t.input = p[n.inputs_lo + slot];
    t.output = n.osize ? read_packed(n.outputs_lo + slot * n.osize, n.osize) : 0;
    t.target = resolve(n.first, read_packed(n.deltas_lo + slot * n.tsize, n.tsize));
    return t;
}

int Image::find(const ImageNode& n, uint8_t b) const {
    const uint8_t* p = data();
    if (n.kind == ImageNodeKind::EmptyFinal) return -1;
    if (n.kind != ImageNodeKind::Many) return n.single.input == b ? 0 : -1;
    const uint32_t cnt = n.count;
    if (cnt == 0) return -1;
    auto input_at = [&](uint32_t i) { return p[n.inputs_lo + (cnt - 1 - i)]; };
    if (n.has_index) {
        // The index is a hint: another writer may lay it out differently, so
        // a hit is verified and a miss is confirmed by the search below.
        const uint8_t e = p[n.index_lo + b];
        if (e < cnt && input_at(e) == b) return e;
    }
    if (cnt <= kIndexThreshold) {
        const void* hit = std::memchr(p + n.inputs_lo, b, cnt);
        if (!hit) return -1;
        return static_cast<int>(cnt - 1 - (static_cast<const uint8_t*>(hit) - (p + n.inputs_lo)));
    }
    uint32_t lo = 0, hi = cnt;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        uint8_t v = input_at(mid);
        if (v == b) return static_cast<int>(mid);
        if (v < b) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

template <bool Outputs>
[[gnu::always_inline]] inline bool Image::step(uint64_t& a, uint8_t b, uint64_t& sum) const {
    // The lookup path of `node`, `find` and `transition` in one: it reads only
    // the fields the byte needs, with the same bounds checks.
    if (a == kEmptyFinalAddress) return false;
    if (a < kHeaderSize || a >= node_end_) [[unlikely]]
        fst_fail();
    const uint8_t* p = data();
    const uint8_t s = p[a];
    const uint8_t idx = s & 0x3F;
    uint64_t pos = a;
    auto take_below = [&](uint64_t count) {
        if (pos - kHeaderSize < count) [[unlikely]]
            fst_fail();
        pos -= count;
    };
    if (s & 0x80) {
        uint8_t input;
        if (idx) {
            input = kCommon.byte_of[idx];
        } else {
            take_below(1);
            input = p[pos];
        }
        if (input != b) return false;
        if ((s & 0xC0) == kStateOnePrev) {
            if (pos - kHeaderSize < 1) [[unlikely]]
                fst_fail();
            a = pos - 1;
            return true;
        }
        take_below(1);
        const uint8_t tsize = p[pos] >> 4, osize = p[pos] & 0x0F;
        if (tsize < 1 || tsize > 8 || osize > 8) [[unlikely]]
            fst_fail();
        take_below(tsize);
        const uint64_t delta = read_packed(pos, tsize);
        if (osize) {
            take_below(osize);
            if constexpr (Outputs) sum += read_packed(pos, osize);
        }
        a = resolve(pos, delta);
        return true;
    }
    uint32_t cnt = idx;
    if (!idx) {
        take_below(1);
        cnt = p[pos] == 1 ? 256 : p[pos];
    }
    take_below(1);
    const uint8_t tsize = p[pos] >> 4, osize = p[pos] & 0x0F;
    if (osize > 8 || tsize > 8 || (cnt > 0 && tsize < 1)) [[unlikely]]
        fst_fail();
    const bool has_index = cnt > kIndexThreshold && version_ >= 2;
    const uint64_t below =
        (has_index ? 256 : 0) + uint64_t{cnt} * (1 + tsize + osize) + ((s & kStateFinalBit) && osize ? osize : 0);
    if (pos - kHeaderSize < below) [[unlikely]]
        fst_fail();
    if (cnt == 0) return false;
    const uint64_t inputs_lo = pos - (has_index ? 256 : 0) - cnt;
    int found = -1;
    if (cnt <= kIndexThreshold) {
        // The word reads end at most seven bytes past the inputs, below the
        // footer's sixteen: inside the image.
        const int j = find_byte(p + inputs_lo, cnt, b);
        if (j < 0) return false;
        found = static_cast<int>(cnt - 1 - static_cast<uint32_t>(j));
    } else {
        if (has_index) {
            const uint8_t e = p[pos - 256 + b];
            if (e < cnt && p[inputs_lo + (cnt - 1 - e)] == b) found = e;
        }
        if (found < 0) {
            uint32_t lo = 0, hi = cnt;
            while (lo < hi) {
                const uint32_t mid = (lo + hi) / 2;
                const uint8_t v = p[inputs_lo + (cnt - 1 - mid)];
                if (v == b) {
                    found = static_cast<int>(mid);
                    break;
                }
                if (v < b) lo = mid + 1;
                else hi = mid;
            }
            if (found < 0) return false;
        }
    }
    const uint64_t slot = cnt - 1 - static_cast<uint32_t>(found);
    const uint64_t deltas_lo = inputs_lo - uint64_t{cnt} * tsize;
    const uint64_t outputs_lo = deltas_lo - uint64_t{cnt} * osize;
    const uint64_t first = outputs_lo - ((s & kStateFinalBit) && osize ? osize : 0);
    if constexpr (Outputs) {
        if (osize) sum += read_packed(outputs_lo + slot * osize, osize);
    }
    a = resolve(first, read_packed(deltas_lo + slot * tsize, tsize));
    return true;
}

[[gnu::always_inline]] inline bool Image::is_final(uint64_t a) const {
    if (a == kEmptyFinalAddress) return true;
    if (a < kHeaderSize || a >= node_end_) [[unlikely]]
        fst_fail();
    const uint8_t s = data()[a];
    return (s & 0x80) == 0 && (s & kStateFinalBit) != 0;
}

bool Image::contains(std::string_view key) const {
    uint64_t a = root_, sum = 0;
    for (unsigned char c : key)
        if (!step<false>(a, c, sum)) return false;
    return is_final(a);
}

std::optional<uint64_t> Image::get(std::string_view key) const {
    uint64_t a = root_, sum = 0;
    for (unsigned char c : key)
        if (!step<true>(a, c, sum)) return std::nullopt;
    if (!is_final(a)) return std::nullopt;
    return sum + node(a).final_output;
}

bool Image::validate() const {
    try {
        if (root_ == kEmptyFinalAddress) return key_count_ == 1;
        struct Frame {
            ImageNode node;
            uint32_t next;
            int last_input;
            uint64_t keys;
        };
        // Node address -> keys it spells; the addresses are those of an image
        // that may come from anywhere.
        HashMap<uint64_t, uint64_t, IntHash> keys_below;
        std::vector<Frame> stack;
        stack.push_back(Frame{node(root_), 0, -1, 0});
        auto add = [](uint64_t& acc, uint64_t v) {
            if (__builtin_add_overflow(acc, v, &acc)) fst_fail();
        };
        uint64_t total = 0;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next < f.node.count) {
                Transition t = transition(f.node, f.next++);
                if (static_cast<int>(t.input) <= f.last_input) return false;
                f.last_input = t.input;
                if (t.target == kEmptyFinalAddress) {
                    add(f.keys, 1);
                } else if (auto it = keys_below.find(t.target); it != keys_below.end()) {
                    add(f.keys, it->second);
                } else {
                    ImageNode child = node(t.target);  // lies below f.node: the walk cannot loop
                    stack.push_back(Frame{child, 0, -1, 0});
                }
                continue;
            }
            uint64_t keys = f.keys;
            if (f.node.final) add(keys, 1);
            const uint64_t addr = f.node.address;
            stack.pop_back();
            keys_below.emplace(addr, keys);
            if (stack.empty()) total = keys;
            else add(stack.back().keys, keys);
        }
        return total == key_count_;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace vesk::core::fst
