#include "core/detect/detect.hpp"
#include "core/text/case.hpp"
#include "core/text/find.hpp"
#include "core/text/words.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::core::detect {

namespace {

using Bytes = std::string_view;

// ---- Reading the data: every access is bounds-checked -------------------------

// The literal stands at `off`. The array size gives the length, so literals
// may hold NUL bytes.
template <size_t N>
bool at(Bytes d, uint64_t off, const char (&lit)[N]) noexcept {
    constexpr size_t n = N - 1;
    return off <= d.size() && d.size() - off >= n && std::memcmp(d.data() + off, lit, n) == 0;
}

// A literal as a template argument, NUL bytes included, so that a row's test
// can be named by its signature alone.
template <size_t N>
struct Lit {
    char s[N];
    constexpr Lit(const char (&v)[N]) {
        for (size_t i = 0; i < N; ++i) s[i] = v[i];
    }
    constexpr Bytes view() const { return Bytes(s, N - 1); }
};

// The literal at offset `Off`.
template <Lit L, uint64_t Off = 0>
bool magic(Bytes d) noexcept {
    return at(d, Off, L.s);
}

// One of the literals at the start.
template <Lit... Ls>
bool magic_any(Bytes d) noexcept {
    return (at(d, 0, Ls.s) || ...);
}

bool has(Bytes d, uint64_t off, uint64_t n) noexcept { return off <= d.size() && d.size() - off >= n; }

uint8_t byte(Bytes d, size_t i) noexcept { return static_cast<uint8_t>(d[i]); }

std::optional<uint16_t> u16le(Bytes d, uint64_t off) noexcept {
    if (!has(d, off, 2)) return std::nullopt;
    return static_cast<uint16_t>(byte(d, off) | byte(d, off + 1) << 8);
}

std::optional<uint32_t> u32le(Bytes d, uint64_t off) noexcept {
    if (!has(d, off, 4)) return std::nullopt;
    return static_cast<uint32_t>(byte(d, off)) | static_cast<uint32_t>(byte(d, off + 1)) << 8 |
           static_cast<uint32_t>(byte(d, off + 2)) << 16 | static_cast<uint32_t>(byte(d, off + 3)) << 24;
}

std::optional<uint32_t> u32be(Bytes d, uint64_t off) noexcept {
    if (!has(d, off, 4)) return std::nullopt;
    return static_cast<uint32_t>(byte(d, off)) << 24 | static_cast<uint32_t>(byte(d, off + 1)) << 16 |
           static_cast<uint32_t>(byte(d, off + 2)) << 8 | static_cast<uint32_t>(byte(d, off + 3));
}

// Up to `n` bytes from `off`, fewer where the data ends.
Bytes slice(Bytes d, uint64_t off, uint64_t n) noexcept {
    if (off >= d.size()) return {};
    return d.substr(off, std::min<uint64_t>(n, d.size() - off));
}

bool digits(Bytes d, uint64_t off, size_t n) noexcept {
    if (!has(d, off, n)) return false;
    for (size_t i = 0; i < n; ++i)
        if (!is_ascii_digit(byte(d, off + i))) return false;
    return true;
}

// `pattern` (lower case) stands at `off`, ASCII letters compared without case.
bool at_nocase(Bytes d, size_t off, std::string_view pattern) noexcept {
    if (!has(d, off, pattern.size())) return false;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (ascii_lower(byte(d, off + i)) != static_cast<uint8_t>(pattern[i])) return false;
    return true;
}

// ---- Zip containers ---------------------------------------------------------------

constexpr char kZipLocal[] = "PK\x03\x04";

// Zip-based formats that name themselves in a first, stored entry "mimetype"
// (EPUB, OpenDocument, OpenRaster): the name at offset 30 and the content at
// offset 38 are where a local header without extra field puts them, and
// these formats require exactly that layout. The content is compared as a
// prefix, since the bytes after it belong to the next header; so an
// OpenDocument template, whose type extends its document's, reports as the
// document kind.
template <Lit Mime>
bool zip_mimetype(Bytes d) noexcept {
    return at(d, 0, kZipLocal) && at(d, 30, "mimetype") && at(d, 38, Mime.s);
}

// The name of the local-file entry whose header starts at `off` (its length
// at offset 26), cut where the data ends.
Bytes zip_entry_name(Bytes d, uint64_t off) noexcept {
    auto len = u16le(d, off + 26);
    return len ? slice(d, off + 30, *len) : Bytes{};
}

constexpr uint64_t kZipScanWindow = 6000;

// The next local-file header at or after `from` that lies inside the window
// of kZipScanWindow bytes, or nothing.
std::optional<uint64_t> next_zip_header(Bytes d, uint64_t from) noexcept {
    if (from >= d.size()) return std::nullopt;
    static const SubstringNeedle kHeader(Bytes(kZipLocal, 4));
    SubstringFinder finder(kHeader);
    size_t pos = finder.find(slice(d, from, kZipScanWindow));
    if (pos == SubstringFinder::npos) return std::nullopt;
    return from + pos;
}

enum class Ooxml : uint8_t { None, Docx, Xlsx, Pptx };

Ooxml ooxml_part(Bytes name) noexcept {
    if (name.starts_with("word/")) return Ooxml::Docx;
    if (name.starts_with("xl/")) return Ooxml::Xlsx;
    if (name.starts_with("ppt/")) return Ooxml::Pptx;
    return Ooxml::None;
}

// Which Office Open XML document a zip holds, judged by the names of its
// leading entries. Packages usually start with their package parts, so when
// the first name is one of those, the third and fourth entries are found by
// scanning for local-file headers from fixed offsets: the first scan starts
// 49 bytes plus the first entry's compressed size into the data (just past
// the data of a first entry named "[Content_Types].xml", inside the second
// header after a shorter name; scanning rather than jumping also covers sizes
// deferred to a data descriptor), the second 30 bytes past the second header,
// the third 56 bytes past the third.
Ooxml ooxml_kind(Bytes d) noexcept {
    if (!at(d, 0, kZipLocal)) return Ooxml::None;
    Bytes first = zip_entry_name(d, 0);
    if (Ooxml k = ooxml_part(first); k != Ooxml::None) return k;
    if (first != "[Content_Types].xml" && first != "_rels/.rels" && !first.starts_with("docProps")) return Ooxml::None;
    auto first_size = u32le(d, 18);
    if (!first_size) return Ooxml::None;
    auto second = next_zip_header(d, 49 + uint64_t{*first_size});
    if (!second) return Ooxml::None;
    auto third = next_zip_header(d, *second + 30);
    if (!third) return Ooxml::None;
    if (Ooxml k = ooxml_part(zip_entry_name(d, *third)); k != Ooxml::None) return k;
    auto fourth = next_zip_header(d, *third + 56);
    if (!fourth) return Ooxml::None;
    return ooxml_part(zip_entry_name(d, *fourth));
}

template <Ooxml Kind>
bool ooxml_is(Bytes d) noexcept {
    return ooxml_kind(d) == Kind;
}

// ---- Compound files (OLE2) ----------------------------------------------------------

constexpr char kCfbSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

void append_hex(std::string& out, uint64_t v, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) out.push_back(kHex[(v >> (4 * i)) & 0xF]);
}

