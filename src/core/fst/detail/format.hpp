// Constants and small helpers of the FST byte image shared by reader and builder.
//
// Layout reminder: an image is a 16-byte header (version, type), the nodes, and
// a footer (key count, root address and, in version 3, a masked CRC-32C). A
// node's address is the offset of its last byte (the state byte); its fields
// lie below that byte. Address 0 is the empty final node, never written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::core::fst {

inline constexpr uint64_t kHeaderSize = 16;
inline constexpr uint64_t kMinImageSize = 36;
inline constexpr uint64_t kBuilderVersion = 3;
inline constexpr uint64_t kEmptyFinalAddress = 0;
inline constexpr uint64_t kNoAddress = 1;        // builder only: "no node written yet"
inline constexpr uint32_t kIndexThreshold = 32;  // nodes with more transitions carry a 256-byte index

// State byte kinds (top two bits).
inline constexpr uint8_t kStateOnePrev = 0xC0;   // one transition to the node just below
inline constexpr uint8_t kStateOne = 0x80;       // one transition
inline constexpr uint8_t kStateFinalBit = 0x40;  // any-transitions kind: final flag

// Input bytes frequent enough in keys to be coded inside the state byte;
// position + 1 is the common index.
inline constexpr std::string_view kCommonInputs = "te/oasripcnw.hlm-du012g=:bf3y5&_4v9678k%?xCDASFIBEjPTzRNM+LOqHG";
static_assert(kCommonInputs.size() == 63);

struct CommonTables {
    std::array<uint8_t, 256> index_of{};  // byte -> 1..63, or 0
    std::array<uint8_t, 64> byte_of{};    // 1..63 -> byte
};

inline constexpr CommonTables kCommon = [] {
    CommonTables t{};
    for (size_t i = 0; i < kCommonInputs.size(); ++i) {
        auto b = static_cast<uint8_t>(kCommonInputs[i]);
        t.index_of[b] = static_cast<uint8_t>(i + 1);
        t.byte_of[i + 1] = b;
    }
    return t;
}();

// Bytes needed to hold v (1 for 0).
inline constexpr uint8_t pack_size(uint64_t v) noexcept {
    uint8_t n = 1;
    while (n < 8 && (v >> (8 * n)) != 0) ++n;
    return n;
}

}  // namespace vesk::core::fst
