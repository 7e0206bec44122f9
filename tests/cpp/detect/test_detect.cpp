#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/detect.hpp"

namespace d = vesk::core::detect;

namespace {

// The extension of the row that accepts `data`, or "" for none. The data is
// copied into a buffer of exactly its size, so that the sanitizer build
// reports any read past its end.
std::string ext_of(std::string_view data) {
    std::unique_ptr<char[]> exact(new char[data.size()]);
    std::copy(data.begin(), data.end(), exact.get());
    auto row = d::detect(std::string_view(exact.get(), data.size()));
    if (!row) return "";
    EXPECT_LT(*row, d::kFileTypeCount);
    return std::string(d::file_types()[*row].extension);
}

void put_u16(std::string& s, size_t off, uint16_t v) {
    s[off] = static_cast<char>(v), s[off + 1] = static_cast<char>(v >> 8);
}
void put_u32(std::string& s, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[off + i] = static_cast<char>(v >> (8 * i));
}

// A compound file: header, one FAT sector, then the directory whose root
// entry carries `clsid` (16 bytes as stored).
std::string compound_file(std::string_view clsid, uint16_t shift = 9) {
    const size_t sector = size_t{1} << shift;
    std::string f(3 * sector, '\0');
    f.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    put_u16(f, 0x1A, shift == 9 ? 3 : 4);
    put_u16(f, 0x1C, 0xFFFE);
    put_u16(f, 0x1E, shift);
    put_u32(f, 0x2C, 1);  // one FAT sector
    put_u32(f, 0x30, 1);  // the directory is sector 1
    const size_t root = 2 * sector;
    f.replace(root + 0x50, 16, clsid);
    return f;
}

// Word's class identifier as stored: the first three fields little-endian.
const std::string kWordClsid("\x06\x09\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);

std::string zip_entry(std::string_view name, std::string_view data) {
    std::string h(30, '\0');
    h.replace(0, 4, "PK\x03\x04");
    put_u32(h, 18, static_cast<uint32_t>(data.size()));
    put_u32(h, 22, static_cast<uint32_t>(data.size()));
    put_u16(h, 26, static_cast<uint16_t>(name.size()));
    return h + std::string(name) + std::string(data);
}

std::string pe_dll() {
    std::string f(0x40 + 24, '\0');
    f.replace(0, 2, "MZ");
    put_u32(f, 0x3C, 0x40);
    f.replace(0x40, 4, std::string("PE\0\0", 4));
    put_u16(f, 0x40 + 22, 0x2022);
    return f;
}

// One expectation for every prefix length: `ext` from length `from` on, up
// to the next step.
struct Step {
    size_t from;
    std::string ext;
};

void expect_prefixes(const std::string& sample, const std::vector<Step>& steps) {
    for (size_t n = 0; n <= sample.size(); ++n) {
        std::string want;
        for (const Step& s : steps)
            if (n >= s.from) want = s.ext;
        ASSERT_EQ(ext_of(std::string_view(sample).substr(0, n)), want) << "prefix of " << n << " bytes";
    }
}

}  // namespace

// Each container answers by its own signature until the bytes that tell its
// kinds apart are all there; no prefix reads past its end.
TEST(Detect, PrefixesOfContainers) {
    expect_prefixes(compound_file(kWordClsid), {{8, "msi"}, {2 * 512 + 128, "doc"}});
    expect_prefixes(compound_file(kWordClsid, 12), {{8, "msi"}, {2 * 4096 + 128, "doc"}});
    expect_prefixes(pe_dll(), {{2, "exe"}, {0x40 + 24, "dll"}});

    const std::string ooxml = zip_entry("[Content_Types].xml", "<Types/>") + zip_entry("_rels/.rels", "<R/>") +
                              zip_entry("word/document.xml", "<d/>");
    const size_t third = ooxml.size() - (30 + 17 + 4);
    // The third header must be complete for the scan to find it, its name
    // long enough to show "word/".
    expect_prefixes(ooxml, {{4, "zip"}, {third + 30 + 5, "docx"}});

    const std::string ebml = std::string("\x1A\x45\xDF\xA3\x8B\x42\x82\x88", 8) + "matroska";
    expect_prefixes(ebml, {{ebml.size(), "mkv"}});

    std::string ogg = std::string("OggS\x00\x02", 6) + std::string(20, '\0') + std::string("\x01\x13", 2) + "OpusHead" +
                      std::string(11, '\0');
    expect_prefixes(ogg, {{4, "ogg"}, {28 + 8, "opus"}});
}

// Damaged files: random bytes overwritten in samples of every structured
// kind, and random cuts. Whatever the bytes say (sizes, offsets, sector
// numbers), the answer is a row or nothing, and reads stay inside the data.
TEST(Detect, DamagedContainersStayInBounds) {
    const std::vector<std::string> samples = {
        compound_file(kWordClsid),
        compound_file(kWordClsid, 12),
        pe_dll(),
        zip_entry("[Content_Types].xml", "<Types/>") + zip_entry("_rels/.rels", std::string(40, 'r')) +
            zip_entry("docProps/core.xml", std::string(30, 'c')) + zip_entry("ppt/p.xml", "<p/>"),
        std::string("\x1A\x45\xDF\xA3\x93\x42\x86\x81\x01\x42\x82\x88", 12) + "matroska" + std::string(8, '\0'),
        std::string("OggS\x00\x02", 6) + std::string(20, '\0') + std::string("\x02\x13\x05", 3) + "OpusHead",
        std::string("\0\0\0\x18"
                    "ftypmif1\0\0\0\0mif1avif",
                    24),
    };
    std::mt19937 rng(17);
    for (const std::string& base : samples) {
        for (int round = 0; round < 3000; ++round) {
            std::string s = base;
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; ++i) {
                // Bytes near the start hold the sizes and offsets: hit them most.
                const size_t pos = rng() % 2 ? rng() % std::min<size_t>(s.size(), 64) : rng() % s.size();
                s[pos] = static_cast<char>(rng() % 2 ? rng() : (rng() % 2 ? 0xFF : 0x00));
            }
            if (rng() % 3 == 0) s.resize(rng() % (s.size() + 1));
            ext_of(s);
            auto clsid = d::compound_file_root_clsid(s);
            if (clsid) {
                ASSERT_EQ(clsid->size(), 36u);
            }
        }
    }
}