// The root storage's class identifier decides between the binary Office
// formats; any other compound file (installer databases among them) counts as
// a plain compound file.
enum class Cfb : uint8_t { Other, Word, Excel, PowerPoint };

// The 16 bytes of the root storage's class identifier, as stored; nothing
// when the data is no compound file or its header or directory cannot be
// read.
std::optional<Bytes> root_clsid_bytes(Bytes d) noexcept {
    constexpr size_t kHeaderSize = 512, kEntrySize = 128, kClsidOffset = 0x50;
    if (d.size() < kHeaderSize || !at(d, 0, kCfbSignature)) return std::nullopt;
    // Sectors of 512 bytes (version 3) or 4096 bytes (version 4); sector n
    // starts after the header's sector, at (n + 1) << shift.
    const uint16_t shift = *u16le(d, 0x1E);
    if (shift != 9 && shift != 12) return std::nullopt;
    const uint32_t first_directory = *u32le(d, 0x30);
    if (first_directory > 0xFFFFFFFA) return std::nullopt;  // free, end-of-chain and the other markers
    // The root storage is the directory's first entry.
    const uint64_t root = (uint64_t{first_directory} + 1) << shift;
    if (!has(d, root, kEntrySize)) return std::nullopt;
    return d.substr(root + kClsidOffset, 16);
}

