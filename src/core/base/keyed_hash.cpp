#include "core/base/keyed_hash.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vesk::core {

namespace detail {

constinit KeyStore g_key_store;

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

void draw_process_keys() noexcept {
    ProcessKeys mine;
    if (!fill_random(&mine.sip, sizeof mine.sip) || !fill_random(mine.rounds, sizeof mine.rounds) ||
        !fill_random(mine.offsets, sizeof mine.offsets)) {
        // Hashing on with keys anyone can guess would be a failure reported
        // as success.
        std::fputs("vesk_nlp_core: no random key for hash tables could be drawn from the operating system\n", stderr);
        std::abort();
    }
#if VESK_KEYED_AES
    mine.aes = __builtin_cpu_supports("aes");
#endif
    // The first thread to claim the store writes its keys there; the others
    // wait the few instructions that takes. A writer is known by its process
    // id, so that a child forked while a thread of its parent was writing
    // (that thread does not exist in the child) takes the writing over
    // instead of waiting for good.
    const uint64_t me = static_cast<uint64_t>(getpid()) << 2 | kKeysWriting;
    uint64_t phase = g_key_store.phase.load(std::memory_order_acquire);
    for (;;) {
        if (phase == kKeysReady) return;
        const bool orphaned = (phase & kKeysPhaseMask) == kKeysWriting && phase != me;
        if (phase == 0 || orphaned) {
            if (g_key_store.phase.compare_exchange_weak(phase, me, std::memory_order_acquire)) break;
            continue;
        }
        sched_yield();
        phase = g_key_store.phase.load(std::memory_order_acquire);
    }
    g_key_store.keys = mine;
    g_key_store.phase.store(kKeysReady, std::memory_order_release);
}

uint64_t sip_bytes(const unsigned char* p, size_t n) noexcept { return siphash13(p, n, process_keys().sip); }

#if VESK_KEYED_AES
uint64_t aes_blocks(const unsigned char* p, size_t n) noexcept {
    const ProcessKeys& k = process_keys();
    auto block_at = [&](size_t at, size_t position) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return aes_permute(k, _mm_xor_si128(bytes, block_vector(k.offsets[2 * position], k.offsets[2 * position + 1])));
    };
    __m128i sum = block_at(n - 16, 0);
    size_t position = 1;
    for (size_t at = 0; at + 16 < n; at += 16) sum = _mm_xor_si128(sum, block_at(at, position++));
    return aes_rounds(k, _mm_xor_si128(sum, block_vector(0, uint64_t{n} << 56)));
}
#endif

uint64_t sip_block(uint64_t lo, uint64_t hi) noexcept {
    // The block's bytes, the length in the top byte where SipHash itself
    // places it: the same as hashing the key's bytes.
    SipState s(process_keys().sip);
    if ((hi >> 56) >= 8) {
        s.absorb(lo);
        lo = hi & ((uint64_t{1} << 56) - 1);
    }
    s.absorb(lo | (hi & (uint64_t{0xff} << 56)));
    return s.finish();
}

}  // namespace detail

uint64_t keyed_hash(std::string_view first, std::string_view second) noexcept {
    detail::SipState s(process_keys().sip);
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
