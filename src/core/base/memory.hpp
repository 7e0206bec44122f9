// The machine's memory, for refusing at once a request whose memory could
// never be had, rather than working until the system runs out of it.
#pragma once

#include <cstdint>

namespace vesk::core {

// Bytes of physical memory; 0 when the system does not say.
uint64_t physical_memory_bytes() noexcept;

// Whether `bytes` could never be had: more than an allocation can ask for,
// or more than the machine's memory where the system says it.
bool exceeds_memory(unsigned __int128 bytes) noexcept;

}  // namespace vesk::core
