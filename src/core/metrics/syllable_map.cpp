#include "core/metrics/syllable_map.hpp"

#include <string>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"

namespace vesk::core::metrics {

namespace {

// The map reports every failure of its files as ValueError, with the text of
// the file layer.
template <class F>
decltype(auto) file_errors_as_value(F&& f) {
    try {
        return f();
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::OS) throw;
        throw_value(e.text());
    }
}

}  // namespace

SyllableMap build_syllable_map(const std::vector<fst::Entry>& entries) { return SyllableMap{fst::build_map(entries)}; }

void save_syllable_map(const SyllableMap& map, const std::string& path) {
    file_errors_as_value([&] { fst::save_image(path, map.image.bytes()); });
}

SyllableMap load_syllable_map(const std::string& path, uint64_t max_bytes) {
    return file_errors_as_value([&] { return SyllableMap{fst::load_map_file(path, max_bytes)}; });
}

}  // namespace vesk::core::metrics
