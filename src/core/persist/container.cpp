/*
 * Writes and reads the VNC container: a four-byte magic, a 16-bit version stored low byte first,
 * then the payload. Saving builds that header, appends the state compressed with zstd and writes
 * the file atomically. Loading runs read_container (size caps and header checks), then a switch on
 * the version, then take_payload, which either decompresses under the decompressed-size cap or
 * hands back the file's own bytes. Limits and the level come from environment variables, with
 * defaults when a variable is unset or does not parse. Load failures are raised through
 * throw_value, most prefixed with the path.
 */
#include "core/base/decimal.hpp"
#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/persist/container.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vesk::core::persist {

using files::kNulPathText;
using files::os_error_text;
using files::write_file_atomic;

namespace {

// Builds "path: rest", reserving the two separator bytes up front so the appends do not
// reallocate.
std::string path_message(std::string_view path, std::string_view rest) {
    std::string m;
    m.reserve(path.size() + rest.size() + 2);
    m.append(path);
    m.append(": ");
    m.append(rest);
    return m;
}

[[noreturn]] void fail_value(std::string text) { throw_value(std::move(text)); }

}  // namespace

// ------------------------------------------------------------ environment
std::optional<int32_t> parse_level_value(const char* text) noexcept {
    // Null means the variable is unset; a '+' directly after the minus is refused.
    if (!text) return std::nullopt;
    std::string_view t(text);
    const bool negative = !t.empty() && t[0] == '-';
    if (negative) {
        t.remove_prefix(1);
        if (!t.empty() && t[0] == '+') return std::nullopt;  // one sign only
    }
    // The magnitude of INT32_MIN is one more than INT32_MAX.
    const Decimal mag = parse_decimal(t, negative ? uint64_t{1} << 31 : uint64_t{INT32_MAX});
    if (!mag) return std::nullopt;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(mag.value)) : static_cast<int32_t>(mag.value);
}

std::optional<uint64_t> parse_limit_value(const char* text) noexcept {
    if (!text) return std::nullopt;
    const Decimal v = parse_decimal(text);
    if (!v) return std::nullopt;
    return v.value;
}

int32_t zstd_level_from_env() noexcept {
    // The variable is read again on every call; nothing is cached.
    return parse_level_value(std::getenv("VESK_NLP_ZSTD_LEVEL")).value_or(kDefaultZstdLevel);
}

uint64_t max_load_bytes_from_env() noexcept {
    return parse_limit_value(std::getenv("VESK_NLP_MAX_LOAD_BYTES")).value_or(kDefaultMaxLoadBytes);
}

uint64_t max_decompressed_bytes_from_env() noexcept {
    return parse_limit_value(std::getenv("VESK_NLP_MAX_DECOMPRESSED_BYTES")).value_or(kDefaultMaxDecompressedBytes);
}

// ------------------------------------------------------------------- zstd
void zstd_compress_append(std::string_view input, int32_t level, Buffer& out) {
    // The Free guard releases the context on every exit, including each throw below.
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    if (!cctx) throw_os("zstd encode: " + std::string(ZSTD_getErrorString(ZSTD_error_memory_allocation)));
    struct Free {
        ZSTD_CCtx* c;
        ~Free() { ZSTD_freeCCtx(c); }
    } guard{cctx};
    size_t r = ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    if (ZSTD_isError(r)) throw_os("zstd encode: " + std::string(ZSTD_getErrorName(r)));
    const size_t bound = ZSTD_compressBound(input.size());
    if (ZSTD_isError(bound)) throw_os("zstd encode: " + std::string(ZSTD_getErrorName(bound)));
    const size_t at = out.size();
    // Reserving the bound after the existing bytes lets ZSTD_compress2 write in place after the
    // header; set_size then keeps only the r bytes it produced.
    out.reserve(at + bound);
    r = ZSTD_compress2(cctx, out.data() + at, bound, input.data(), input.size());
    if (ZSTD_isError(r)) throw_os("zstd encode: " + std::string(ZSTD_getErrorName(r)));
    out.set_size(at + r);
}

