#pragma once

// The memory that the decoding road may take, made smaller for a test's scope.

#include "conversion/memorybudget.h"

#include <cstdint>

struct MemoryLimit
{
    explicit MemoryLimit(uint64_t bytes) { setAvailableMemoryForTesting(bytes); }
    ~MemoryLimit() { setAvailableMemoryForTesting(std::nullopt); }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;
};
