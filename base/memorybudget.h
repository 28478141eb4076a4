#pragma once

// How much more memory a buffer may take before it would push the system into swapping or
// the out-of-memory killer. Linux overcommits, so a large malloc can succeed and the process
// still be killed when its pages are touched; the decoding road asks here before it grows.

#include <cstddef>
#include <cstdint>
#include <optional>

// Raises EOutOfMemory when `extraBytes` more than the process holds now would exceed the memory
// that the system reports as available to this process: MemAvailable, further limited by the
// cgroup's memory.max when one is set. Small requests, and any request when nothing can be read,
// pass without a look.
void requireAvailableMemory(size_t extraBytes);

// Makes the available memory what a machine with `bytes` of memory for this process would have:
// `bytes` less what the process holds now (nothing: what the system says, again). So tests reach
// the limit without filling the machine.
void setAvailableMemoryForTesting(std::optional<uint64_t> bytes);
