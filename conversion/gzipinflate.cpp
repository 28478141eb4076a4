#include "gzipinflate.h"

#include "base/exceptions.h"
#include "base/pagefaults.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// zlib counts in uInt; larger buffers are fed in slices.
constexpr size_t kMaxSlice = size_t{1} << 30;
constexpr size_t kMinGrowth = size_t{64} << 10;
// The streaming form's piece: small enough to stay in the cache between inflate and its reader.
constexpr size_t kPiece = size_t{256} << 10;
constexpr size_t kStep = size_t{2} << 20;
// No deflate stream inflates by more than this factor (258-byte matches coded in 2 bits).
constexpr uint64_t kMaxDeflateRatio = 1032;

// zlib over one input, from its first byte: inflate into whatever room is given until the first
// member or the input ends.
class FirstMember
{
public:
    FirstMember(const char* data, size_t size)
        : next_(reinterpret_cast<const unsigned char*>(data))
        , left_(size)
    {
        const int ret = inflateInit2(&zs_, 15 + 16);
        if (ret != Z_OK)
            throw EZDecompressionError(ret);
    }
    ~FirstMember() { inflateEnd(&zs_); }
    FirstMember(const FirstMember&) = delete;
    FirstMember& operator=(const FirstMember&) = delete;

    bool finished() const { return finished_; }
    Ending ending() const { return streamEnd_ ? Ending::Whole : Ending::CutShort; }

    // Fills [out, out + room) as far as the stream goes; returns the bytes written.
    size_t inflateInto(char* out, size_t room)
    {
        size_t written = 0;
        while (!finished_ && written < room) {
            if (zs_.avail_in == 0 && left_ > 0) {
                const size_t slice = std::min(left_, kMaxSlice);
                zs_.next_in = const_cast<unsigned char*>(next_);
                zs_.avail_in = static_cast<uInt>(slice);
                next_ += slice;
                left_ -= slice;
            }
            const size_t give = std::min(room - written, kMaxSlice);
            zs_.next_out = reinterpret_cast<unsigned char*>(out + written);
            zs_.avail_out = static_cast<uInt>(give);
            const int ret = inflate(&zs_, Z_NO_FLUSH);
            written += give - zs_.avail_out;
            switch (ret) {
            case Z_OK:
                break;
            case Z_STREAM_END:
                // Only the first member counts: bytes after its trailer are never looked at.
                finished_ = true;
                streamEnd_ = true;
                break;
            case Z_BUF_ERROR:
                // No progress was possible: a full output wants more room; otherwise the input
                // is used up, which ends a truncated stream without failure.
                if (zs_.avail_out != 0)
                    finished_ = true;
                break;
            case Z_NEED_DICT: // never with the gzip wrapper; not negative, so not a failure
                finished_ = true;
                break;
            default:
                throw EZDecompressionError(ret);
            }
        }
        return written;
    }

private:
    z_stream zs_{};
    const unsigned char* next_;
    size_t left_;
    bool finished_ = false;
    bool streamEnd_ = false;
};

uint32_t readLittleEndian32(const unsigned char* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The output size that a complete single-member stream states in its last four bytes, or 0.
// Only a hint: truncated input or trailing data make those bytes anything, so it is trusted
// only as far as a deflate stream of this size could produce it.
size_t statedSize(const char* data, size_t size)
{
    if (size < 18)
        return 0;
    const uint64_t stated =
        readLittleEndian32(reinterpret_cast<const unsigned char*>(data) + size - 4);
    return stated <= uint64_t{size} * kMaxDeflateRatio ? size_t(stated) : 0;
}

} // namespace

Inflated inflateFirstMember(const char* data, size_t size)
{
    FirstMember member(data, size);
    ByteBuffer out;
    // A first room of the stated size saves growing; a hint that cannot be had is dropped.
    bool reserved = false;
    if (const size_t stated = statedSize(data, size)) {
        try {
            out.reserve(stated);
            reserved = true;
        } catch (const EOutOfMemory&) {
        }
    }
    if (!reserved)
        out.reserve(std::max(kMinGrowth, std::min(size, size_t{16} << 20) * 4));

    size_t produced = 0;
    while (!member.finished()) {
        out.resize(produced);
        out.reserveMore(1);
        // A step at a time, its pages made present just before they are written: the room
        // reserved may be far more than the output (the stated size is only a hint).
        const size_t room = std::min(out.capacity() - produced, kStep);
        populate(out.data() + produced, room);
        produced += member.inflateInto(out.data() + produced, room);
    }
    out.resize(produced);
    out.shrinkToFit();
    return {std::move(out), member.ending()};
}

Ending inflateFirstMember(const char* data, size_t size, InflateSink& sink)
{
    FirstMember member(data, size);
    sink.expect(statedSize(data, size));
    // Not zeroed but made present at once: every piece is written before it is read.
    const auto piece = std::make_unique_for_overwrite<char[]>(kPiece);
    populate(piece.get(), kPiece);
    size_t carried = 0;
    do {
        const size_t filled = carried + member.inflateInto(piece.get() + carried, kPiece - carried);
        const bool last = member.finished();
        const size_t taken = sink.take(piece.get(), filled, last);
        carried = filled - taken;
        std::memmove(piece.get(), piece.get() + taken, carried);
    } while (!member.finished());
    return member.ending();
}