Buffer zstd_decompress_capped(std::string_view payload, std::string_view label, uint64_t limit) {
    // Decode failures are value errors, since bad input causes them; encode failures above are OS
    // errors.
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    if (!dctx) fail_value("zstd decode init: " + std::string(ZSTD_getErrorString(ZSTD_error_memory_allocation)));
    struct Free {
        ZSTD_DCtx* d;
        ~Free() { ZSTD_freeDCtx(d); }
    } guard{dctx};

    // At most limit + 1 bytes ever come out: one byte past the limit proves
    // the payload is too large without producing any more of it.
    const size_t out_cap = limit >= SIZE_MAX ? SIZE_MAX : static_cast<size_t>(limit + 1);
    // First reservation: four times the input, never beyond the cap, so a
    // tiny hostile payload cannot make a large allocation by itself.
    const size_t four = payload.size() > SIZE_MAX / 4 ? SIZE_MAX : payload.size() * 4;
    Buffer out;
    // The max with 1 keeps a non-empty first buffer for an empty payload; a 1000-byte payload with
    // a 1 MiB limit starts at 4000 bytes.
    out.reserve(std::max<size_t>(1, std::min(four, out_cap)));

    ZSTD_inBuffer in{payload.data(), payload.size(), 0};
    size_t pending = 0;  // non-zero while a frame is incomplete
    size_t len = 0;
    // pending holds the last ZSTD_decompressStream result, which is zero once a frame is complete.
    while (in.pos < in.size || pending != 0) {
        // The buffer may be larger than asked for (mapped memory is rounded
        // up), so the room ends at the cap, not at the capacity.
        if (len == std::min(out.capacity(), out_cap)) {
            // Output has reached limit + 1 bytes; the check after the loop reports it.
            if (len == out_cap) break;
            // Doubles the capacity, jumping straight to the cap once doubling would pass it:
            // capacity 4000 and cap 10001 give 8000, then 10001.
            const size_t grown = out.capacity() > out_cap / 2 ? out_cap : out.capacity() * 2;
            out.reserve(grown);
        }
        ZSTD_outBuffer o{out.data() + len, std::min(out.capacity(), out_cap) - len, 0};
        const size_t r = ZSTD_decompressStream(dctx, &o, &in);
        if (ZSTD_isError(r)) fail_value("zstd decode: " + std::string(ZSTD_getErrorName(r)));
        len += o.pos;
        pending = r;
        // All input consumed and room left over: zstd has flushed everything
        // it can; a non-zero hint now means the stream stopped inside a frame.
        if (in.pos == in.size && o.pos < o.size) break;
    }
    out.set_size(len);
    // Checked before the incomplete-frame test, so a stream stopped at the cap is reported as too
    // large even if its frame was unfinished.
    if (len > limit) fail_value(path_message(label, files::decompressed_limit_text(limit)));
    // Input ran out inside a frame.
    if (pending != 0) fail_value("zstd decode: " + std::string(ZSTD_getErrorString(ZSTD_error_srcSize_wrong)));
    return out;
}

// ------------------------------------------------------------------ files
void save_container(const std::string& path, std::string_view encoded_state, int32_t level, ContainerVersion version) {
    // The version goes in as two bytes, low byte first: version 2 is written as 2, 0.
    const auto number = static_cast<uint16_t>(version);
    Buffer image;
    image.reserve(6);
    std::memcpy(image.data(), "VNC1", 4);
    image.data()[4] = static_cast<char>(number & 0xFF);
    image.data()[5] = static_cast<char>(number >> 8);
    image.set_size(6);
    zstd_compress_append(encoded_state, level, image);
    write_file_atomic(path, image.view());
}

