#include "bytebuffer.h"

#include "exceptions.h"
#include "memorybudget.h"

#include <cstdint>
#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Large buffers are filled once from end to end; in 2 MiB pages that takes a page fault per
// 2 MiB instead of one per 4 KiB, which on virtual machines is most of the cost of filling them.
void preferHugePages(char* data, size_t capacity)
{
    if (capacity < 2 * kHugePage)
        return;
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + capacity) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

ByteBuffer::ByteBuffer(size_t size)
{
    resize(size);
}

void ByteBuffer::reserve(size_t capacity)
{
    if (capacity <= capacity_)
        return;
    requireAvailableMemory(capacity - capacity_);
    auto* grown = static_cast<char*>(std::realloc(data_.get(), capacity));
    if (!grown)
        throw EOutOfMemory();
    (void)data_.release();
    data_.reset(grown);
    capacity_ = capacity;
    preferHugePages(grown, capacity);
}

void ByteBuffer::resize(size_t size)
{
    reserve(size);
    size_ = size;
}

void ByteBuffer::shrinkToFit() noexcept
{
    if (size_ == capacity_)
        return;
    if (size_ == 0) {
        data_.reset();
        capacity_ = 0;
        return;
    }
    // Shrinking in place never fails in practice; if it does, the larger block stays valid.
    if (auto* shrunk = static_cast<char*>(std::realloc(data_.get(), size_))) {
        (void)data_.release();
        data_.reset(shrunk);
        capacity_ = size_;
    }
}
