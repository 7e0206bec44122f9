// The file layer, shared by everything that saves to or loads from disk:
// whole-file writes that replace the target in one rename, so a failed save
// keeps the previous file; whole-file reads capped at a limit that no FIFO or
// device can push past, which also report the file's size for the load-limit
// message; the unzeroed buffer both hand images in (and that decompression
// fills); and the operating system's error texts. Paths holding a NUL byte are
// refused before any system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::core::files {

inline constexpr std::string_view kNulPathText = "file name contained an unexpected NUL byte";

// The operating system's text for an errno value plus " (os error N)".
std::string os_error_text(int err);

// A growable byte buffer that does not zero what it allocates: file images
// and decompressed payloads are written over at once, and zeroing hundreds
// of megabytes first would cost a visible share of a load. Large buffers are
// mapped directly and asked for transparent huge pages, which cuts the page
// faults of filling them by a factor of several hundred. Growth keeps every
// byte below the old capacity.
class Buffer {
  public:
    Buffer() = default;
    Buffer(Buffer&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_), mapped_(o.mapped_) {
        o.data_ = nullptr, o.size_ = o.cap_ = 0, o.mapped_ = false;
    }
    Buffer& operator=(Buffer&& o) noexcept {
        if (this != &o) {
            release();
            data_ = o.data_, size_ = o.size_, cap_ = o.cap_, mapped_ = o.mapped_;
            o.data_ = nullptr, o.size_ = o.cap_ = 0, o.mapped_ = false;
        }
        return *this;
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { release(); }

    void reserve(size_t cap);  // Error(Memory) when the memory cannot be had
    char* data() noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return cap_; }
    void set_size(size_t n) noexcept { size_ = n; }  // n <= capacity()
    std::string_view view() const noexcept { return {data_, size_}; }

  private:
    void release() noexcept;

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
    bool mapped_ = false;
};

// What a capped read found. `size` is the file's size: a regular file's from
// the metadata of the opened file (read nothing when that exceeds the cap), a
// stream's (FIFO, device) the count read, which stops at cap + 1.
struct CappedRead {
    Buffer bytes;  // the whole file when size <= cap
    uint64_t size = 0;
};

// Reads the file at `path`, at most `cap` + 1 bytes whatever its metadata says,
// so that a FIFO or a device cannot exhaust memory (the caller compares `size`
// with `cap` and reports it with load_limit_text); a FIFO without a writer
// reads as empty instead of waiting. Failures are Error(OS, text); a path
// holding a NUL byte is refused with kNulPathText.
CappedRead read_file_capped(const std::string& path, uint64_t cap);

// "file size {size} bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of {cap} bytes"
std::string load_limit_text(uint64_t size, uint64_t cap);

// "decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of {cap} bytes"
std::string decompressed_limit_text(uint64_t cap);

// Writes the image to a temporary file beside the target and renames it over
// the target, so a failed save leaves the previous file intact. A symbolic
// link is written through (the file it names is replaced, the link stays), as
// an in-place write would. Failures are Error(OS, text); a path holding a NUL
// byte is refused with kNulPathText.
void write_file_atomic(const std::string& path, std::string_view image);

}  // namespace vesk::core::files
