#include "gzipinflate.h"

#include "exceptions.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// zlib counts in uInt; larger buffers are fed in slices.
constexpr size_t kMaxSlice = size_t{1} << 30;
constexpr size_t kMinGrowth = size_t{64} << 10;
// No deflate stream inflates by more than this factor (258-byte matches coded in 2 bits).
constexpr uint64_t kMaxDeflateRatio = 1032;

class Inflater
{
public:
    Inflater()
    {
        const int ret = inflateInit2(&stream_, 15 + 16);
        if (ret != Z_OK)
            throw EZDecompressionError(ret);
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream* operator->() noexcept { return &stream_; }
    z_stream* get() noexcept { return &stream_; }

private:
    z_stream stream_{};
};

uint32_t readLittleEndian32(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Reserves a first guess at the output size. A complete single-member stream ends with its
// length modulo 2^32, which saves growing the buffer; it is only a hint, since truncated input
// or trailing data make those four bytes anything, so a hint that cannot be had is dropped.
void reserveInitial(ByteBuffer& out, const unsigned char* data, size_t size)
{
    const size_t modest = std::max(kMinGrowth, std::min(size, size_t{16} << 20) * 4);
    if (size >= 18) {
        const uint64_t stated = readLittleEndian32(data + size - 4);
        if (stated > 0 && stated <= uint64_t{size} * kMaxDeflateRatio) {
            try {
                out.reserve(static_cast<size_t>(stated));
                return;
            } catch (const EOutOfMemory&) {
            }
        }
    }
    out.reserve(modest);
}

} // namespace

ByteBuffer inflateFirstMember(const char* data, size_t size)
{
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    size_t inLeft = size;

    Inflater zs;
    ByteBuffer out;
    reserveInitial(out, in, size);
    size_t produced = 0;

    for (;;) {
        if (produced == out.capacity())
            out.reserve(out.capacity() + std::max(out.capacity() / 2, kMinGrowth));
        if (zs->avail_in == 0 && inLeft > 0) {
            const size_t slice = std::min(inLeft, kMaxSlice);
            zs->next_in = const_cast<unsigned char*>(in);
            zs->avail_in = static_cast<uInt>(slice);
            in += slice;
            inLeft -= slice;
        }
        const size_t room = std::min(out.capacity() - produced, kMaxSlice);
        zs->next_out = reinterpret_cast<unsigned char*>(out.data() + produced);
        zs->avail_out = static_cast<uInt>(room);

        const int ret = inflate(zs.get(), Z_NO_FLUSH);
        produced += room - zs->avail_out;

        switch (ret) {
        case Z_OK:
            continue;
        case Z_STREAM_END:
            // Only the first member counts: bytes after its trailer are never looked at.
            break;
        case Z_BUF_ERROR:
            // No progress was possible: either the output is full (grow and go on) or the
            // input is used up, which ends a truncated stream without failure.
            if (zs->avail_out == 0)
                continue;
            break;
        case Z_NEED_DICT: // never with the gzip wrapper; not negative, so not a failure
            break;
        default:
            throw EZDecompressionError(ret);
        }
        break;
    }
    out.resize(produced);
    out.shrinkToFit();
    return out;
}
