#pragma once

// Inflating the first member of a gzip stream (RFC 1952) with zlib.
//
// What every form here promises:
// - the stream is read by zlib with window bits 31 (the gzip wrapper only, header and trailer
//   checked), and bytes after the first member's trailer are never looked at;
// - input that ends before the member is complete gives all the output that it decodes to, no
//   failure, and the ending CutShort; a check whose four trailer bytes are missing is not made;
// - a negative zlib result raises EZDecompressionError with zlib's fixed message for it ("data
//   error" for every malformed input); Z_BUF_ERROR only ends the input;
// - output that would outgrow the memory available raises EOutOfMemory.

#include "base/bytebuffer.h"

#include <cstddef>

// How the input of the first member ended.
enum class Ending {
    Whole,    // the member's trailer was read and its checks held
    CutShort, // the input ended first: in the header, the data or the trailer
};

struct Inflated
{
    ByteBuffer document;
    Ending ending = Ending::Whole;
};

// All the output and how the input ended, or a failure and nothing.
Inflated inflateFirstMember(const char* data, size_t size);

// Where the streaming form puts the output, a piece at a time.
class InflateSink
{
public:
    virtual ~InflateSink() = default;
    // A guess at the whole output's size, before the first piece (it may be wrong).
    virtual void expect(size_t bytes) { (void)bytes; }
    // Takes a piece of the output and returns how many of its bytes it took. Bytes not taken (a
    // few at most: a character cut at the end of the piece) come again at the start of the next
    // piece. The last piece comes with `last` set and must be taken whole.
    virtual size_t take(const char* bytes, size_t size, bool last) = 0;
};

// The output handed to `sink` as it comes, so that no copy of the whole output is made here;
// gives how the input ended. A failure can come after pieces were taken: they are then not the
// document, and whoever owns the sink must drop them.
[[nodiscard]] Ending inflateFirstMember(const char* data, size_t size, InflateSink& sink);
