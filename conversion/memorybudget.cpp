#include "memorybudget.h"

#include "exceptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kPopulateThreshold = size_t{64} << 10;

// Requests below this are too small to matter and too frequent to pay for reading /proc.
constexpr size_t kLookThreshold = 16u << 20;

std::optional<uint64_t> readFirstNumber(const char* path, const char* key)
{
    std::FILE* f = std::fopen(path, "re");
    if (!f)
        return std::nullopt;
    std::optional<uint64_t> found;
    char line[256];
    const size_t keyLength = key ? std::strlen(key) : 0;
    while (std::fgets(line, sizeof line, f)) {
        if (key && std::strncmp(line, key, keyLength) != 0)
            continue;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(line + keyLength, &end, 10);
        if (end != line + keyLength)
            found = value;
        break;
    }
    std::fclose(f);
    return found;
}

std::optional<uint64_t> testingLimit;

uint64_t residentBytes()
{
    // The second field of statm: pages resident.
    std::FILE* f = std::fopen("/proc/self/statm", "re");
    unsigned long long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%llu %llu", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * uint64_t(::sysconf(_SC_PAGESIZE));
}

} // namespace

void setAvailableMemoryForTesting(std::optional<uint64_t> bytes)
{
    testingLimit = bytes;
}

std::optional<uint64_t> availableMemory()
{
    // A machine with that much memory for this process: what it holds now is taken.
    if (testingLimit) {
        const auto resident = residentBytes();
        return resident < *testingLimit ? *testingLimit - resident : 0;
    }
    std::optional<uint64_t> available;
    if (auto kib = readFirstNumber("/proc/meminfo", "MemAvailable:"))
        available = *kib * 1024;
    // A cgroup limit ("max" when none is set, which does not read as a number).
    const auto limit = readFirstNumber("/sys/fs/cgroup/memory.max", nullptr);
    const auto used = readFirstNumber("/sys/fs/cgroup/memory.current", nullptr);
    if (limit && used) {
        const uint64_t room = *limit > *used ? *limit - *used : 0;
        available = available ? std::min(*available, room) : room;
    }
    return available;
}

void requireAvailableMemory(size_t extraBytes)
{
    if (extraBytes < kLookThreshold)
        return;
    const auto available = availableMemory();
    if (available && extraBytes > *available)
        throw EOutOfMemory();
}

void adviseHugePages(void* data, size_t size) noexcept
{
    if (size < 2 * kHugePage)
        return;
    const auto first = reinterpret_cast<uintptr_t>(data);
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
