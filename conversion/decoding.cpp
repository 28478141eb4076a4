/*
 * Turns Base64 text into compressed bytes and inflates the first gzip member, from a whole text in
 * one call or from pieces gathered by CompressedInput. There, append carries the decoder's state
 * across pieces, and finish adds the tail and gives up the buffer, leaving inflation to the
 * caller.
 */
#include "decoding.h"

#include "base/blank.h"
#include "base/pagefaults.h"

#include <algorithm>

ByteBuffer decodeBase64(QStringView text)
{
    ByteBuffer compressed(decodedSizeBound(static_cast<size_t>(text.size())));
    // Three quarters of a text that is held already, all of it written: present in one go
    // rather than a page fault at a time.
    populate(compressed.data(), compressed.size());
    compressed.resize(decodeLenientBase64(text, compressed.data()));
    return compressed;
}

Inflated decodeBase64Gzip(QStringView pasted)
{
    const ByteBuffer compressed = decodeBase64(pasted);
    return inflateFirstMember(compressed.data(), compressed.size());
}

Ending decodeBase64Gzip(QStringView pasted, InflateSink& sink)
{
    const ByteBuffer compressed = decodeBase64(pasted);
    return inflateFirstMember(compressed.data(), compressed.size(), sink);
}

void CompressedInput::expect(size_t textBytes)
{
    bytes_.reserve(bytes_.size() + Base64Decoder::roomFor(textBytes));
}

void CompressedInput::append(const char* text, size_t size)
{
    // Once a piece is not blank the answer stays false, so later pieces are not scanned.
    if (blank_)
        blank_ = ::isBlank(QByteArrayView(text, qsizetype(size)));
    const size_t room = Base64Decoder::roomFor(size);
    const size_t used = bytes_.size();
    bytes_.reserveMore(room);
    bytes_.resize(used + room);
    // Pages are made present just before they are written; a reservation may be far larger.
    populate(bytes_.data() + used, room);
    // Cut back to the bytes really decoded, else the unwritten rest would count as data and the
    // next piece would land behind it.
    bytes_.resize(used + decoder_.decode(text, size, bytes_.data() + used));
    static constexpr unsigned char kGzipStart[] = {0x1f, 0x8b, 0x08};
    // Compares only new bytes among the first three, so a signature split over pieces still
    // matches: with used 1 and 4 bytes held, indexes 1 and 2 are checked.
    for (size_t i = used; i < std::min(bytes_.size(), sizeof kGzipStart); ++i)
        noGzip_ = noGzip_ || static_cast<unsigned char>(bytes_.data()[i]) != kGzipStart[i];
}

ByteBuffer CompressedInput::finish()
{
    char last[2];
    const size_t lastSize = decoder_.finish(last);
    const size_t used = bytes_.size();
    // The decoder's last bytes must join before the buffer is moved out.
    bytes_.resize(used + lastSize);
    std::copy(last, last + lastSize, bytes_.data() + used);
    bytes_.shrinkToFit();
    ByteBuffer bytes = std::move(bytes_);
    bytes_ = ByteBuffer();
    blank_ = true;
    noGzip_ = false;
    return bytes;
}

QString cutShortMessage()
{
    return QStringLiteral(
        "O texto termina antes do fim do documento: o resultado está incompleto.");
}

QString noDocumentMessage()
{
    return QStringLiteral("O texto não contém um documento compactado.");
}
