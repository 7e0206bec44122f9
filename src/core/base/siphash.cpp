#include "core/base/siphash.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace vesk::core {

namespace detail {

std::atomic<const ProcessKeys*> g_process_keys{nullptr};

namespace {

bool fill_random(void* out, size_t n) noexcept {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    if (n == 0) return true;
    // A kernel without getrandom: the random device instead.
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (n > 0) {
        const ssize_t got = read(fd, p, n);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            break;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    close(fd);
    return n == 0;
}

}  // namespace

const ProcessKeys& draw_process_keys() noexcept {
    // Threads that meet no keys at once each draw them; the first to publish
    // wins and the others throw theirs away. No lock is taken, so a fork in
    // the middle leaves nothing held in the child.
    auto* mine = new (std::nothrow) ProcessKeys;
    if (!mine || !fill_random(mine, sizeof *mine)) {
        // Hashing on with a key anyone can guess would be a failure reported
        // as success.
        std::fputs("vesk_nlp_core: no random key for hash tables could be drawn from the operating system\n",
                   stderr);
        std::abort();
    }
    const ProcessKeys* expected = nullptr;
    if (g_process_keys.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) return *mine;
    delete mine;
    return *expected;
}

}  // namespace detail

uint64_t keyed_hash(std::string_view first, std::string_view second) noexcept {
    detail::SipState s(process_key());
    s.absorb(first.size());
    uint64_t pending = 0;  // the bytes of a block not yet full, little-endian
    unsigned filled = 0;
    auto feed = [&](std::string_view bytes) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        size_t n = bytes.size();
        while (filled != 0 && n > 0) {
            pending |= uint64_t{*p++} << (8 * filled);
            --n;
            if (++filled == 8) {
                s.absorb(pending);
                pending = 0;
                filled = 0;
            }
        }
        for (; n >= 8; p += 8, n -= 8) s.absorb(detail::load_le64(p));
        for (; n > 0; --n) pending |= uint64_t{*p++} << (8 * filled++);
    };
    feed(first);
    feed(second);
    const uint64_t total = 8 + first.size() + second.size();
    s.absorb(pending | (total << 56));
    return s.finish();
}

}  // namespace vesk::core
