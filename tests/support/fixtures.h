#pragma once

// Small compressed fixtures, made with zlib where they are used: by the tests, the fuzz corpus
// generator and the benchmarks.

#include <QByteArray>
#include <QString>

#include <cstdint>

struct GzipOptions
{
    uint8_t method = 8;
    uint8_t flags = 0; // FTEXT 1, FHCRC 2, FEXTRA 4, FNAME 8, FCOMMENT 16, reserved 32..128
    QByteArray extra;
    QByteArray name;
    QByteArray comment;
    uint32_t mtime = 0;
    uint8_t extraFlags = 0;
    uint8_t os = 3;
    int headerCrcDelta = 0;
    uint32_t crcDelta = 0;
    uint32_t lengthDelta = 0;
};

enum GzipFlag : uint8_t {
    FTEXT = 1,
    FHCRC = 2,
    FEXTRA = 4,
    FNAME = 8,
    FCOMMENT = 16,
};

// One gzip member holding `data`, with the header and trailer that `options` describe.
QByteArray gzipMember(const QByteArray& data, const GzipOptions& options = {});
QByteArray zlibStream(const QByteArray& data);
QByteArray rawDeflate(const QByteArray& data);
// The size of the header that gzipMember writes for `options`.
int gzipHeaderSize(const GzipOptions& options);

// A gzip member of `size` bytes, `head` and then zeros, made without holding them: a gzip bomb of
// about a thousandth of its size.
QByteArray gzipOfZeros(qint64 size, const QByteArray& head = {});

QString base64Text(const QByteArray& bytes);
// An XML document of about `size` bytes on one line, as web services send them.
QByteArray sampleXml(int size);
QByteArray fromHex(const char* hex);
// `text` in UTF-16 of either byte order, without a byte-order mark.
QByteArray utf16(const QString& text, bool bigEndian);
