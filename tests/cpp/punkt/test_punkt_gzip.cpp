// The gzip member of model files: our fixed header and trailer around zlib's
// raw deflate, and a reader that takes any valid header and refuses the rest.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/errors.hpp"
#include "core/punkt/detail/gzip.hpp"

namespace {

namespace gzip = vesk::core::punkt::gzip;
using vesk::core::Error;
using vesk::core::ErrorKind;

// The largest uint64_t is the default limit, so only a test that passes a smaller limit can reach
// the size check.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

std::string compress(std::string_view data) { return std::string(gzip::compress(data).view()); }

// The file is always named "model.npkt.gz". The limit errors below begin with that name, so the
// expected texts carry it.
std::string decompress(std::string_view member, uint64_t limit = kNoLimit) {
    return std::string(gzip::decompress(member, limit, "model.npkt.gz").view());
}

// The failure text of decompressing `member`, or "ok".
std::string failure(std::string_view member, uint64_t limit = kNoLimit) {
    // Every refusal must be an Error of kind OS. Any other exception escapes the catch and fails
    // the test, and a non-OS Error is recorded as a failure while its text is still returned.
    try {
        decompress(member, limit);
        return "ok";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::OS);
        return e.text();
    }
}

std::string sample_text() {
    std::string s;
    // This builds 2000 entries, each with its own number, for roughly 40 KB of text. The text
    // repeats enough to compress but is not constant; entry 7, for example, reads
    // {"type7":[1,2,3]},.
    for (int i = 0; i < 2000; ++i) s += "{\"type" + std::to_string(i) + "\":[1,2,3]},";
    return s;
}

// The member's header rebuilt with `flags` and the given optional fields.
std::string with_header(const std::string& member, unsigned char flags, const std::string& fields) {
    // Bytes 0 to 9 are the fixed header and byte 3 is its flag byte. The optional fields go
    // between the header and the deflate data, which starts at offset 10 in our own members
    // because they set no flags.
    std::string header = member.substr(0, 10);
    header[3] = static_cast<char>(flags);
    return header + fields + member.substr(10);
}

uint16_t header_crc(const std::string& bytes) {
    // The header check value is the low 16 bits of a CRC-32 over the header bytes that come before
    // it.
    return static_cast<uint16_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()) & 0xFFFF);
}

