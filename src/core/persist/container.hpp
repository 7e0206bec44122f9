// Container files: "VNC1", a little-endian u16 version, then the payload
// (version 1: the compact state as is; 2: one zstd stream of it; 3: a zstd
// stream of the lexicon record, read by the lexicon only).
//
// Limits and the compression level come from three environment variables.
// They are read by the *_from_env functions, which the bindings call while
// they still hold the interpreter lock; everything else takes them as
// parameters and may run without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/files.hpp"

namespace vesk::core::persist {

using files::Buffer;

inline constexpr int32_t kDefaultZstdLevel = 3;
inline constexpr uint64_t kDefaultMaxLoadBytes = uint64_t{256} << 20;
inline constexpr uint64_t kDefaultMaxDecompressedBytes = uint64_t{1} << 30;

// The format of a container's payload, stored in its header as a
// little-endian u16; a file may hold any other number, which loads refuse.
enum class ContainerVersion : uint16_t {
    Raw = 1,      // the encoded state as it is
    Zstd = 2,     // the encoded state, zstd-compressed
    Lexicon = 3,  // the lexicon record, zstd-compressed
};

// ------------------------------------------------------------ environment
// The grammar of the variables: decimal digits only, optionally after one '+'
// (or, for the level, one '-'); anything else, or a value out of range, is
// absent, and the caller falls back to the default. nullptr means unset.
std::optional<int32_t> parse_level_value(const char* text) noexcept;
std::optional<uint64_t> parse_limit_value(const char* text) noexcept;

struct Limits {
    uint64_t max_load_bytes = kDefaultMaxLoadBytes;
    uint64_t max_decompressed_bytes = kDefaultMaxDecompressedBytes;
};

// Read afresh on every call (never cached).
int32_t zstd_level_from_env() noexcept;               // VESK_NLP_ZSTD_LEVEL
uint64_t max_load_bytes_from_env() noexcept;          // VESK_NLP_MAX_LOAD_BYTES
uint64_t max_decompressed_bytes_from_env() noexcept;  // VESK_NLP_MAX_DECOMPRESSED_BYTES
inline Limits limits_from_env() noexcept { return {max_load_bytes_from_env(), max_decompressed_bytes_from_env()}; }

// ------------------------------------------------------------------- zstd
// One zstd stream at `level` (passed to zstd unchanged; zstd clamps it).
// Failure: Error(OS, "zstd encode: {zstd's error name}").
void zstd_compress_append(std::string_view input, int32_t level, Buffer& out);

// Streams the payload through zstd, producing at most `limit` + 1 bytes; more
// than `limit` fails with "{label}: decompressed payload exceeds
// VESK_NLP_MAX_DECOMPRESSED_BYTES limit of {limit} bytes". A stream that ends
// inside a frame is an error. All failures are Error(Value, ...).
Buffer zstd_decompress_capped(std::string_view payload, std::string_view label, uint64_t limit);

// ------------------------------------------------------------------ files
// Saves `encoded_state` as a zstd container of `version` (Zstd for the
// generic classes, Lexicon for the lexicon record).
void save_container(const std::string& path, std::string_view encoded_state, int32_t level,
                    ContainerVersion version = ContainerVersion::Zstd);

// The header steps every load shares: metadata, the size limit, a read of at
// most the limit plus one byte, the length and magic checks. Failures are
// Error(Value, ...) naming the path where the message has one.
struct ContainerFile {
    Buffer image;
    ContainerVersion version{};
    std::string_view payload() const noexcept { return image.view().substr(6); }
};
ContainerFile read_container(const std::string& path, uint64_t max_load_bytes);

// State bytes ready for compact decoding; `owner` keeps them alive.
struct Payload {
    Buffer owner;
    std::string_view bytes;
    ContainerVersion version{};
};

// Generic path: Raw and Zstd; Lexicon and the rest are refused with their
// messages.
Payload load_container(const std::string& path, const Limits& limits);

// Lexicon path: Raw and Zstd (a compact state) and Lexicon (the lexicon
// record, decompressed); `version` tells which.
Payload load_lexicon_container(const std::string& path, const Limits& limits);

}  // namespace vesk::core::persist
