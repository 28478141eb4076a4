#include "memorybudget.h"

#include "exceptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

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

// MemAvailable, further limited by the cgroup's room; empty when nothing can be read.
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

} // namespace

void setAvailableMemoryForTesting(std::optional<uint64_t> bytes)
{
    testingLimit = bytes;
}

void requireAvailableMemory(size_t extraBytes)
{
    if (extraBytes < kLookThreshold)
        return;
    const auto available = availableMemory();
    if (available && extraBytes > *available)
        throw EOutOfMemory();
}
