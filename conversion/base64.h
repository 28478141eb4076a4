#pragma once

// Lenient Base64 decoding: the standard alphabet of RFC 4648, where no input is ever rejected.

#include <QStringView>

#include <cstddef>

// Decodes the Base64 symbols ("A"-"Z", "a"-"z", "0"-"9", "+", "/") of `in` into `out` and returns
// the number of bytes written. Every other unit ("=", line breaks, "-", "_", anything of 0x80 or
// above) is skipped as if it were absent, so the symbols form one sequence whatever stands
// between them. A last group of 2 or 3 symbols gives 1 or 2 bytes; a lone last symbol gives none.
//
// `out` needs room for decodedSizeBound(n) bytes. The byte form may decode in place
// (out == in): the output never overtakes the input.
size_t decodeLenientBase64(const char* in, size_t n, char* out) noexcept;
size_t decodeLenientBase64(QStringView in, char* out) noexcept;

// The most bytes that `n` units can decode to.
constexpr size_t decodedSizeBound(size_t n) noexcept
{
    return n / 4 * 3 + (n % 4) * 3 / 4;
}
