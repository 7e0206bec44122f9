#include "core/base/errors.hpp"
#include "core/base/files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace vesk::core::files {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Retries reads interrupted by signals; -1 with errno set on failure.
ssize_t read_some(int fd, char* buf, size_t n) noexcept {
    for (;;) {
        ssize_t r = ::read(fd, buf, n);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// The file a symbolic link names, so that the rename replaces that file and
// keeps the link; any other path (or a dangling link) is used as given.
std::string resolve_link(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    return real ? std::string(real.get()) : path;
}

}  // namespace

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMapThreshold = size_t{4} << 20;
}  // namespace

void Buffer::reserve(size_t cap) {
    if (cap <= cap_) return;
    if (cap < kMapThreshold) {
        void* p = std::realloc(data_, cap);
        if (!p) throw_memory();
        data_ = static_cast<char*>(p);
        cap_ = cap;
        return;
    }
    if (cap > SIZE_MAX - kHugePage) throw_memory();
    const size_t rounded = (cap + kHugePage - 1) & ~(kHugePage - 1);
    void* p;
    if (mapped_) {
        p = ::mremap(data_, cap_, rounded, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) throw_memory();
    } else {
        p = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw_memory();
        if (cap_) std::memcpy(p, data_, cap_);
        std::free(data_);
    }
    ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
    data_ = static_cast<char*>(p);
    cap_ = rounded;
    mapped_ = true;
}

void Buffer::release() noexcept {
    if (mapped_) ::munmap(data_, cap_);
    else std::free(data_);
}

CappedRead read_file_capped(const std::string& path, uint64_t cap) {
    if (path.find('\0') != std::string::npos) throw_os(std::string(kNulPathText));
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting forever.
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0) throw_os(os_error_text(errno));
    const int flags = ::fcntl(f.fd, F_GETFL);
    if (flags < 0 || ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw_os(os_error_text(errno));

    // A regular file's metadata gives its size; a stream's says nothing, so
    // only the read itself can tell.
    struct stat st;
    if (::fstat(f.fd, &st) != 0) throw_os(os_error_text(errno));
    const bool regular = S_ISREG(st.st_mode);
    const uint64_t stated = regular && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    CappedRead out;
    if (stated > cap) {
        out.size = stated;
        return out;
    }

    const size_t read_cap = cap >= SIZE_MAX ? SIZE_MAX : static_cast<size_t>(cap + 1);
    Buffer& buf = out.bytes;
    const size_t hint = stated > 0 && stated < SIZE_MAX ? static_cast<size_t>(stated) + 1 : size_t{64} << 10;
    buf.reserve(std::max<size_t>(1, std::min(hint, read_cap)));
    size_t len = 0;
    for (;;) {
        if (len == buf.capacity()) {
            if (len >= read_cap) break;
            buf.reserve(buf.capacity() > read_cap / 2 ? read_cap : buf.capacity() * 2);
        }
        const ssize_t r = read_some(f.fd, buf.data() + len, std::min(buf.capacity(), read_cap) - len);
        if (r < 0) throw_os(os_error_text(errno));
        if (r == 0) break;
        len += static_cast<size_t>(r);
    }
    buf.set_size(len);
    out.size = len;
    // A regular file that grew while it was read: its metadata now knows more
    // than the capped count.
    if (regular && len > cap && ::fstat(f.fd, &st) == 0 && st.st_size > 0)
        out.size = std::max<uint64_t>(len, static_cast<uint64_t>(st.st_size));
    return out;
}

std::string load_limit_text(uint64_t size, uint64_t cap) {
    return "file size " + std::to_string(size) + " bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of " +
           std::to_string(cap) + " bytes";
}

std::string decompressed_limit_text(uint64_t cap) {
    return "decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of " + std::to_string(cap) + " bytes";
}

std::string os_error_text(int err) {
    return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

void write_file_atomic(const std::string& requested, std::string_view image) {
    if (requested.find('\0') != std::string::npos) throw_os(std::string(kNulPathText));
    const std::string path = resolve_link(requested);

    // The temporary file sits in the target's folder so that the rename
    // stays within one file system and replaces the target in one step.
    static std::atomic<uint64_t> counter{0};
    std::string tmp;
    Fd f;
    for (int attempt = 0;; ++attempt) {
        tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f.fd >= 0) break;
        if (errno != EEXIST || attempt >= 100) throw_os(os_error_text(errno));
    }
    auto fail_and_remove = [&](int err) {
        ::close(f.fd);
        f.fd = -1;
        ::unlink(tmp.c_str());
        throw_os(os_error_text(err));
    };

    // A replaced file keeps its permission bits, as it would when written in
    // place.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (::fchmod(f.fd, st.st_mode & 07777) != 0) fail_and_remove(errno);
    }

    const char* p = image.data();
    size_t left = image.size();
    while (left > 0) {
        ssize_t w = ::write(f.fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail_and_remove(errno);
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    if (::fsync(f.fd) != 0) fail_and_remove(errno);
    if (::close(f.fd) != 0) {
        f.fd = -1;
        const int err = errno;
        ::unlink(tmp.c_str());
        throw_os(os_error_text(err));
    }
    f.fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw_os(os_error_text(err));
    }
}

}  // namespace vesk::core::files
