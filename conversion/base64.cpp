#include "base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t kSkip = 0x80;

constexpr std::array<uint8_t, 256> kSymbolValues = [] {
    std::array<uint8_t, 256> t{};
    t.fill(kSkip);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i)
        t[static_cast<uint8_t>(alphabet[i])] = i;
    return t;
}();

inline uint32_t symbolValue(char c) noexcept
{
    return kSymbolValues[static_cast<uint8_t>(c)];
}

// Non-ASCII units are all skipped: in UTF-8 they would be bytes of 0x80 and above.
inline uint32_t symbolValue(char16_t c) noexcept
{
    return c < 0x80 ? kSymbolValues[c] : kSkip;
}

template <typename Unit> size_t decode(const Unit* in, size_t n, char* out) noexcept
{
    const Unit* const end = in + n;
    char* o = out;
    uint32_t bits = 0;
    int symbols = 0; // of the group under construction
    while (in != end) {
        // Whole groups of four symbols with nothing between them are the common case.
        if (symbols == 0) {
            while (end - in >= 4) {
                // The four units are read before anything is stored: the byte form may decode
                // in place.
                Unit u[4];
                std::memcpy(u, in, sizeof u);
                const uint32_t a = symbolValue(u[0]);
                const uint32_t b = symbolValue(u[1]);
                const uint32_t c = symbolValue(u[2]);
                const uint32_t d = symbolValue(u[3]);
                if ((a | b | c | d) & kSkip)
                    break;
                const uint32_t v = a << 18 | b << 12 | c << 6 | d;
                o[0] = static_cast<char>(v >> 16);
                o[1] = static_cast<char>(v >> 8);
                o[2] = static_cast<char>(v);
                o += 3;
                in += 4;
            }
            if (in == end)
                break;
        }
        const uint32_t s = symbolValue(*in++);
        if (s & kSkip)
            continue;
        bits = bits << 6 | s;
        if (++symbols == 4) {
            o[0] = static_cast<char>(bits >> 16);
            o[1] = static_cast<char>(bits >> 8);
            o[2] = static_cast<char>(bits);
            o += 3;
            bits = 0;
            symbols = 0;
        }
    }
    // The bits left over in the last symbol are dropped.
    if (symbols == 2) {
        *o++ = static_cast<char>(bits >> 4);
    } else if (symbols == 3) {
        *o++ = static_cast<char>(bits >> 10);
        *o++ = static_cast<char>(bits >> 2);
    }
    return static_cast<size_t>(o - out);
}

} // namespace

size_t decodeLenientBase64(const char* in, size_t n, char* out) noexcept
{
    return decode(in, n, out);
}

size_t decodeLenientBase64(QStringView in, char* out) noexcept
{
    return decode(in.utf16(), static_cast<size_t>(in.size()), out);
}
