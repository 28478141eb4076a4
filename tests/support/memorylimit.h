#pragma once

// Two ways for a test to make memory run out without running the machine out: the memory that
// the decoding road may take (MemoryLimit), and the process's address space (AddressSpaceLimit).

#include "base/memorybudget.h"

#include <cstdint>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

// The memory that the decoding road may take, made smaller for a test's scope.
struct MemoryLimit
{
    explicit MemoryLimit(uint64_t bytes) { setAvailableMemoryForTesting(bytes); }
    ~MemoryLimit() { setAvailableMemoryForTesting(std::nullopt); }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;
};

// The process's address space held to what it uses now plus some room, for as long as the guard
// lives: a test of what the program does when memory runs out, without running the machine out.

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(rlim_t room)
    {
        getrlimit(RLIMIT_AS, &before_);
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "re")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        rlimit limited = before_;
        limited.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + room;
        set_ = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit() { lift(); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    // Whether the limit took effect.
    bool isSet() const { return set_; }
    // The limit before, again (and at the end of the guard's life).
    void lift()
    {
        if (set_)
            setrlimit(RLIMIT_AS, &before_);
        set_ = false;
    }

private:
    rlimit before_{};
    bool set_ = false;
};
