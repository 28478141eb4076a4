#pragma once

// A growable block of bytes for the large buffers of the decoding road (the decoded Base64, the
// inflated document). Unlike QByteArray it grows with realloc, which moves large blocks by
// remapping pages instead of copying them, and it reports a failed growth as EOutOfMemory.

#include <cstddef>
#include <cstdlib>
#include <memory>

class ByteBuffer
{
public:
    ByteBuffer() = default;
    // `size` uninitialised bytes. Raises EOutOfMemory when they cannot be had.
    explicit ByteBuffer(size_t size);

    ByteBuffer(ByteBuffer&&) noexcept = default;
    ByteBuffer& operator=(ByteBuffer&&) noexcept = default;

    char* data() noexcept { return data_.get(); }
    const char* data() const noexcept { return data_.get(); }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    bool isEmpty() const noexcept { return size_ == 0; }

    // Makes room for `capacity` bytes in all, keeping the contents. Raises EOutOfMemory when the
    // system cannot give the memory or reports less available than the growth asks for.
    void reserve(size_t capacity);
    // Makes room for `extra` bytes beyond the size, by the one growth rule of the buffers that
    // are appended to: at least half the capacity more (and 64 KiB), so that appending costs
    // amortised constant time. Raises as reserve does.
    void reserveMore(size_t extra);
    // Changes the size; growing beyond the capacity reserves first, new bytes are uninitialised.
    void resize(size_t size);
    // Gives back the room beyond the size.
    void shrinkToFit() noexcept;

private:
    struct Free
    {
        void operator()(char* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
