#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/punkt/detail/gzip.hpp"

namespace vesk::core::punkt::gzip {

namespace {

constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kFlagReserved = 0xE0;

constexpr std::string_view kBadHeader = "invalid gzip header";

uint32_t crc32_of(const void* data, size_t n) noexcept {
    return static_cast<uint32_t>(::crc32_z(0, static_cast<const Bytef*>(data), n));
}

uint32_t load_le32(const unsigned char* p) noexcept {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void store_le32(char* p, uint32_t v) noexcept {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// zlib counts in 32-bit units; larger buffers go through in pieces.
uInt piece(size_t n) noexcept { return static_cast<uInt>(std::min<size_t>(n, UINT_MAX)); }

// Skips a zero-terminated header field at `pos`.
size_t skip_field(std::string_view d, size_t pos) {
    const size_t window = std::min(d.size() - pos, kMaxHeaderField + 1);
    const void* nul = std::memchr(d.data() + pos, 0, window);
    if (!nul) throw_os(std::string(window > kMaxHeaderField ? "gzip header field too long" : kBadHeader));
    return static_cast<size_t>(static_cast<const char*>(nul) - d.data()) + 1;
}

// The offset of the deflate stream after a header in any valid form.
size_t parse_header(std::string_view d) {
    const auto* u = reinterpret_cast<const unsigned char*>(d.data());
    if (d.size() < 10 || u[0] != 0x1f || u[1] != 0x8b || u[2] != 8 || (u[3] & kFlagReserved))
        throw_os(std::string(kBadHeader));
    const unsigned char flags = u[3];
    size_t pos = 10;
    if (flags & kFlagExtra) {
        if (d.size() - pos < 2) throw_os(std::string(kBadHeader));
        const size_t len = size_t{u[pos]} | size_t{u[pos + 1]} << 8;
        pos += 2;
        if (d.size() - pos < len) throw_os(std::string(kBadHeader));
        pos += len;
    }
    if (flags & kFlagName) pos = skip_field(d, pos);
    if (flags & kFlagComment) pos = skip_field(d, pos);
    if (flags & kFlagHeaderCrc) {
        if (d.size() - pos < 2) throw_os(std::string(kBadHeader));
        const uint32_t want = uint32_t{u[pos]} | uint32_t{u[pos + 1]} << 8;
        if ((crc32_of(d.data(), pos) & 0xFFFF) != want) throw_os(std::string(kBadHeader));
        pos += 2;
    }
    return pos;
}

// The output buffer's first size. When `data` is one whole member, its last
// four bytes state the inflated length (modulo 2^32), and sizing the buffer
// to it (plus one byte, so that inflate can report the end of the stream
// without asking for more room) spares the copies of growing it step by step.
// The stated length is only a hint: it is used when it is plausible (at most
// 64 times the input; model text inflates about tenfold) and larger than the
// usual first size, and the buffer still grows when the output needs more.
size_t first_capacity(std::string_view data) noexcept {
    const size_t usual = std::max<size_t>(data.size() * 4, size_t{64} << 10);
    if (data.size() < 18) return usual;
    const size_t stated = load_le32(reinterpret_cast<const unsigned char*>(data.data() + data.size() - 4));
    if (stated / 64 > data.size()) return usual;
    return std::max(usual, stated + 1);
}

struct Deflater {
    z_stream zs{};
    Deflater() {
        if (::deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw_memory();
    }
    ~Deflater() { ::deflateEnd(&zs); }
};

struct Inflater {
    z_stream zs{};
    Inflater() {
        if (::inflateInit2(&zs, -15) != Z_OK) throw_memory();
    }
    ~Inflater() { ::inflateEnd(&zs); }
};

}  // namespace

files::Buffer compress(std::string_view data) {
    Deflater d;
    files::Buffer out;
    out.reserve(sizeof kHeader + ::deflateBound(&d.zs, data.size()) + 8);
    std::memcpy(out.data(), kHeader, sizeof kHeader);
    size_t len = sizeof kHeader;
    size_t in_pos = 0;
    for (;;) {
        if (len == out.capacity()) out.reserve(out.capacity() * 2);
        d.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_pos));
        d.zs.avail_in = piece(data.size() - in_pos);
        d.zs.next_out = reinterpret_cast<Bytef*>(out.data() + len);
        d.zs.avail_out = piece(out.capacity() - len);
        const uInt given_in = d.zs.avail_in, given_out = d.zs.avail_out;
        const bool last = in_pos + given_in == data.size();
        const int r = ::deflate(&d.zs, last ? Z_FINISH : Z_NO_FLUSH);
        in_pos += given_in - d.zs.avail_in;
        len += given_out - d.zs.avail_out;
        if (r == Z_STREAM_END) break;
        VESK_CHECK(r == Z_OK || r == Z_BUF_ERROR, "deflate failed");
    }
    out.reserve(len + 8);
    store_le32(out.data() + len, crc32_of(data.data(), data.size()));
    store_le32(out.data() + len + 4, static_cast<uint32_t>(data.size()));
    out.set_size(len + 8);
    return out;
}

files::Buffer decompress(std::string_view data, uint64_t limit, std::string_view label) {
    size_t pos = parse_header(data);
    const size_t cap = limit >= SIZE_MAX - 1 ? SIZE_MAX : static_cast<size_t>(limit) + 1;
    auto too_large = [&] { throw_os(std::string(label) + ": " + files::decompressed_limit_text(limit)); };
    Inflater f;
    files::Buffer out;
    out.reserve(std::max<size_t>(1, std::min(cap, first_capacity(data))));
    size_t len = 0;
    for (;;) {
        if (len == std::min(out.capacity(), cap)) {
            if (len == cap) too_large();
            out.reserve(out.capacity() > cap / 2 ? cap : out.capacity() * 2);
        }
        f.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
        f.zs.avail_in = piece(data.size() - pos);
        f.zs.next_out = reinterpret_cast<Bytef*>(out.data() + len);
        f.zs.avail_out = piece(std::min(out.capacity(), cap) - len);
        const uInt given_in = f.zs.avail_in, given_out = f.zs.avail_out;
        const int r = ::inflate(&f.zs, Z_NO_FLUSH);
        pos += given_in - f.zs.avail_in;
        len += given_out - f.zs.avail_out;
        if (r == Z_STREAM_END) break;
        if (r == Z_MEM_ERROR) throw_memory();
        if (r == Z_DATA_ERROR || r == Z_NEED_DICT) throw_os("corrupt deflate stream");
        if (r == Z_BUF_ERROR && pos == data.size() && f.zs.avail_out != 0) throw_os("incomplete deflate stream");
    }
    if (len > limit) too_large();
    out.set_size(len);
    if (data.size() - pos < 8) throw_os("incomplete deflate stream");
    const auto* trailer = reinterpret_cast<const unsigned char*>(data.data() + pos);
    if (load_le32(trailer) != crc32_of(out.data(), len) || load_le32(trailer + 4) != static_cast<uint32_t>(len))
        throw_os("corrupt gzip stream does not have a matching checksum");
    return out;
}

}  // namespace vesk::core::punkt::gzip
