// Shared pieces of the fuzz targets: the input as text, and a scratch file for
// readers that take a path.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/errors.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::fuzz {

inline std::string_view bytes_of(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Text readers take what a Python str gives them: valid UTF-8. Other inputs
// are not theirs to meet.
inline bool is_text(std::string_view s) { return core::unicode::validate_utf8(s.data(), s.size()); }

// Two texts in one input, split at its first NUL byte (the second empty
// without one); nothing when the input is not text.
inline std::optional<std::pair<std::string_view, std::string_view>> text_pair(const uint8_t* data, size_t size) {
    const std::string_view s = bytes_of(data, size);
    if (!is_text(s)) return std::nullopt;
    const size_t cut = s.find('\0');
    if (cut == std::string_view::npos) return std::pair{s, std::string_view{}};
    return std::pair{s.substr(0, cut), s.substr(cut + 1)};
}

// The first byte of an input chooses among a target's readers or options;
// the rest is what they read. Nothing for an empty input.
struct Choice {
    uint8_t selector;
    std::string_view rest;
};
inline std::optional<Choice> choice_of(const uint8_t* data, size_t size) {
    if (size == 0) return std::nullopt;
    return Choice{data[0], bytes_of(data + 1, size - 1)};
}

// One file per process, rewritten for each input: the file readers see the
// bytes exactly as a file on disk would give them.
inline const std::string& scratch_file(std::string_view bytes) {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/vesk_fuzz_" + std::to_string(::getpid());
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return path;
}

// Runs one decoding step; the core's own error type is the expected refusal
// of bad bytes, anything else escapes and is a finding.
template <class F>
void refused_or_done(F&& f) {
    try {
        f();
    } catch (const core::Error&) {}
}

}  // namespace vesk::fuzz