ContainerFile read_container(const std::string& path, uint64_t max_load_bytes) {
    // Builds the over-limit message for a byte count, used for both the stat size and the size
    // actually read.
    auto size_message = [&](uint64_t size) { return path_message(path, files::load_limit_text(size, max_load_bytes)); };
    // A NUL would cut the path short at c_str(), so such a path is refused before stat.
    if (path.find('\0') != std::string::npos) fail_value("could not stat " + path + ": " + std::string(kNulPathText));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) fail_value("could not stat " + path + ": " + os_error_text(errno));
    if (static_cast<uint64_t>(st.st_size) > max_load_bytes) fail_value(size_message(static_cast<uint64_t>(st.st_size)));

    // The size in the metadata can be wrong (FIFOs, devices, a file that grows
    // meanwhile): the read stops after limit + 1 bytes whatever it says.
    files::CappedRead read;
    try {
        read = files::read_file_capped(path, max_load_bytes);
    } catch (const Error& e) {
        fail_value(e.text());
    }
    if (read.size > max_load_bytes) fail_value(size_message(read.size));
    ContainerFile file;
    file.image = std::move(read.bytes);
    Buffer& buf = file.image;
    const size_t len = buf.size();
    // The six-byte header must be present; a file of exactly six bytes passes with an empty
    // payload.
    if (len <= 5)
        fail_value(path_message(path, "file too short to contain VNC header (" + std::to_string(len) + " bytes)"));
    if (std::memcmp(buf.data(), "VNC1", 4) != 0)
        fail_value(path_message(path,
                                "missing VNC magic header \xE2\x80\x94 file was not written by vesk-nlp-core "
                                "\xE2\x89\xA5 0.1.0a1"));
    // Any number passes here; the loaders' switches refuse the ones they do not support.
    file.version =
        static_cast<ContainerVersion>(static_cast<uint8_t>(buf.data()[4]) | (static_cast<uint8_t>(buf.data()[5]) << 8));
    return file;
}

namespace {

// The number of a version, for messages.
std::string number_of(ContainerVersion v) { return std::to_string(static_cast<uint16_t>(v)); }

// The payload as stored (Raw) or decompressed (Zstd and Lexicon).
Payload take_payload(ContainerFile&& file, bool compressed, const std::string& path, const Limits& limits) {
    Payload p;
    p.version = file.version;
    if (compressed) {
        // The path doubles as the label in the over-limit message.
        p.owner = zstd_decompress_capped(file.payload(), path, limits.max_decompressed_bytes);
        p.bytes = p.owner.view();
    } else {
        // bytes is taken from the image before the image moves into owner.
        p.bytes = file.payload();
        p.owner = std::move(file.image);  // moving keeps the bytes where they are
    }
    return p;
}

}  // namespace

Payload load_container(const std::string& path, const Limits& limits) {
    ContainerFile file = read_container(path, limits.max_load_bytes);
    switch (file.version) {
        case ContainerVersion::Raw:
        case ContainerVersion::Zstd:
            // The flag is evaluated before take_payload runs; std::move only casts, and file is
            // moved from inside take_payload.
            return take_payload(std::move(file), file.version == ContainerVersion::Zstd, path, limits);
        case ContainerVersion::Lexicon:
            fail_value(path_message(path, "VNC v" + number_of(file.version) +
                                              " is a Lexicon-specific format and cannot be loaded via the generic "
                                              "path \xE2\x80\x94 load it via Lexicon.load() instead"));
        default:
            fail_value(path_message(path, "unsupported VNC format version " + number_of(file.version) +
                                              " (this build supports 1, 2, and Lexicon-only 3)"));
    }
}

Payload load_lexicon_container(const std::string& path, const Limits& limits) {
    ContainerFile file = read_container(path, limits.max_load_bytes);
    switch (file.version) {
        case ContainerVersion::Raw:
        case ContainerVersion::Zstd:
        case ContainerVersion::Lexicon:
            // Every known version except Raw is decompressed, so Lexicon payloads are zstd streams
            // like Zstd ones.
            return take_payload(std::move(file), file.version != ContainerVersion::Raw, path, limits);
        default:
            fail_value(
                path_message(path, "unsupported VNC format version " + number_of(file.version) + " for Lexicon"));
    }
}

}  // namespace vesk::core::persist
