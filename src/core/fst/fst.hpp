// String sets and maps kept as FST images: building from unsorted input,
// adopting images from outside, prefix and fuzzy search, raw image files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fst/detail/image.hpp"
#include "core/values/values.hpp"

namespace vesk::core::fst {

using Entry = std::pair<std::string, uint64_t>;

// A fuzzy search hit: key and distance (the record of PyFstSearchResult).
using FuzzyHit = FstSearchResult;

// The native state of the Python classes FstSet and FstMap.
struct FstSet {
    Image image;
};
struct FstMap {
    Image image;
    std::vector<Entry> entries;  // as the constructor received them, for pickling
};

// Sorts a copy of the keys by byte order, drops repeats and builds the image.
// Errors: ValueError "FST build error: ...", "FST finalize error: ...",
// "FST load error: ..." (none occurs for sorted, distinct keys).
Image build_set(const std::vector<std::string_view>& keys);

// Sorts a copy of the entries by key (stably), keeps the first pair given for
// each key and builds the image with the values as outputs. Errors as
// build_set with "FST map ..." in place of "FST ...".
Image build_map(const std::vector<Entry>& entries);

// Adopts bytes from outside (a file or a pickle state) as a set image: the
// open checks, then a structural check of the reachable nodes so that later
// lookups and streams meet no damage. Refusal: ValueError
// "FST load error: FST error".
Image fst_set_from_bytes(std::string bytes);
// The same for a map image, refused with ValueError "FST map load error: FST error".
Image fst_map_from_bytes(std::string bytes);

// Keys starting with `prefix`, ascending by bytes; keys that are not valid
// UTF-8 (possible only in an adopted image) are skipped.
std::vector<std::string> prefix_search(const Image& img, std::string_view prefix);

// Keys within Levenshtein distance `max_distance` of `query` (over Unicode
// scalar values), ordered by compare_fuzzy_hits.
std::vector<FuzzyHit> fuzzy_search(const Image& img, std::string_view query, uint32_t max_distance);

// Smaller distance first; equal distances by key bytes (a prefix first).
inline bool compare_fuzzy_hits(const FuzzyHit& a, const FuzzyHit& b) noexcept {
    if (a.distance != b.distance) return a.distance < b.distance;
    return std::string_view(a.key) < std::string_view(b.key);
}

// Stable sort by key bytes; values take no part in the comparison.
void sort_key_value_entries(std::vector<Entry>& entries);

// Raw image files. save: writes a temporary file beside the target and
// renames it over the target; failure: OSError "write {path}: {os text}".
// load: reads the whole file, at most `max_bytes` of it (OSError "read {path}:
// {os text}", or the size message past the limit), and adopts it (OSError
// "FST load error: FST error").
void save_image(const std::string& path, std::string_view bytes);
Image load_set_file(const std::string& path, uint64_t max_bytes);
// The same read for a map image; a refused image is fst_map_from_bytes' ValueError.
Image load_map_file(const std::string& path, uint64_t max_bytes);

}  // namespace vesk::core::fst
