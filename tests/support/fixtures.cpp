/*
 * Builds compressed, encoded and XML test data in memory. A gzip member is put together by hand
 * from a header, a raw deflate body and a trailer, so that the options can falsify single fields,
 * while the large stream of zeros leaves the wrapping to zlib. The functions keep no state between
 * calls apart from one constant block of zeros.
 */
#include "fixtures.h"

#include <zlib.h>

#include <algorithm>

namespace {

QByteArray deflateWith(const QByteArray& data, int windowBits)
{
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // `deflateBound` gives room for the whole result, so a single call with Z_FINISH is enough.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))) + 64, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Lowest byte first: 0x1234 in two bytes gives 34 12.
void appendLittleEndian(QByteArray& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(value >> (8 * i)));
}

// The optional parts must follow in this order, each only if its flag is set, because a reader
// finds them by position.
QByteArray header(const GzipOptions& o)
{
    QByteArray h;
    h.append('\x1f').append('\x8b').append(char(o.method)).append(char(o.flags));
    appendLittleEndian(h, o.mtime, 4);
    h.append(char(o.extraFlags)).append(char(o.os));
    if (o.flags & FEXTRA) {
        appendLittleEndian(h, uint32_t(o.extra.size()), 2);
        h.append(o.extra);
    }
    if (o.flags & FNAME)
        h.append(o.name).append('\0');
    if (o.flags & FCOMMENT)
        h.append(o.comment).append('\0');
    if (o.flags & FHCRC) {
        // The header's checksum is the low 16 bits of a CRC-32 over everything written so far, so
        // it has to come last. A delta other than zero makes it wrong.
        const uint32_t crc =
            crc32(0, reinterpret_cast<const Bytef*>(h.constData()), uInt(h.size()));
        appendLittleEndian(h, (crc + uint32_t(o.headerCrcDelta)) & 0xFFFF, 2);
    }
    return h;
}

} // namespace

QByteArray gzipMember(const QByteArray& data, const GzipOptions& options)
{
    QByteArray out = header(options);
    out.append(rawDeflate(data));
    const uint32_t crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
    // The trailer describes the uncompressed data: its CRC-32, then its length modulo 2^32. Zero
    // deltas leave both correct.
    appendLittleEndian(out, crc + options.crcDelta, 4);
    appendLittleEndian(out, uint32_t(data.size()) + options.lengthDelta, 4);
    return out;
}

int gzipHeaderSize(const GzipOptions& options)
{
    return int(header(options).size());
}

QByteArray gzipOfZeros(qint64 size, const QByteArray& head)
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_RLE);
    static const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    // Counts the zeros still to come, so `size` must be at least the length of `head`.
    qint64 left = size - head.size();
    const QByteArray* from = &head;
    int flush = Z_NO_FLUSH;
    do {
        // The first pass feeds only `head`, later ones up to 1 MiB of zeros. With no head and a
        // size of 3 MiB, that makes an empty pass and three full ones, the last with Z_FINISH.
        const qint64 piece = from == &head ? head.size() : std::min<qint64>(left, zeros.size());
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(from->constData()));
        zs.avail_in = uInt(piece);
        if (from == &head)
            from = &zeros;
        else
            left -= piece;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full buffer may mean that more output is waiting, so it is drained before new input is
        // set.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&zs);
    return out;
}

QByteArray zlibStream(const QByteArray& data)
{
    return deflateWith(data, 15);
}

QByteArray rawDeflate(const QByteArray& data)
{
    // Negative window bits make zlib leave out its header and checksum.
    return deflateWith(data, -15);
}

QString base64Text(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray sampleXml(int size)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\">";
    // Stops within 12 bytes of `size` to leave room for the closing tag, but the last item may
    // overshoot.
    for (int i = 0; xml.size() < size - 12; ++i)
        xml += "<det nItem=\"" + QByteArray::number(i) + "\"><prod><cProd>" +
               QByteArray::number(i * 7919 % 100000) + "</cProd><vProd>" +
               QByteArray::number(i % 1000) + ".00</vProd></prod></det>";
    return xml + "</nfeProc>";
}

QByteArray fromHex(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// Writes no byte order mark. "A" gives 00 41 in big endian and 41 00 otherwise, and a character
// beyond 16 bits comes out as its two surrogates.
QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray out;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        out.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return out;
}
