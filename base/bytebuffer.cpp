/*
 * Every growth ends in reserve, which asks the memory budget first and changes the members only
 * once realloc has succeeded, so a failed growth leaves contents and capacity as they were.
 */
#include "bytebuffer.h"

#include "exceptions.h"
#include "memorybudget.h"
#include "pagefaults.h"

#include <algorithm>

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
    adviseHugePages(grown + capacity_, capacity - capacity_);
    capacity_ = capacity;
}

void ByteBuffer::reserveMore(size_t extra)
{
    constexpr size_t kMinGrowth = size_t{64} << 10;
    if (capacity_ - size_ >= extra)
        return;
    // From empty, asking for 1 byte gives 64 KiB, then 128, 192 and 288 KiB as the buffer fills.
    reserve(std::max(size_ + extra, capacity_ + std::max(capacity_ / 2, kMinGrowth)));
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
    // realloc to zero bytes may free the block and return null, so the empty case is freed here.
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
