// The machine's physical memory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "core/base/memory.hpp"

namespace vesk::core {

// Multiplies the page count by the page size, both from sysconf; if either call fails or reports
// zero, the result is 0, meaning the size is unknown.
uint64_t physical_memory_bytes() noexcept {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

bool exceeds_memory(unsigned __int128 bytes) noexcept {
    const uint64_t memory = physical_memory_bytes();
    // Anything above PTRDIFF_MAX is refused even when the memory size is unknown (0), which only
    // skips the second test. The 128-bit argument lets a caller's large product be compared
    // without wrapping.
    return bytes > static_cast<unsigned __int128>(PTRDIFF_MAX) || (memory != 0 && bytes > memory);
}

}  // namespace vesk::core
