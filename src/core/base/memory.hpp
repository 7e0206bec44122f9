// The machine's memory, for refusing at once a request whose memory could
// never be had, rather than working until the system runs out of it.
#pragma once

#include <cstdint>

namespace vesk::core {

// Bytes of physical memory; 0 when the system does not say.
uint64_t physical_memory_bytes() noexcept;

}  // namespace vesk::core
