/*
 * Tests the container file format and its environment settings. A container is a six-byte header
 * (the "VNC1" magic, then a 16-bit little-endian version) and a payload: the raw encoded state for
 * version 1, one zstd stream for version 2, and version 3 only through the lexicon loader. The
 * tests cover how setting values are parsed, save/load round trips, the exact error texts, read
 * limits on special files, decompression caps, and saves that replace the old file whole or leave
 * it as it was. Each fixture test gets a fresh temporary directory, removed afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/fields.hpp"
#include "core/persist/compact.hpp"
#include "core/persist/container.hpp"

namespace fs = std::filesystem;
namespace p = vesk::core::persist;
using vesk::core::Error;
using vesk::core::ErrorKind;

namespace demo_state {
// A minimal state with a vector and a string. Its validate accepts every value.
struct Doc {
    std::vector<uint32_t> ids;
    std::string name;
    bool validate() const { return true; }
};
VESK_FIELDS(Doc, ids, name)
}  // namespace demo_state
using demo_state::Doc;

namespace {

// A compact state in a container file, as the binding layer's save and load do it.
template <class State>
void save_state(const std::string& path, const State& state, int32_t level) {
    vesk::core::compact::Writer w;
    w.put(state);
    // Always writes version 2, which is why the round-trip test expects the bytes "\x02\x00" after
    // the magic.
    p::save_container(path, w.view(), level, p::ContainerVersion::Zstd);
}

template <class State>
State load_state(const std::string& path, const p::Limits& limits) {
    // Errors from the container and from the decoder both reach the caller as Error. A header-only
    // file fails in the decoder.
    return vesk::core::compact::decode<State>(p::load_container(path, limits).bytes);
}

class Container : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place. The ASSERT stops SetUp when it fails, so no test
        // runs with an empty dir_.
        char tmpl[] = "/tmp/vesk_container_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // remove_all also takes the FIFOs, symlinks and any leftover files that tests create.
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::string p = path(name);
        // Binary mode keeps NUL and non-text bytes exact. The stream is a temporary, so it is
        // flushed and closed before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        // A missing file reads as an empty string, not an error.
        return {std::istreambuf_iterator<char>(f), {}};
    }

    fs::path dir_;
};

// Runs f and returns the text of the Error it throws (with its kind checked).
template <class F>
std::string error_of(F&& f, ErrorKind kind = ErrorKind::Value) {
    try {
        // Only Error is caught. Any other exception leaves the helper and fails the test.
        f();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), kind) << e.text();
        return e.text();
    }
    // A distinct text, so an EXPECT_EQ against the expected message shows clearly that nothing was
    // thrown.
    return "<no error>";
}

std::string compressed(const std::string& raw, int level = 3) {
    p::Buffer b;
    p::zstd_compress_append(raw, level, b);
    // Each call compresses into a fresh Buffer, so the result holds exactly one zstd frame.
    return std::string(b.view());
}

std::string header(uint16_t version) {
    // Low byte first. For example, 258 gives the bytes 0x02 0x01.
    return std::string("VNC1") + static_cast<char>(version & 0xFF) + static_cast<char>(version >> 8);
}

}  // namespace

// Level values take an optional sign and must fit int32. Limit values take no minus sign and must
// fit uint64. Both reject null, empty input, spaces, decimals, lone or doubled signs and non-ASCII
// bytes. "-0" is a valid level of 0 but not a valid limit.
TEST(ContainerEnv, Grammar) {
    struct Case {
        const char* text;
        std::optional<int32_t> level;
        std::optional<uint64_t> limit;
    } cases[] = {
        {nullptr, {}, {}},
        {"", {}, {}},
        {"0", 0, 0},
        {"7", 7, 7},
        {"+19", 19, 19},
        {"-5", -5, {}},
        {"-0", 0, {}},
        {"3.0", {}, {}},
        {" 5", {}, {}},
        {"5 ", {}, {}},
        {"abc", {}, {}},
        {"+", {}, {}},
        {"-", {}, {}},
        {"++1", {}, {}},
        {"+-1", {}, {}},
        {"2147483647", 2147483647, 2147483647u},
        {"2147483648", {}, 2147483648u},
        {"-2147483648", INT32_MIN, {}},
        {"-2147483649", {}, {}},
        {"18446744073709551615", {}, UINT64_MAX},
        {"18446744073709551616", {}, {}},
        {"\xC3\xA9", {}, {}},
    };
    // Null text has no printable form, so the failure message labels it "(unset)".
    for (const auto& c : cases) {
        const char* shown = c.text ? c.text : "(unset)";
        EXPECT_EQ(p::parse_level_value(c.text), c.level) << shown;
        EXPECT_EQ(p::parse_limit_value(c.text), c.limit) << shown;
    }
}

// Each reader consults the environment on every call. A value the grammar rejects falls back to
// the default: level 3, a load limit of 2^28 bytes and a decompression limit of 2^30 bytes.
TEST(ContainerEnv, ReadAfreshWithDefaults) {
    unsetenv("VESK_NLP_ZSTD_LEVEL");
    unsetenv("VESK_NLP_MAX_LOAD_BYTES");
    unsetenv("VESK_NLP_MAX_DECOMPRESSED_BYTES");
    EXPECT_EQ(p::zstd_level_from_env(), 3);
    EXPECT_EQ(p::max_load_bytes_from_env(), 268435456u);
    EXPECT_EQ(p::max_decompressed_bytes_from_env(), 1073741824u);

    setenv("VESK_NLP_ZSTD_LEVEL", "-5", 1);
    setenv("VESK_NLP_MAX_LOAD_BYTES", "0", 1);
    setenv("VESK_NLP_MAX_DECOMPRESSED_BYTES", "+10", 1);
    EXPECT_EQ(p::zstd_level_from_env(), -5);
    // A limit of 0 is kept as 0, not read as unset.
    auto lim = p::limits_from_env();
    EXPECT_EQ(lim.max_load_bytes, 0u);
    EXPECT_EQ(lim.max_decompressed_bytes, 10u);

    setenv("VESK_NLP_ZSTD_LEVEL", "3.0", 1);
    setenv("VESK_NLP_MAX_LOAD_BYTES", "-1", 1);
    setenv("VESK_NLP_MAX_DECOMPRESSED_BYTES", " 5", 1);
    EXPECT_EQ(p::zstd_level_from_env(), 3);
    EXPECT_EQ(p::max_load_bytes_from_env(), 268435456u);
    EXPECT_EQ(p::max_decompressed_bytes_from_env(), 1073741824u);

    // Leaves the process environment clean for later tests.
    unsetenv("VESK_NLP_ZSTD_LEVEL");
    unsetenv("VESK_NLP_MAX_LOAD_BYTES");
    unsetenv("VESK_NLP_MAX_DECOMPRESSED_BYTES");
}

TEST_F(Container, SaveAndLoadRoundTrip) {
    Doc d{{1, 2, 300, 4000000000u}, "na\xC3\xAFve"};
    for (int level : {-5, 1, 3, 19, 1000}) {  // out-of-range levels are clamped by zstd
        const std::string f = path("doc.vnc");
        save_state(f, d, level);
        std::string image = read(f);
        // The explicit length of 6 keeps the trailing NUL of the version bytes.
        EXPECT_EQ(image.substr(0, 6), std::string("VNC1\x02\x00", 6));
        Doc back = load_state<Doc>(f, p::Limits{});
        EXPECT_EQ(back.ids, d.ids);
        EXPECT_EQ(back.name, d.name);
    }
    // Version 1: the encoded state as is.
    std::string raw = vesk::core::compact::encode(d);
    // A version 1 image is the header plus the uncompressed encoding, with no zstd frame.
    Doc back = load_state<Doc>(write("v1.vnc", header(1) + raw), p::Limits{});
    EXPECT_EQ(back.ids, d.ids);
}

TEST_F(Container, HeaderAndVersionMessages) {
    const std::string missing = path("missing.vnc");
    EXPECT_EQ(error_of([&] { p::load_container(missing, {}); }),
              "could not stat " + missing + ": No such file or directory (os error 2)");

    // A path with an embedded NUL. The message includes the NUL as it stands.
    std::string nul = path("a") + std::string(1, '\0') + "b";
    EXPECT_EQ(error_of([&] { p::load_container(nul, {}); }),
              "could not stat " + nul + ": file name contained an unexpected NUL byte");

    for (size_t n : {0, 1, 5}) {
        // std::string(ptr, n) takes the first n bytes, so every file is shorter than the six-byte
        // header.
        std::string f = write("short" + std::to_string(n), std::string("VNC1\x01", n));
        EXPECT_EQ(error_of([&] { p::load_container(f, {}); }),
                  f + ": file too short to contain VNC header (" + std::to_string(n) + " bytes)");
    }

    // The length is right but the magic is wrong, so the magic check fails before the version is
    // looked at.
    std::string bad = write("bad.vnc", std::string("VNC2\x01\x00xyz", 9));
    EXPECT_EQ(
        error_of([&] { p::load_container(bad, {}); }),
        bad + ": missing VNC magic header \xE2\x80\x94 file was not written by vesk-nlp-core \xE2\x89\xA5 0.1.0a1");

    // A valid version 3 image. The generic loader refuses it, and the lexicon loader reads it
    // below.
    std::string v3 = write("v3.vnc", header(3) + compressed("x"));
    EXPECT_EQ(
        error_of([&] { p::load_container(v3, {}); }),
        v3 + ": VNC v3 is a Lexicon-specific format and cannot be loaded via the generic path \xE2\x80\x94 load it "
             "via Lexicon.load() instead");

    // Version 258 only matches if both header bytes are combined. A loader reading the low byte
    // alone would see 2.
    std::string v258 = write("v258.vnc", header(258) + "x");
    EXPECT_EQ(error_of([&] { p::load_container(v258, {}); }),
              v258 + ": unsupported VNC format version 258 (this build supports 1, 2, and Lexicon-only 3)");
    EXPECT_EQ(error_of([&] { p::load_lexicon_container(v258, {}); }),
              v258 + ": unsupported VNC format version 258 for Lexicon");

    // The lexicon reads all three versions.
    EXPECT_EQ(p::load_lexicon_container(v3, {}).bytes, "x");
    // The loaded version is reported, so a caller can tell a version 3 image from one of versions
    // 1 and 2.
    EXPECT_EQ(p::load_lexicon_container(v3, {}).version, p::ContainerVersion::Lexicon);
    EXPECT_EQ(p::load_lexicon_container(write("l1", header(1) + "raw"), {}).bytes, "raw");
    EXPECT_EQ(p::load_lexicon_container(write("l2", header(2) + compressed("zz")), {}).bytes, "zz");

    // Exactly a header: the state decoder reports the end of input.
    std::string six = write("six.vnc", header(1));
    // The container accepts an empty payload. The error comes from the state decoder.
    EXPECT_EQ(error_of([&] { load_state<Doc>(six, {}); }), "Hit the end of buffer, expected more data");

    // A directory has metadata but cannot be read: the OS text alone.
    EXPECT_EQ(error_of([&] { p::load_container(dir_.string(), {}); }), "Is a directory (os error 21)");
}

// The load limit is inclusive: a file of exactly the limit loads, one byte over fails, and 0
// rejects any non-empty file.
TEST_F(Container, LoadSizeLimit) {
    std::string image = header(1) + vesk::core::compact::encode(Doc{{1}, "x"});
    std::string f = write("exact.vnc", image);
    p::Limits lim;
    lim.max_load_bytes = image.size();
    EXPECT_EQ(load_state<Doc>(f, lim).name, "x");
    lim.max_load_bytes = image.size() - 1;
    EXPECT_EQ(error_of([&] { load_state<Doc>(f, lim); }), f + ": file size " + std::to_string(image.size()) +
                                                              " bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of " +
                                                              std::to_string(image.size() - 1) + " bytes");
    lim.max_load_bytes = 0;
    EXPECT_EQ(
        error_of([&] { load_state<Doc>(f, lim); }),
        f + ": file size " + std::to_string(image.size()) + " bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of 0 bytes");
}

TEST_F(Container, ReadsAreBoundedWhateverTheMetadataSays) {
    // /dev/zero reports size 0 and never ends: only limit + 1 bytes are read.
    p::Limits lim;
    lim.max_load_bytes = 1000;
    // The size in the message is the count actually read (limit + 1), not the size the metadata
    // reports.
    EXPECT_EQ(error_of([&] { p::load_container("/dev/zero", lim); }),
              "/dev/zero: file size 1001 bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of 1000 bytes");

    // A FIFO without a writer does not block the open: it reads as empty.
    std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(error_of([&] { p::load_container(fifo, lim); }),
              fifo + ": file too short to contain VNC header (0 bytes)");

    // A FIFO whose writer keeps sending is cut off after limit + 1 bytes.
    auto old_pipe = signal(SIGPIPE, SIG_IGN);  // the writer outlives its reader
    std::thread writer([&] {
        // fopen on a FIFO blocks until some reader opens it.
        FILE* w = std::fopen(fifo.c_str(), "wb");
        if (!w) return;
        std::string chunk(4096, 'V');
        // Up to 64 × 4096 bytes, far above the 1000-byte limit. It stops at the first short write.
        for (int i = 0; i < 64 && std::fwrite(chunk.data(), 1, chunk.size(), w) == chunk.size(); ++i) {}
        std::fclose(w);
    });
    // Wait until the writer has the FIFO open, so the reader sees its data.
    std::string text;
    // About two seconds at most: 200 tries with 10 ms between them, retried only while the loader
    // still sees an empty FIFO.
    for (int i = 0; i < 200; ++i) {
        text = error_of([&] { p::load_container(fifo, lim); });
        if (text.find("too short") == std::string::npos) break;
        usleep(10000);
    }
    {
        // Releases a writer still waiting for a reader, whatever happened above.
        int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    writer.join();
    signal(SIGPIPE, old_pipe);
    EXPECT_EQ(text, fifo + ": file size 1001 bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of 1000 bytes");
}

TEST_F(Container, DecompressionLimitAndCorruptStreams) {
    const std::string raw(1000, 'a');
    const std::string z = compressed(raw);
    // A cap equal to the output size is accepted. One byte less, or 0, is rejected.
    EXPECT_EQ(p::zstd_decompress_capped(z, "lbl", 1000).view(), raw);
    EXPECT_EQ(error_of([&] { p::zstd_decompress_capped(z, "lbl", 999); }),
              "lbl: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of 999 bytes");
    EXPECT_EQ(error_of([&] { p::zstd_decompress_capped(z, "lbl", 0); }),
              "lbl: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of 0 bytes");

    // A payload that expands more than four times its size grows its buffer.
    const std::string big(5 << 20, 'b');
    // UINT64_MAX acts as no cap. The 5 MiB output comes from a tiny input.
    EXPECT_EQ(p::zstd_decompress_capped(compressed(big), "x", UINT64_MAX).view(), big);

    // A truncated frame is an error at every cut, not a short result.
    std::string text(20000, '\0');
    // Fixed, varied bytes, so the compressed frame is long enough to cut in several places.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string zt = compressed(text);
    for (size_t cut : {zt.size() - 1, zt.size() / 2, size_t{4}}) {
        std::string got = error_of([&] { p::zstd_decompress_capped(zt.substr(0, cut), "x", UINT64_MAX); });
        // rfind with position 0 is a prefix test: every cut must yield a zstd decode error.
        EXPECT_EQ(got.rfind("zstd decode: ", 0), 0u) << cut << ": " << got;
    }
    EXPECT_EQ(error_of([&] { p::zstd_decompress_capped("not zstd at all", "x", 100); }),
              "zstd decode: Unknown frame descriptor");

    // Through a file, the limit message names the path.
    std::string f = write("big.vnc", header(2) + z);
    p::Limits lim;
    lim.max_decompressed_bytes = 10;
    EXPECT_EQ(error_of([&] { p::load_container(f, lim); }),
              f + ": decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of 10 bytes");
}

TEST_F(Container, DecompressionLimitTextAtLargeCaps) {
    // From 4 MiB on, the output buffer is mapped memory rounded up to whole
    // huge pages, so it can be larger than the cap; the limit must still be
    // reported as the limit. Concatenated frames decode as one payload, so a
    // large output comes from a few bytes.
    const std::string mib_frame = compressed(std::string(size_t{1} << 20, '\0'));
    const std::string byte_frame = compressed("x");
    // Builds payloads of exact decoded sizes from whole-MiB frames plus single-byte frames. For
    // example, 4 MiB + 2 is four MiB frames followed by two "x" frames.
    const auto payload_of = [&](size_t size) {
        std::string z;
        for (size_t i = 0; i < (size >> 20); ++i) z += mib_frame;
        for (size_t i = 0; i < (size & ((size_t{1} << 20) - 1)); ++i) z += byte_frame;
        return z;
    };
    constexpr size_t kMiB = size_t{1} << 20;
    struct Case {
        uint64_t cap;
        size_t payload;
    };
    // Every payload is at least one byte over its cap. The caps sit at and around 4 MiB and at odd
    // offsets, where a rounded-up buffer size would differ from the cap.
    for (const Case c : {Case{kMiB, kMiB + 1}, Case{4 * kMiB - 1, 4 * kMiB}, Case{4 * kMiB, 4 * kMiB + 1},
                         Case{4 * kMiB, 16 * kMiB}, Case{4 * kMiB + 1, 4 * kMiB + 2}, Case{5 * kMiB - 3, 6 * kMiB},
                         Case{6 * kMiB + 12345, 6 * kMiB + 12346}, Case{16 * kMiB, 16 * kMiB + 7}}) {
        const std::string z = payload_of(c.payload);
        EXPECT_EQ(error_of([&] { p::zstd_decompress_capped(z, "lbl", c.cap); }),
                  "lbl: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of " +
                      std::to_string(c.cap) + " bytes")
            << c.cap << " " << c.payload;
        // The same payload at exactly its size is accepted whole.
        const p::Buffer whole = p::zstd_decompress_capped(z, "lbl", c.payload);
        EXPECT_EQ(whole.size(), c.payload) << c.cap << " " << c.payload;
    }
}

TEST_F(Container, FailedSaveLeavesThePreviousFile) {
    const std::string f = path("state.vnc");
    save_state(f, Doc{{1, 2, 3}, "old"}, 3);
    // A mode other than the usual default, so the check after the later save shows the bits were
    // carried over.
    ASSERT_EQ(chmod(f.c_str(), 0640), 0);
    const std::string before = read(f);

    // A file-size limit makes the write of a large state fail part way.
    Doc big;
    // Enough varied values that even the compressed image passes the 4096-byte file-size limit set
    // below.
    for (uint32_t i = 0; i < 200000; ++i) big.ids.push_back(i * 2654435761u);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG (os error 27) instead of
    // ending the process.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string text = error_of([&] { save_state(f, big, 1); }, ErrorKind::OS);
    // Restored before any assertion, so later saves in this test are not capped.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(text, "File too large (os error 27)");
    EXPECT_EQ(read(f), before);
    EXPECT_EQ(load_state<Doc>(f, {}).name, "old");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);

    // A successful save replaces the file and keeps its permission bits.
    save_state(f, Doc{{9}, "new"}, 3);
    EXPECT_EQ(load_state<Doc>(f, {}).name, "new");
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Paths that cannot be written.
    EXPECT_EQ(error_of([&] { save_state(path("no/such/dir.vnc"), Doc{}, 3); }, ErrorKind::OS),
              "No such file or directory (os error 2)");
    // A NUL in the path is an OS-kind error on save, while the same case on load is a Value-kind
    // error.
    EXPECT_EQ(error_of([&] { save_state(path("x") + std::string(1, '\0'), Doc{}, 3); }, ErrorKind::OS),
              "file name contained an unexpected NUL byte");
}

// Saving through a symlink writes the target's contents and leaves the link in place.
TEST_F(Container, SaveThroughASymbolicLinkKeepsTheLink) {
    const std::string target = path("real.vnc");
    const std::string link = path("link.vnc");
    save_state(target, Doc{{1}, "first"}, 3);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    save_state(link, Doc{{2}, "second"}, 3);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(load_state<Doc>(target, {}).name, "second");
    // Only the two names exist: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);
}
