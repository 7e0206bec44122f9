#include "core/files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <system_error>

#include "core/error.hpp"

namespace vesk::core::files {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The file a symbolic link names, so that the rename replaces that file and
// keeps the link; any other path (or a dangling link) is used as given.
std::string resolve_link(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
    return real ? std::string(real.get()) : path;
}

}  // namespace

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
