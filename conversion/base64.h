#pragma once

// Lenient Base64 decoding: the standard alphabet of RFC 4648, where no input is ever rejected.

#include <QStringView>

#include <cstddef>
#include <cstdint>

// Decodes the Base64 symbols ("A"-"Z", "a"-"z", "0"-"9", "+", "/") of `in` into `out` and returns
// the number of bytes written. Every other unit ("=", line breaks, "-", "_", anything of 0x80 or
// above) is skipped as if it were absent, so the symbols form one sequence whatever stands
// between them. A last group of 2 or 3 symbols gives 1 or 2 bytes; a lone last symbol gives none.
//
// `out` needs room for decodedSizeBound(n) bytes and must not overlap `in`.
size_t decodeLenientBase64(const char* in, size_t n, char* out) noexcept;
size_t decodeLenientBase64(QStringView in, char* out) noexcept;

// The most bytes that `n` units can decode to.
constexpr size_t decodedSizeBound(size_t n) noexcept
{
    return n / 4 * 3 + (n % 4) * 3 / 4;
}

// The same decoding for a text that comes in pieces (read from a file or a pipe): the symbols of
// all the pieces form one sequence, so the bytes are those of the whole text decoded at once,
// wherever the pieces are cut. Up to three symbols of an unfinished group are carried from one
// piece to the next.
class Base64Decoder
{
public:
    // The most bytes that decode() can write for `n` more units, with the carry counted.
    static constexpr size_t roomFor(size_t n) noexcept { return (n + 3) / 4 * 3; }

    // Decodes the whole groups that the carry and `in` make into `out` (room for roomFor(n)
    // bytes, never overlapping `in`) and returns the number of bytes written.
    size_t decode(const char* in, size_t n, char* out) noexcept;
    // Ends the text: writes the bytes of its unfinished last group (two at most, as
    // decodeLenientBase64 does) and returns their number. The decoder then starts afresh.
    size_t finish(char* out) noexcept;

    struct Carry
    {
        uint32_t bits = 0;
        int symbols = 0;
    };

private:
    Carry carry_;
};
