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

// Decodes whole groups into `out` and leaves the symbols of an unfinished group in `carry`.
template <typename Unit>
size_t decodeGroups(const Unit* in, size_t n, char* out, Base64Decoder::Carry& carry) noexcept
{
    const Unit* const end = in + n;
    char* o = out;
    uint32_t bits = carry.bits;
    int symbols = carry.symbols; // of the group under construction
    while (in != end) {
        // Whole groups of four symbols with nothing between them are the common case.
        if (symbols == 0) {
            while (end - in >= 4) {
                // The four units in one read, wherever they are aligned.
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
    carry = {bits, symbols};
    return static_cast<size_t>(o - out);
}

// The bytes of an unfinished last group; the bits left over in its last symbol are dropped.
size_t decodeLastGroup(Base64Decoder::Carry carry, char* out) noexcept
{
    if (carry.symbols == 2) {
        out[0] = static_cast<char>(carry.bits >> 4);
        return 1;
    }
    if (carry.symbols == 3) {
        out[0] = static_cast<char>(carry.bits >> 10);
        out[1] = static_cast<char>(carry.bits >> 2);
        return 2;
    }
    return 0;
}

template <typename Unit> size_t decode(const Unit* in, size_t n, char* out) noexcept
{
    Base64Decoder::Carry carry;
    const size_t written = decodeGroups(in, n, out, carry);
    return written + decodeLastGroup(carry, out + written);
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

size_t Base64Decoder::decode(const char* in, size_t n, char* out) noexcept
{
    return decodeGroups(in, n, out, carry_);
}

size_t Base64Decoder::finish(char* out) noexcept
{
    const size_t written = decodeLastGroup(carry_, out);
    carry_ = {};
    return written;
}