// The class identifiers as stored: Data1, Data2 and Data3 little-endian,
// Data4 as written.
constexpr Bytes kWordClsid("\x06\x09\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
constexpr Bytes kExcelClsid("\x10\x08\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
constexpr Bytes kExcel5Clsid("\x20\x08\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
constexpr Bytes kPowerPointClsid("\x10\x8D\x81\x64\x9B\x4F\xCF\x11\x86\xEA\x00\xAA\x00\xB9\x29\xE8", 16);

Cfb compound_file_kind(Bytes d) noexcept {
    const std::optional<Bytes> clsid = root_clsid_bytes(d);
    if (!clsid) return Cfb::Other;
    if (*clsid == kWordClsid) return Cfb::Word;
    if (*clsid == kExcelClsid || *clsid == kExcel5Clsid) return Cfb::Excel;
    if (*clsid == kPowerPointClsid) return Cfb::PowerPoint;
    return Cfb::Other;
}

template <Cfb Kind>
bool compound_file_is(Bytes d) noexcept {
    return at(d, 0, kCfbSignature) && compound_file_kind(d) == Kind;
}

// ---- Executables ------------------------------------------------------------------

// A DOS executable ("MZ") is a library when it carries a PE header (offset at
// 0x3C) whose characteristics (22 bytes into it) have the DLL bit. A header
// that is missing, out of range or cut short leaves a program: the MZ header
// alone is the signature of an executable.
bool pe_is_dll(Bytes d) noexcept {
    auto pe = u32le(d, 0x3C);
    if (!pe || !at(d, *pe, "PE\0\0")) return false;
    auto characteristics = u16le(d, uint64_t{*pe} + 22);
    return characteristics && (*characteristics & 0x2000) != 0;
}

bool exe(Bytes d) noexcept { return at(d, 0, "MZ") && !pe_is_dll(d); }
bool dll(Bytes d) noexcept { return at(d, 0, "MZ") && pe_is_dll(d); }

// Java class files and fat (multi-architecture) Mach-O binaries both start
// with CA FE BA BE. The next four bytes are the class file's minor and major
// version (major 45 or more since Java 1.0) and the fat binary's architecture
// count (a handful), so the big-endian word there tells them apart.
constexpr char kCafeBabe[] = "\xCA\xFE\xBA\xBE";
constexpr uint32_t kFirstClassVersion = 45;

bool java_class(Bytes d) noexcept {
    auto version = u32be(d, 4);
    return at(d, 0, kCafeBabe) && version && *version >= kFirstClassVersion;
}

bool mach_o(Bytes d) noexcept {
    // Thin files of either byte order and word size, and 64-bit fat files.
    if (magic_any<"\xFE\xED\xFA\xCE", "\xFE\xED\xFA\xCF", "\xCE\xFA\xED\xFE", "\xCF\xFA\xED\xFE", "\xCA\xFE\xBA\xBF">(
            d))
        return true;
    auto count = u32be(d, 4);
    return at(d, 0, kCafeBabe) && count && *count < kFirstClassVersion;
}

// Dalvik executables: "dex\n" or "dey\n", a three-digit version, NUL.
template <char Kind>
bool dalvik(Bytes d) noexcept {
    return has(d, 0, 8) && at(d, 0, "de") && d[2] == Kind && d[3] == '\n' && digits(d, 4, 3) && d[7] == '\0';
}

// COFF object files have no magic of their own; they start with the machine
// type: i386, x86-64, ARM Thumb-2 or ARM64.
constexpr auto coff_object = magic_any<"\x4C\x01", "\x64\x86", "\xC4\x01", "\x64\xAA">;

constexpr auto pem_certificate =
    magic_any<"-----BEGIN CERTIFICATE-----", "-----BEGIN TRUSTED CERTIFICATE-----", "-----BEGIN X509 CERTIFICATE-----">;

// ---- Images -----------------------------------------------------------------------

// Canon raw files are little-endian TIFF with "CR" and major version 2 right
// after the header's first-directory offset.
bool canon_cr2(Bytes d) noexcept { return at(d, 0, "II*\0") && at(d, 8, "CR\x02"); }

// "BM" alone would take every text that starts with those letters; the two
// reserved words after the file size are zero in every bitmap.
bool bmp(Bytes d) noexcept { return at(d, 0, "BM") && at(d, 6, "\0\0\0\0"); }

// ISO base media files ("ftyp" box first): the brands name the format. The
// major brand decides, except that a generic image-file brand (mif1, msf1)
// leaves it to the compatible brands whether the images are AV1 (avif) or
// HEVC (heif).
struct Brands {
    Bytes major;
    Bytes compatible;  // four bytes each
};

std::optional<Brands> ftyp(Bytes d) noexcept {
    if (!at(d, 4, "ftyp") || !has(d, 8, 4)) return std::nullopt;
    uint64_t box = *u32be(d, 0);
    return Brands{d.substr(8, 4), box > 16 ? slice(d, 16, box - 16) : Bytes{}};
}

bool brand_in(Bytes brand, std::initializer_list<Bytes> set) noexcept {
    return std::find(set.begin(), set.end(), brand) != set.end();
}

bool has_compatible(const Brands& b, std::initializer_list<Bytes> set) noexcept {
    for (size_t i = 0; i + 4 <= b.compatible.size(); i += 4)
        if (brand_in(b.compatible.substr(i, 4), set)) return true;
    return false;
}

bool avif(Bytes d) noexcept {
    auto b = ftyp(d);
    if (!b) return false;
    if (brand_in(b->major, {"avif", "avis"})) return true;
    return brand_in(b->major, {"mif1", "msf1"}) && has_compatible(*b, {"avif", "avis"});
}

bool heif(Bytes d) noexcept {
    auto b = ftyp(d);
    return b && brand_in(b->major, {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"}) &&
           !avif(d);
}

bool ftyp_major(Bytes d, std::initializer_list<Bytes> set) noexcept {
    auto b = ftyp(d);
    return b && brand_in(b->major, set);
}

bool mp4(Bytes d) noexcept {
    return ftyp_major(d, {"isom", "iso2", "iso3", "iso4", "iso5", "iso6", "iso7", "iso8", "iso9", "mp41", "mp42",
                          "mp71", "avc1", "dash", "mmp4", "MSNV", "F4V "});
}

// QuickTime movies carry the "qt  " brand, or (older files) no ftyp box and
// one of the classic top-level atoms first.
bool quicktime(Bytes d) noexcept {
    if (ftyp_major(d, {"qt  "})) return true;
    return has(d, 4, 4) && brand_in(d.substr(4, 4), {"moov", "mdat", "wide", "free", "skip", "pnot"});
}

// The bare codestream, or the container's signature box.
constexpr auto jxl = magic_any<"\xFF\x0A", "\0\0\0\x0CJXL \r\n\x87\n">;

// ---- Matroska -----------------------------------------------------------------------

// An EBML variable-length integer at `pos`: its length (1 to 8) is one plus
// the count of leading zero bits of the first byte. Element IDs keep the
// marker bit, sizes drop it.
std::optional<uint64_t> ebml_vint(Bytes d, uint64_t& pos, bool keep_marker) noexcept {
    if (pos >= d.size()) return std::nullopt;
    uint8_t first = byte(d, pos);
    if (first == 0) return std::nullopt;
    int len = 1;
    while (!(first & (0x80 >> (len - 1)))) ++len;
    if (!has(d, pos, len)) return std::nullopt;
    uint64_t v = keep_marker ? first : first & (0xFF >> len);
    for (int i = 1; i < len; ++i) v = v << 8 | byte(d, pos + i);
    pos += len;
    return v;
}

// The DocType of an EBML header ("matroska", "webm"): Matroska and WebM
// share the EBML magic and differ only there. The header's child elements
// are walked within its size and the data; NUL padding of the string is
// dropped.
Bytes ebml_doctype(Bytes d) noexcept {
    if (!at(d, 0, "\x1A\x45\xDF\xA3")) return {};
    uint64_t pos = 4;
    auto size = ebml_vint(d, pos, false);
    if (!size) return {};
    const uint64_t end = std::min<uint64_t>(d.size(), *size > d.size() - pos ? d.size() : pos + *size);
    while (pos < end) {
        auto id = ebml_vint(d, pos, true);
        if (!id) return {};
        auto len = ebml_vint(d, pos, false);
        if (!len || *len > end - std::min(pos, end)) return {};
        if (*id == 0x4282) {
            Bytes v = d.substr(pos, *len);
            while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
            return v;
        }
        pos += *len;
    }
    return {};
}

template <Lit DocType>
bool ebml_is(Bytes d) noexcept {
    return ebml_doctype(d) == DocType.view();
}

// ---- Audio --------------------------------------------------------------------------

// An MPEG audio frame header of Layer III: 11 sync bits, a version other than
// the reserved one, layer bits 01, a bitrate index other than 15 and a sample
// rate other than the reserved 3. Or an ID3v2 tag, which such files start with.
bool mp3(Bytes d) noexcept {
    if (at(d, 0, "ID3")) return true;
    if (!has(d, 0, 3) || byte(d, 0) != 0xFF) return false;
    const uint8_t b1 = byte(d, 1), b2 = byte(d, 2);
    return (b1 & 0xE0) == 0xE0 && ((b1 >> 3) & 3) != 1 && ((b1 >> 1) & 3) == 1 && (b2 >> 4) != 15 &&
           ((b2 >> 2) & 3) != 3;
}

// ADTS frames: 12 sync bits, then layer 00 (which Layer III frames never
// have); or an ADIF header.
bool aac(Bytes d) noexcept {
    return at(d, 0, "ADIF") || (has(d, 0, 2) && byte(d, 0) == 0xFF && (byte(d, 1) & 0xF6) == 0xF0);
}

// Ogg streams: the first page's first packet starts after the 27-byte page
// header and its segment table (its length at offset 26). An Opus stream's
// first packet is its "OpusHead" header; any other codec stays Ogg.
bool ogg_opus(Bytes d) noexcept {
    return at(d, 0, "OggS") && has(d, 26, 1) && at(d, 27 + uint64_t{byte(d, 26)}, "OpusHead");
}

// ---- Fonts, documents, archives --------------------------------------------------------

// Embedded OpenType: a little-endian header with the version at offset 8 and
// the magic 0x504C at offset 34.
bool eot(Bytes d) noexcept {
    auto version = u32le(d, 8);
    return at(d, 34, "LP") && version && (*version == 0x00010000 || *version == 0x00020001 || *version == 0x00020002);
}

// Debian packages are ar archives whose first member is "debian-binary" (the
// name field padded with spaces, or ended by "/" in the GNU form).
bool ar(Bytes d) noexcept { return at(d, 0, "!<arch>\n"); }
bool deb(Bytes d) noexcept {
    return ar(d) && at(d, 8, "debian-binary") && has(d, 21, 1) && (d[21] == ' ' || d[21] == '/');
}

// ---- Text formats ---------------------------------------------------------------------

// Tab, line feed, form feed, carriage return and space.
bool is_leading_space(uint8_t c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

size_t skip_leading_space(Bytes d, size_t pos = 0) noexcept {
    while (pos < d.size() && is_leading_space(byte(d, pos))) ++pos;
    return pos;
}

bool html(Bytes d) noexcept {
    static constexpr Bytes kPatterns[] = {
        "<!doctype html", "<html",  "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<a",
        "<style",         "<title", "<b",    "<body",   "<br",     "<p",  "<!--"};
    const size_t pos = skip_leading_space(d);
    if (pos >= d.size() || d[pos] != '<') return false;
    for (Bytes p : kPatterns) {
        const size_t end = pos + p.size();
        if (at_nocase(d, pos, p) && end < d.size() && (d[end] == ' ' || d[end] == '>')) return true;
    }
    return false;
}

bool xml(Bytes d) noexcept {
    size_t pos = 0;
    for (;;) {
        const size_t before = pos;
        pos = skip_leading_space(d, pos);
        if (at(d, pos, "\xEF\xBB\xBF")) pos += 3;
        else if (at(d, pos, "\xFF\xFE") || at(d, pos, "\xFE\xFF")) pos += 2;
        if (pos == before) break;
    }
    return at_nocase(d, pos, "<?xml");
}

// RIFF containers name their form at offset 8.
template <Lit Form>
bool riff(Bytes d) noexcept {
    return at(d, 0, "RIFF") && at(d, 8, Form.s);
}

// ---- The table -----------------------------------------------------------------------

struct Row {
    std::string_view mime_type;
    std::string_view extension;
    bool (*test)(Bytes) noexcept;
};

// clang-format off
constexpr Row kRows[kFileTypeCount] = {
    {"application/wasm", "wasm", magic<"\0asm">},
    {"application/x-executable", "elf", magic<"\x7F" "ELF">},
    {"application/vnd.microsoft.portable-executable", "exe", exe},
    {"application/vnd.microsoft.portable-executable", "dll", dll},
    {"application/java", "class", java_class},
    {"application/x-llvm", "bc", magic_any<"BC\xC0\xDE", "\xDE\xC0\x17\x0B">},
    {"application/x-mach-binary", "mach", mach_o},
    {"application/vnd.android.dex", "dex", dalvik<'x'>},
    {"application/vnd.android.dey", "dey", dalvik<'y'>},
    {"application/x-x509-ca-cert", "der", magic<"\x30\x82">},
    {"application/x-executable", "obj", coff_object},
    {"application/x-x509-ca-cert", "pem", pem_certificate},
    {"application/x-qemu-disk", "qcow2", magic<"QFI\xFB">},
    {"application/epub+zip", "epub", zip_mimetype<"application/epub+zip">},
    {"application/x-mobipocket-ebook", "mobi", magic<"BOOKMOBI", 60>},
    {"image/jpeg", "jpg", magic<"\xFF\xD8\xFF">},
    {"image/jp2", "jp2", magic<"\0\0\0\x0CjP  \r\n\x87\n">},
    {"image/png", "png", magic<"\x89PNG\r\n\x1A\n">},
    {"image/gif", "gif", magic_any<"GIF87a", "GIF89a">},
    {"image/webp", "webp", riff<"WEBP">},
    {"image/x-canon-cr2", "cr2", canon_cr2},
    {"image/tiff", "tif", magic_any<"II*\0", "MM\0*", "II+\0", "MM\0+">},
    {"image/bmp", "bmp", bmp},
    {"image/vnd.ms-photo", "jxr", magic<"II\xBC">},
    {"image/vnd.adobe.photoshop", "psd", magic<"8BPS">},
    {"image/vnd.microsoft.icon", "ico", magic<"\0\0\1\0">},
    {"image/heif", "heif", heif},
    {"image/avif", "avif", avif},
    {"image/jxl", "jxl", jxl},
    {"image/openraster", "ora", zip_mimetype<"image/openraster">},
    {"image/vnd.djvu", "djvu", [](Bytes d) noexcept { return at(d, 0, "AT&TFORM") && at(d, 12, "DJV"); }},
    {"image/vnd.dwg", "dwg", [](Bytes d) noexcept { return at(d, 0, "AC10") && digits(d, 4, 2); }},
    {"video/mp4", "mp4", mp4},
    {"video/x-m4v", "m4v", [](Bytes d) noexcept { return ftyp_major(d, {"M4V ", "M4VH", "M4VP"}); }},
    {"video/x-matroska", "mkv", ebml_is<"matroska">},
    {"video/webm", "webm", ebml_is<"webm">},
    {"video/quicktime", "mov", quicktime},
    {"video/x-msvideo", "avi", riff<"AVI ">},
    {"video/x-ms-wmv", "wmv", magic<"\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C">},
    {"video/mpeg", "mpg", magic_any<"\0\0\1\xBA", "\0\0\1\xB3">},
    {"video/x-flv", "flv", magic<"FLV\x01">},
    {"audio/midi", "midi", magic<"MThd">},
    {"audio/mpeg", "mp3", mp3},
    {"audio/m4a", "m4a", [](Bytes d) noexcept { return ftyp_major(d, {"M4A ", "M4B ", "M4P "}); }},
    {"audio/opus", "opus", ogg_opus},
    {"audio/ogg", "ogg", magic<"OggS">},
    {"audio/x-flac", "flac", magic<"fLaC">},
    {"audio/x-wav", "wav", riff<"WAVE">},
    {"audio/amr", "amr", magic<"#!AMR">},
    {"audio/aac", "aac", aac},
    {"audio/x-aiff", "aiff", [](Bytes d) noexcept { return at(d, 0, "FORM") && (at(d, 8, "AIFF") || at(d, 8, "AIFC")); }},
    {"audio/x-dsf", "dsf", magic<"DSD ">},
    {"audio/x-ape", "ape", magic<"MAC ">},
    {"application/font-woff", "woff", magic<"wOFF">},
    {"application/font-woff", "woff2", magic<"wOF2">},
    {"application/font-sfnt", "ttf", magic_any<"\0\1\0\0", "true">},
    {"application/font-sfnt", "otf", magic<"OTTO">},
    {"application/msword", "doc", compound_file_is<Cfb::Word>},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx", ooxml_is<Ooxml::Docx>},
    {"application/vnd.ms-excel", "xls", compound_file_is<Cfb::Excel>},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx", ooxml_is<Ooxml::Xlsx>},
    {"application/vnd.ms-powerpoint", "ppt", compound_file_is<Cfb::PowerPoint>},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx", ooxml_is<Ooxml::Pptx>},
    {"application/vnd.oasis.opendocument.text", "odt", zip_mimetype<"application/vnd.oasis.opendocument.text">},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods", zip_mimetype<"application/vnd.oasis.opendocument.spreadsheet">},
    {"application/vnd.oasis.opendocument.presentation", "odp", zip_mimetype<"application/vnd.oasis.opendocument.presentation">},
    // The same test as the first EPUB row, which always answers first.
    {"application/epub+zip", "epub", zip_mimetype<"application/epub+zip">},
    {"application/zip", "zip", magic_any<"PK\x03\x04", "PK\x05\x06", "PK\x07\x08", "PK00PK\x03\x04">},
    {"application/x-tar", "tar", magic<"ustar", 257>},
    {"application/x-par2", "par2", magic<"PAR2\0PKT">},
    {"application/vnd.rar", "rar", magic_any<"Rar!\x1A\x07\x00", "Rar!\x1A\x07\x01\x00">},
    {"application/gzip", "gz", magic<"\x1F\x8B\x08">},
    {"application/x-bzip2", "bz2", [](Bytes d) noexcept { return at(d, 0, "BZh") && has(d, 3, 1) && d[3] >= '1' && d[3] <= '9'; }},
    {"application/vnd.bzip3", "bz3", magic<"BZ3v1">},
    {"application/x-7z-compressed", "7z", magic<"7z\xBC\xAF\x27\x1C">},
    {"application/x-xz", "xz", magic<"\xFD" "7zXZ\0">},
    {"application/pdf", "pdf", magic<"%PDF">},
    {"application/x-shockwave-flash", "swf", magic_any<"FWS", "CWS", "ZWS">},
    {"application/rtf", "rtf", magic<"{\\rtf">},
    {"application/octet-stream", "eot", eot},
    {"application/postscript", "ps", magic<"%!">},
    {"application/vnd.sqlite3", "sqlite", magic<"SQLite format 3\0">},
    {"application/x-nintendo-nes-rom", "nes", magic<"NES\x1A">},
    {"application/x-google-chrome-extension", "crx", magic<"Cr24">},
    {"application/vnd.ms-cab-compressed", "cab", magic<"MSCF">},
    {"application/vnd.debian.binary-package", "deb", deb},
    {"application/x-unix-archive", "ar", ar},
    {"application/x-compress", "Z", magic<"\x1F\x9D">},
    {"application/x-lzip", "lz", magic<"LZIP">},
    {"application/x-rpm", "rpm", magic<"\xED\xAB\xEE\xDB">},
    {"application/dicom", "dcm", magic<"DICM", 128>},
    {"application/zstd", "zst", magic<"\x28\xB5\x2F\xFD">},
    {"application/x-lz4", "lz4", magic_any<"\x04\x22\x4D\x18", "\x02\x21\x4C\x18">},
    {"application/x-ole-storage", "msi", magic<kCfbSignature>},
    {"application/x-cpio", "cpio", magic_any<"070707", "070701", "070702", "\x71\xC7", "\xC7\x71">},
    {"text/html", "html", html},
    {"text/xml", "xml", xml},
    {"text/x-shellscript", "sh", [](Bytes d) noexcept { return d.size() >= 3 && at(d, 0, "#!"); }},
};
// clang-format on

constexpr bool archive_type(std::string_view m, std::string_view e) {
    for (std::string_view a : {"application/zip", "application/gzip", "application/x-xz", "application/x-tar",
                               "application/x-bzip2", "application/vnd.rar", "application/x-7z-compressed"})
        if (m == a) return true;
    for (std::string_view a : {"gz", "7z", "xz", "zip", "tar", "bz2", "rar", "zst"})
        if (e == a) return true;
    return false;
}

// The rules in order; the first that holds gives the group.
constexpr std::string_view group_of(std::string_view m, std::string_view e) {
    if (m == "application/vnd.openxmlformats-officedocument.wordprocessingml.document") return "office-docx";
    if (m == "application/pdf") return "pdf";
    if (e == "docx") return "office-docx";
    if (m == "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" || e == "xlsx") return "office-xlsx";
    if (m == "application/vnd.openxmlformats-officedocument.presentationml.presentation" || e == "pptx")
        return "office-pptx";
    if (m == "application/msword" || e == "doc") return "office-doc";
    if (m == "application/vnd.ms-excel" || e == "xls") return "office-xls";
    if (m == "application/vnd.ms-powerpoint" || e == "ppt") return "office-ppt";
    if (m == "text/html") return "html";
    if (m.starts_with("image/")) return "image";
    if (m.starts_with("audio/")) return "audio";
    if (m.starts_with("video/")) return "video";
    if (archive_type(m, e)) return "archive";
    return "binary";
}

constexpr std::array<FileType, kFileTypeCount> kFileTypes = [] {
    std::array<FileType, kFileTypeCount> out{};
    for (size_t i = 0; i < kFileTypeCount; ++i)
        out[i] = {kRows[i].mime_type, kRows[i].extension, group_of(kRows[i].mime_type, kRows[i].extension)};
    return out;
}();

}  // namespace

const std::array<FileType, kFileTypeCount>& file_types() noexcept { return kFileTypes; }

std::optional<size_t> detect(std::string_view data) noexcept {
    for (size_t i = 0; i < kFileTypeCount; ++i)
        if (kRows[i].test(data)) return i;
    return std::nullopt;
}

std::string_view content_group(std::string_view mime_type, std::string_view extension) noexcept {
    return group_of(mime_type, extension);
}

bool is_archive_type(std::string_view mime_type, std::string_view extension) noexcept {
    return archive_type(mime_type, extension);
}

std::optional<std::string> compound_file_root_clsid(std::string_view d) {
    const std::optional<Bytes> id = root_clsid_bytes(d);
    if (!id) return std::nullopt;
    // Data1, Data2 and Data3 are little-endian; Data4 is a byte string.
    std::string out;
    out.reserve(36);
    append_hex(out, *u32le(*id, 0), 8);
    out.push_back('-');
    append_hex(out, *u16le(*id, 4), 4);
    out.push_back('-');
    append_hex(out, *u16le(*id, 6), 4);
    out.push_back('-');
    for (size_t i = 8; i < 16; ++i) {
        if (i == 10) out.push_back('-');
        append_hex(out, byte(*id, i), 2);
    }
    return out;
}

}  // namespace vesk::core::detect
