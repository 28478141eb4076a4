#pragma once

// How much more memory a buffer may take before it would push the system into swapping or
// the out-of-memory killer. Linux overcommits, so a large malloc can succeed and the process
// still be killed when its pages are touched; the decoding road asks here before it grows.

#include <cstddef>
#include <cstdint>
#include <optional>

// The memory that the system reports as available to this process: MemAvailable, further
// limited by the cgroup's memory.max when one is set. Empty when nothing can be read.
std::optional<uint64_t> availableMemory();

// Raises EOutOfMemory when `extraBytes` more than the process holds now would exceed
// availableMemory(). Small requests pass without a look.
void requireAvailableMemory(size_t extraBytes);

// Gets the fresh block at `data`, about to be filled from end to end, ready for it: backed by
// 2 MiB pages where it is aligned for them, and its pages made present in one go. Otherwise the
// filling takes a page fault per 4 KiB, which on virtual machines costs more than the filling
// itself. Small blocks are left alone.
void prepareForFilling(void* data, size_t size) noexcept;
