// The lenient Base64 decoder against a plain rendering of its rule, in every form it has.

#include "check.h"

#include "conversion/base64.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string reference(const uint8_t* data, size_t size)
{
    std::vector<int> values;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        if (v >= 0)
            values.push_back(v);
    }
    std::string out;
    for (size_t i = 0; i + 1 < values.size(); i += 4) {
        const int a = values[i], b = values[i + 1];
        out += char(a << 2 | b >> 4);
        if (i + 2 < values.size())
            out += char((b & 0x0F) << 4 | values[i + 2] >> 2);
        if (i + 3 < values.size())
            out += char((values[i + 2] & 0x03) << 6 | values[i + 3]);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string expected = reference(data, size);

    std::vector<char> out(decodedSizeBound(size) + 1, '\x5a');
    const size_t n = decodeLenientBase64(reinterpret_cast<const char*>(data), size, out.data());
    FUZZ_CHECK(n <= decodedSizeBound(size));
    FUZZ_CHECK(out[decodedSizeBound(size)] == '\x5a'); // nothing written past the bound
    FUZZ_CHECK(std::string(out.data(), n) == expected);

    std::vector<char> inPlace(reinterpret_cast<const char*>(data),
                              reinterpret_cast<const char*>(data) + size);
    const size_t m = decodeLenientBase64(inPlace.data(), size, inPlace.data());
    FUZZ_CHECK(std::string(inPlace.data(), m) == expected);

    // As text: each byte a character, and the same bytes read as UTF-16 units too, where every
    // unit above 0x7F must be skipped even when its low byte is a symbol.
    const QString latin1 =
        QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<char> fromText(decodedSizeBound(size) + 1);
    const size_t k = decodeLenientBase64(QStringView(latin1), fromText.data());
    FUZZ_CHECK(std::string(fromText.data(), k) == expected);

    std::vector<char16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    std::vector<uint8_t> asciiOnly;
    for (char16_t u : units)
        asciiOnly.push_back(u < 0x80 ? uint8_t(u) : uint8_t(0x80));
    const QStringView view(units.data(), qsizetype(units.size()));
    std::vector<char> fromUnits(decodedSizeBound(units.size()) + 1);
    const size_t j = decodeLenientBase64(view, fromUnits.data());
    FUZZ_CHECK(std::string(fromUnits.data(), j) == reference(asciiOnly.data(), asciiOnly.size()));

    // In pieces, cut where the input's own bytes say (so the fuzzer steers the cuts): the
    // carry between pieces must give the bytes of the whole.
    Base64Decoder decoder;
    std::string pieces;
    for (size_t at = 0; at < size;) {
        const size_t piece = std::min<size_t>(size - at, data[at] % 7 + 1);
        std::vector<char> room(Base64Decoder::roomFor(piece) + 1, '\x5a');
        const size_t got =
            decoder.decode(reinterpret_cast<const char*>(data) + at, piece, room.data());
        FUZZ_CHECK(got <= Base64Decoder::roomFor(piece));
        FUZZ_CHECK(room[Base64Decoder::roomFor(piece)] == '\x5a');
        pieces.append(room.data(), got);
        at += piece;
    }
    char last[2];
    pieces.append(last, decoder.finish(last));
    FUZZ_CHECK(pieces == expected);
    return 0;
}