TEST(Detect, CompoundFileClassIdentifierText) {
    EXPECT_EQ(d::compound_file_root_clsid(compound_file(kWordClsid)), "00020906-0000-0000-c000-000000000046");
    const std::string mixed("\x10\x8D\x81\x64\x9B\x4F\xCF\x11\x86\xEA\x00\xAA\x00\xB9\x29\xE8", 16);
    EXPECT_EQ(d::compound_file_root_clsid(compound_file(mixed, 12)), "64818d10-4f9b-11cf-86ea-00aa00b929e8");
    EXPECT_EQ(d::compound_file_root_clsid(compound_file(kWordClsid).substr(0, 1151)), std::nullopt);
    EXPECT_EQ(d::compound_file_root_clsid("not a compound file"), std::nullopt);
}

// The rules are tried in order and compare exactly: the office, pdf and html
// rules come before the prefix rules, which come before the archive test.
TEST(Detect, GroupRulesInOrder) {
    struct Case {
        std::string_view mime, ext, group;
    } cases[] = {
        {"application/pdf", "docx", "pdf"},
        {"application/x-anything", "docx", "office-docx"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "pdf", "office-docx"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "", "office-xlsx"},
        {"", "pptx", "office-pptx"},
        {"application/msword", "xls", "office-doc"},
        {"", "xls", "office-xls"},
        {"", "ppt", "office-ppt"},
        {"text/html", "zip", "html"},
        {"image/x-anything", "zip", "image"},
        {"audio/x", "", "audio"},
        {"video/x", "", "video"},
        {"application/zstd", "zst", "archive"},
        {"application/x-tar", "", "archive"},
        {"application/x-lz4", "lz4", "binary"},
        {"text/xml", "xml", "binary"},
        {"Application/PDF", "PDF", "binary"},
        {"IMAGE/png", "png", "binary"},
        {"", "", "binary"},
    };
    for (const auto& c : cases) EXPECT_EQ(d::content_group(c.mime, c.ext), c.group) << c.mime << " " << c.ext;
    EXPECT_TRUE(d::is_archive_type("application/vnd.rar", "x"));
    EXPECT_TRUE(d::is_archive_type("x", "7z"));
    EXPECT_FALSE(d::is_archive_type("application/x-lzip", "lz"));
    EXPECT_FALSE(d::is_archive_type("application/ZIP", "ZIP"));
}
