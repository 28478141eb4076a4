// The lenient Base64 decoder against a plain rendering of its rule, in every form it has.

#include "check.h"

#include "conversion/base64.h"

#include "support/referencebase64.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string reference(QStringView text)
{
    const QByteArray bytes = referenceBase64Decode(text);
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each byte a character: bytes of 0x80 and above are no symbols either way.
    const QString latin1 =
        QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::string expected = reference(latin1);

    std::vector<char> out(decodedSizeBound(size) + 1, '\x5a');
    const size_t n = decodeLenientBase64(reinterpret_cast<const char*>(data), size, out.data());
    FUZZ_CHECK(n <= decodedSizeBound(size));
    FUZZ_CHECK(out[decodedSizeBound(size)] == '\x5a'); // nothing written past the bound
    FUZZ_CHECK(std::string(out.data(), n) == expected);

    // As text: each byte a character, and the same bytes read as UTF-16 units too, where every
    // unit above 0x7F must be skipped even when its low byte is a symbol.
    std::vector<char> fromText(decodedSizeBound(size) + 1);
    const size_t k = decodeLenientBase64(QStringView(latin1), fromText.data());
    FUZZ_CHECK(std::string(fromText.data(), k) == expected);

    std::vector<char16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    const QStringView view(units.data(), qsizetype(units.size()));
    std::vector<char> fromUnits(decodedSizeBound(units.size()) + 1);
    const size_t j = decodeLenientBase64(view, fromUnits.data());
    FUZZ_CHECK(std::string(fromUnits.data(), j) == reference(view));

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
