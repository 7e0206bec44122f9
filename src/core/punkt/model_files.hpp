// The model's JSON text, its gzip file form and the embedded default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/punkt/parameters.hpp"

namespace vesk::core::punkt {

// The model as compact JSON: fixed key orders, map and set entries in hash
// order, floats in their shortest round-trip form (non-finite ones as null).
std::string to_json(const Parameters& params);

// Reads a whole JSON document (objects or their array forms) straight into a
// new parameter set and builds its lookup copies. Failures are Error(Value,
// "<description> at line L column C"); the column counts the characters of
// the line up to and including the one where the fault was found (0 for a
// fault at the very start of a line, such as the end of an empty text).
Parameters from_json(std::string_view text);

// Reads one JSON array of strings (whitespace around it allowed, nothing
// after it), with the reader's error texts.
std::vector<std::string> string_list_from_json(std::string_view text);

// Writes the `.npkt.gz` form: one gzip member of the JSON text, written to a
// temporary file and renamed over `path`. Failures are Error(OS, text).
void save_model(const std::string& path, const Parameters& params);

// Reads a `.npkt.gz` file: at most `max_load_bytes` are read and at most
// `max_decompressed_bytes` inflated. Every failure (file, gzip, UTF-8, JSON)
// is Error(OS, text).
Parameters load_model(const std::string& path, uint64_t max_load_bytes, uint64_t max_decompressed_bytes);

// Reads an abbreviation list: the file at `path` (at most `max_load_bytes`),
// UTF-8, one JSON array of strings. Every failure is Error(OS, text).
std::vector<std::string> read_abbreviation_list(const std::string& path, uint64_t max_load_bytes);

// Decodes the model embedded in the library, anew on every call.
Parameters decode_embedded_model();

// The embedded model, decoded once per process and shared by every caller.
// A parameter set never changes once shared, so handing out the same one is
// indistinguishable from decoding it anew, and the model's megabytes of JSON
// are parsed once instead of on every request.
SharedParameters embedded_model();

// The embedded gzip member as it is stored.
std::string_view embedded_model_bytes() noexcept;

}  // namespace vesk::core::punkt
