/*
 * Gives the kernel hints about the pages of a block, each range rounded inward to whole pages so
 * that neighbouring memory is left alone.
 */
#include "pagefaults.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kPopulateThreshold = size_t{64} << 10;

} // namespace

void adviseHugePages(void* data, size_t size) noexcept
{
    // From 4 MiB up, a block holds at least one aligned 2 MiB page wherever it starts.
    if (size < 2 * kHugePage)
        return;
    const auto first = reinterpret_cast<uintptr_t>(data);
    // A block lying from 3 MiB to 9 MiB is advised from 4 MiB to 8 MiB.
    const auto begin = (first + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (first + size) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void populate(void* data, size_t size) noexcept
{
#ifdef MADV_POPULATE_WRITE
    if (size < kPopulateThreshold)
        return;
    // Whole pages only; an older kernel refuses, and the pages then come one fault at a time.
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<uintptr_t>(data);
    const auto begin = (first + page - 1) & ~(page - 1);
    const auto end = (first + size) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}
