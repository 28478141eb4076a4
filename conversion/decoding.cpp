#include "decoding.h"

#include "base64.h"

namespace {

ByteBuffer decodedBase64(QStringView text)
{
    ByteBuffer compressed(decodedSizeBound(static_cast<size_t>(text.size())));
    compressed.resize(decodeLenientBase64(text, compressed.data()));
    return compressed;
}

ByteBuffer decodedBase64InPlace(ByteBuffer&& text)
{
    ByteBuffer compressed = std::move(text);
    compressed.resize(decodeLenientBase64(compressed.data(), compressed.size(), compressed.data()));
    // The decoded bytes take three quarters of the text's room; the rest goes back now,
    // before the output grows.
    compressed.shrinkToFit();
    return compressed;
}

} // namespace

Inflated decodeBase64Gzip(QStringView pasted)
{
    const ByteBuffer compressed = decodedBase64(pasted);
    return inflateFirstMember(compressed.data(), compressed.size());
}

Inflated decodeBase64Gzip(ByteBuffer&& base64Text)
{
    const ByteBuffer compressed = decodedBase64InPlace(std::move(base64Text));
    return inflateFirstMember(compressed.data(), compressed.size());
}

Ending decodeBase64Gzip(QStringView pasted, InflateSink& sink)
{
    const ByteBuffer compressed = decodedBase64(pasted);
    return inflateFirstMember(compressed.data(), compressed.size(), sink);
}

Ending decodeBase64Gzip(ByteBuffer&& base64Text, InflateSink& sink)
{
    const ByteBuffer compressed = decodedBase64InPlace(std::move(base64Text));
    return inflateFirstMember(compressed.data(), compressed.size(), sink);
}

QString cutShortMessage()
{
    return QStringLiteral(
        "O texto termina antes do fim do documento: o resultado está incompleto.");
}
