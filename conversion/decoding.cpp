#include "decoding.h"

#include "base64.h"
#include "gzipinflate.h"

ByteBuffer decodeBase64Gzip(QStringView pasted)
{
    ByteBuffer compressed(decodedSizeBound(static_cast<size_t>(pasted.size())));
    compressed.resize(decodeLenientBase64(pasted, compressed.data()));
    return inflateFirstMember(compressed.data(), compressed.size());
}

ByteBuffer decodeBase64Gzip(ByteBuffer&& base64Text)
{
    ByteBuffer compressed = std::move(base64Text);
    compressed.resize(decodeLenientBase64(compressed.data(), compressed.size(), compressed.data()));
    // The decoded bytes take three quarters of the text's room; the rest goes back now,
    // before the output grows.
    compressed.shrinkToFit();
    return inflateFirstMember(compressed.data(), compressed.size());
}
