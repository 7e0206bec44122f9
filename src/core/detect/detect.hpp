// Content-type detection from leading bytes: an ordered table of 98 known
// types, each with a test on the whole byte string (the first accepting row
// wins), and the coarse group each type belongs to in a document pipeline.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::core::detect {

// One row of the table. `group` follows from mime type and extension by
// content_group; it is stored so that a lookup costs nothing per call.
struct FileType {
    std::string_view mime_type;
    std::string_view extension;
    std::string_view group;
};

inline constexpr size_t kFileTypeCount = 98;

// The rows in table order.
const std::array<FileType, kFileTypeCount>& file_types() noexcept;

// The group of data that no row accepts.
inline constexpr std::string_view kUnknownGroup = "unknown";

// Index of the first row whose test accepts `data`, or nothing. Reads only
// what each signature needs and never past the end of `data`.
std::optional<size_t> detect(std::string_view data) noexcept;

// The group of a mime type and extension: the office kinds, "pdf", "html",
// "image", "audio", "video", "archive" or "binary".
std::string_view content_group(std::string_view mime_type, std::string_view extension) noexcept;

// Mime types and extensions of compressed and bundled archives.
bool is_archive_type(std::string_view mime_type, std::string_view extension) noexcept;

// The class identifier of the root storage of a compound file, as the
// lower-case GUID text (first three fields little-endian); nothing when the
// data is no compound file or its header or directory cannot be read.
std::optional<std::string> compound_file_root_clsid(std::string_view data);

}  // namespace vesk::core::detect