TEST(PunktGzip, FixedHeaderTrailerAndRoundTrip) {
    for (const std::string& text : {std::string(), std::string("{}"), sample_text()}) {
        const std::string member = compress(text);
        // Ten header bytes plus the eight-byte trailer set the smallest size a member can have,
        // even for empty text.
        ASSERT_GE(member.size(), 18u);
        // The empty, short and long texts all get the same ten header bytes, with a flag byte of
        // zero, so no optional fields follow the header.
        EXPECT_EQ(member.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
        // The trailer is the last eight bytes: the CRC-32 of the uncompressed text, then its
        // length, each stored as four bytes little-endian.
        const auto* t = reinterpret_cast<const unsigned char*>(member.data() + member.size() - 8);
        const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
        // The top byte is widened to uint32_t first because t[3] is promoted to int, and a byte of
        // 0x80 or more shifted left by 24 would not fit in an int.
        EXPECT_EQ(t[0] | t[1] << 8 | t[2] << 16 | uint32_t{t[3]} << 24, crc);
        EXPECT_EQ(t[4] | t[5] << 8 | t[6] << 16 | uint32_t{t[7]} << 24, text.size());
        EXPECT_EQ(decompress(member), text);
        // Whatever follows the first member is not read.
        EXPECT_EQ(decompress(member + member + "garbage"), text);
    }
}

TEST(PunktGzip, OptionalHeaderFields) {
    const std::string text = sample_text();
    const std::string member = compress(text);
    // Flag 0x04 adds extra data: a two-byte little-endian length, here 4, followed by that many
    // bytes.
    const std::string extra = std::string("\x04\x00", 2) + "abcd";
    EXPECT_EQ(decompress(with_header(member, 0x04, extra)), text);
    // Flag 0x08 adds a zero-terminated name. The 0x18 case below adds the name "n" followed by a
    // zero-terminated comment, read in that order.
    EXPECT_EQ(decompress(with_header(member, 0x08, std::string("model.json\0", 11))), text);
    EXPECT_EQ(decompress(with_header(member, 0x18, std::string("n\0comment\0", 10))), text);
    std::string head = member.substr(0, 10);
    // The header CRC covers the header as stored, including its flag byte, so the flag is set
    // before the CRC is taken.
    head[3] = 0x02;
    const uint16_t crc = header_crc(head);
    const std::string hcrc{static_cast<char>(crc & 0xFF), static_cast<char>(crc >> 8)};
    EXPECT_EQ(decompress(with_header(member, 0x02, hcrc)), text);
    // A single flipped bit in the stored header CRC is refused with the same text as any other
    // header fault.
    const std::string bad_hcrc{static_cast<char>((crc & 0xFF) ^ 1), static_cast<char>(crc >> 8)};
    EXPECT_EQ(failure(with_header(member, 0x02, bad_hcrc)), "invalid gzip header");
}

TEST(PunktGzip, RefusedInputs) {
    const std::string text = sample_text();
    const std::string member = compress(text);
    std::string bad_crc = member;
    // Offset size-8 is the first byte of the stored CRC, and size-4 is the first byte of the
    // stored length. Both faults give the same checksum text.
    bad_crc[bad_crc.size() - 8] ^= 1;
    std::string bad_size = member;
    bad_size[bad_size.size() - 4] ^= 1;
    std::string bad_method = member;
    // Byte 2 is the compression method, and any value other than 8 is a header fault.
    bad_method[2] = 7;
    std::string bad_stream = member;
    bad_stream[10] = static_cast<char>(0xFF);  // block type 3 does not exist
    // A name one byte over the header field cap, plus its terminator.
    const std::string long_name = std::string(gzip::kMaxHeaderField + 1, 'n') + '\0';

    // The texts tell faults apart by where the input ends. A header alone, or a header followed by
    // one zero byte, ends inside the deflate data. A short name without its terminator, the
    // reserved flag 0x20, and extra data that claims 9 bytes but holds 3 all fail in the header
    // itself.
    const std::pair<std::string, std::string> cases[] = {
        {"", "invalid gzip header"},
        {"{\"abbrev_types\":{}}", "invalid gzip header"},
        {member.substr(0, 9), "invalid gzip header"},
        {bad_method, "invalid gzip header"},
        {with_header(member, 0x20, ""), "invalid gzip header"},
        {with_header(member.substr(0, 10), 0x04, std::string("\x09\x00", 2) + "abc"), "invalid gzip header"},
        {member.substr(0, 10) + std::string(1, '\x00'), "incomplete deflate stream"},
        {with_header(member, 0x08, long_name), "gzip header field too long"},
        {member.substr(0, 10).replace(3, 1, "\x08") + "no terminator", "invalid gzip header"},
        {member.substr(0, 10), "incomplete deflate stream"},
        {member.substr(0, member.size() / 2), "incomplete deflate stream"},
        {member.substr(0, member.size() - 3), "incomplete deflate stream"},
        {bad_stream, "corrupt deflate stream"},
        {bad_crc, "corrupt gzip stream does not have a matching checksum"},
        {bad_size, "corrupt gzip stream does not have a matching checksum"},
    };
    // The inputs hold binary bytes, so only their size is streamed to identify a failing case.
    for (const auto& [input, text_expected] : cases) EXPECT_EQ(failure(input), text_expected) << input.size();
}

// About `bytes` of model-like JSON that deflates more than tenfold, so that its
// stated length, not the compressed size, sizes the output buffer.
std::string model_like_text(size_t bytes) {
    // There are fifteen words, matching the % 15 below, so every drawn index is in range.
    static const char* const words[] = {"the",   "of",   "sentence", "abbreviation", "ortho",
                                        "count", "with", "period",   "starter",      "##number##",
                                        "mr",    "etc",  "context",  "and",          "was"};
    std::string s = "{\"token_stats\":{";
    uint64_t x = 12345;
    while (s.size() < bytes) {
        // A 64-bit linear congruential step from a fixed seed. Unsigned arithmetic wraps mod 2^64,
        // so the text is the same on every run.
        x = x * 6364136223846793005u + 1442695040888963407u;
        s += "\"" + std::string(words[(x >> 33) % 15]) + std::to_string((x >> 40) % 300) +
             "\":{\"count_with_period\":" + std::to_string((x >> 20) % 3) +
             ",\"count_without_period\":" + std::to_string((x >> 8) % 20) + ",\"collocation_counts\":{}},";
    }
    // The last entry's trailing comma becomes the brace that closes token_stats, and the appended
    // "}" closes the outer object.
    s.back() = '}';
    return s + "}";
}

TEST(PunktGzip, StatedLengthOnlyHintsTheOutputSize) {
    const std::string text = model_like_text(size_t{1} << 20);
    const std::string member = compress(text);
    ASSERT_GT(text.size(), member.size() * 4) << "the stated length is larger than the usual first size";
    ASSERT_LT(text.size() / 64, member.size()) << "and plausible";
    EXPECT_EQ(decompress(member), text);
    // A limit equal to the exact output size is accepted and one byte less is refused, so the
    // limit is inclusive.
    EXPECT_EQ(decompress(member, text.size()), text);
    EXPECT_EQ(failure(member, text.size() - 1),
              "model.npkt.gz: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of " +
                  std::to_string(text.size() - 1) + " bytes");
    // When bytes follow the member, its last four bytes are not its length:
    // too small, implausibly large or just larger, the output is the same.
    EXPECT_EQ(decompress(member + compress("{}")), text);
    // These are four bytes after the member that, read as a length, would give the largest
    // positive 32-bit value, about 2 GiB.
    EXPECT_EQ(decompress(member + std::string("\xff\xff\xff\x7f", 4)), text);
    EXPECT_EQ(decompress(member + member), text);
    std::string longer = member + "tail";
    // A length half again the real one, written little-endian over the "tail" bytes so that it
    // sits last in the input.
    const auto stated = static_cast<uint32_t>(text.size() + text.size() / 2);
    for (int k = 0; k < 4; ++k) longer[longer.size() - 4 + k] = static_cast<char>((stated >> (8 * k)) & 0xFF);
    EXPECT_EQ(decompress(longer), text);
    // A stated length one below or above the real one is still refused.
    for (const uint32_t wrong : {static_cast<uint32_t>(text.size() - 1), static_cast<uint32_t>(text.size() + 1)}) {
        std::string bad = member;
        for (int k = 0; k < 4; ++k) bad[bad.size() - 4 + k] = static_cast<char>((wrong >> (8 * k)) & 0xFF);
        // The member's own length field is still checked against the output, so being off by one
        // either way gives the checksum error.
        EXPECT_EQ(failure(bad), "corrupt gzip stream does not have a matching checksum") << wrong;
    }
}

TEST(PunktGzip, DecompressedSizeLimit) {
    // A small member that inflates to 64 MiB of zeros: the limit stops it
    // without holding the whole output.
    const std::string bomb = compress(std::string(size_t{64} << 20, '\0'));
    // Under 1 MiB compressed for 64 MiB of output is a ratio above 64 to 1.
    EXPECT_LT(bomb.size(), size_t{1} << 20);
    EXPECT_EQ(failure(bomb, 1000),
              "model.npkt.gz: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of 1000 bytes");
    const std::string text = sample_text();
    // The same inclusive bound on an ordinary text: its exact size passes and one byte less fails.
    EXPECT_EQ(decompress(compress(text), text.size()), text);
    EXPECT_EQ(failure(compress(text), text.size() - 1),
              "model.npkt.gz: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of " +
                  std::to_string(text.size() - 1) + " bytes");
}

}  // namespace
