// An immutable word -> syllable-count map kept as an FST map image, saved and
// loaded as the bare image. Keys and values are stored as given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fst/fst.hpp"

namespace vesk::core::metrics {

// The native state of the Python class SyllableMap.
struct SyllableMap {
    fst::Image image;
};

// Sorts the entries stably by key bytes, keeps the first value given for
// each key and builds the map. Errors: ValueError "FST map build error: ...",
// "FST map finalize error: ...", "FST map load error: ...".
SyllableMap build_syllable_map(const std::vector<fst::Entry>& entries);

// Writes the image to `path` (replacing it in one rename). Failure:
// ValueError "write {path}: {os text}".
void save_syllable_map(const SyllableMap& map, const std::string& path);

// Reads at most `max_bytes` of the file at `path` and opens it as a map image.
// Failures: ValueError "read {path}: {os text}" (or the load-limit text in
// place of the os text), "FST map load error: FST error".
SyllableMap load_syllable_map(const std::string& path, uint64_t max_bytes);

// The count a map gives a word: the stored value's low 32 bits, at least 1;
// nothing when the word is not a key.
inline std::optional<uint32_t> mapped_syllables(const SyllableMap& map, std::string_view word) {
    const std::optional<uint64_t> v = map.image.get(word);
    if (!v) return std::nullopt;
    const auto low = static_cast<uint32_t>(*v);
    return low == 0 ? 1 : low;
}

}  // namespace vesk::core::metrics
