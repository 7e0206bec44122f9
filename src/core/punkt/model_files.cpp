// The model's files: `.npkt.gz` saves and loads, and the embedded default.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/punkt/detail/gzip.hpp"
#include "core/punkt/model_files.hpp"
#include "core/punkt/parameters.hpp"
#include "core/unicode/unicode.hpp"

// The embedded model's bytes, assembled from data/ (embedded_model.S).

extern "C" {
extern const char vesk_punkt_model_begin[] __attribute__((visibility("hidden")));
extern const char vesk_punkt_model_end[] __attribute__((visibility("hidden")));
}

namespace vesk::core::punkt {

namespace {

// Reads a UTF-8 JSON text with `read`; every failure is Error(OS).
template <class Read>
auto read_json_file_text(std::string_view text, Read&& read) {
    if (!unicode::validate_utf8(text.data(), text.size())) throw_os("stream did not contain valid UTF-8");
    try {
        return read(text);
    } catch (const Error& e) {
        throw_os(e.text());
    }
}

// A gzip member holding the model's JSON text; every failure is Error(OS).
Parameters decode_member(std::string_view member, uint64_t limit, std::string_view label) {
    const files::Buffer text = gzip::decompress(member, limit, label);
    return read_json_file_text(text.view(), from_json);
}

// The whole file at `path`, at most `max_load_bytes` of it.
files::CappedRead read_capped(const std::string& path, uint64_t max_load_bytes) {
    files::CappedRead file = files::read_file_capped(path, max_load_bytes);
    if (file.size > max_load_bytes) throw_os(path + ": " + files::load_limit_text(file.size, max_load_bytes));
    return file;
}

}  // namespace

void save_model(const std::string& path, const Parameters& params) {
    const std::string text = to_json(params);
    const files::Buffer member = gzip::compress(text);
    files::write_file_atomic(path, member.view());
}

Parameters load_model(const std::string& path, uint64_t max_load_bytes, uint64_t max_decompressed_bytes) {
    const files::CappedRead file = read_capped(path, max_load_bytes);
    return decode_member(file.bytes.view(), max_decompressed_bytes, path);
}

std::vector<std::string> read_abbreviation_list(const std::string& path, uint64_t max_load_bytes) {
    const files::CappedRead file = read_capped(path, max_load_bytes);
    return read_json_file_text(file.bytes.view(), string_list_from_json);
}

std::string_view embedded_model_bytes() noexcept {
    return std::string_view(vesk_punkt_model_begin, static_cast<size_t>(vesk_punkt_model_end - vesk_punkt_model_begin));
}

Parameters decode_embedded_model() {
    return decode_member(embedded_model_bytes(), std::numeric_limits<uint64_t>::max(), "embedded Punkt model");
}

SharedParameters embedded_model() {
    // Decoded on first use and kept for the life of the process. Two threads
    // that both find the cell empty both decode, and the later one drops its
    // copy: nobody waits, so no caller can block while holding a lock of
    // its own.
    static std::atomic<const SharedParameters*> cell{nullptr};
    if (const SharedParameters* kept = cell.load(std::memory_order_acquire)) return *kept;
    auto made = std::make_unique<const SharedParameters>(std::make_shared<const Parameters>(decode_embedded_model()));
    const SharedParameters* expected = nullptr;
    if (cell.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return *made.release();
    return *expected;
}

}  // namespace vesk::core::punkt
