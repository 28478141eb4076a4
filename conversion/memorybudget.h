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

// Makes availableMemory() report what a machine with `bytes` of memory for this process would:
// `bytes` less what the process holds now (nothing: what the system says, again). So tests reach
// the limit without filling the machine.
void setAvailableMemoryForTesting(std::optional<uint64_t> bytes);

// Large buffers are filled once from end to end, and a page fault per 4 KiB of them costs more
// than the filling itself on virtual machines. These two cut the faults:
// - adviseHugePages asks for the block to be backed by 2 MiB pages where it is aligned for them
//   (it commits nothing; a fresh reservation of any size may take it);
// - populate makes the pages of the block present in one go, so call it only on what is about
//   to be written: it commits them.
// Small blocks are left alone.
void adviseHugePages(void* data, size_t size) noexcept;
void populate(void* data, size_t size) noexcept;
