// The whole decoding road (text in, document or failure out) against zlib's own inflate loop on
// the same bytes. The first input byte chooses what the rest is: a Base64 text as pasted, or the
// gzip bytes themselves (Base64-encoded here), so that the fuzzer reaches deep into inflate.

#include "check.h"

#include "base/exceptions.h"
#include "conversion/base64.h"
#include "conversion/codepage.h"
#include "conversion/decoding.h"
#include "conversion/resultstream.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <zlib.h>

namespace {

struct Outcome
{
    bool failed = false;
    QString message;
    QByteArray document;
    bool cutShort = false;
};

// zlib the plain way: all the input at once, output in small blocks, stop at the end of the
// first member or when no progress is possible.
Outcome reference(const QByteArray& gzip)
{
    Outcome o;
    z_stream zs{};
    const int init = inflateInit2(&zs, 31);
    if (init != Z_OK)
        return {true, QString::number(init), {}};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.constData()));
    zs.avail_in = uInt(gzip.size());
    unsigned char block[4096];
    for (;;) {
        zs.next_out = block;
        zs.avail_out = sizeof block;
        const int ret = inflate(&zs, Z_NO_FLUSH);
        o.document.append(reinterpret_cast<const char*>(block),
                          qsizetype(sizeof block - zs.avail_out));
        if (ret == Z_STREAM_END)
            break;
        if (ret == Z_NEED_DICT || (ret == Z_BUF_ERROR && zs.avail_out != 0)) {
            o.cutShort = true;
            break;
        }
        if (ret < 0 && ret != Z_BUF_ERROR) {
            static const char* const messages[] = {"",
                                                   "file error",
                                                   "stream error",
                                                   "data error",
                                                   "insufficient memory",
                                                   "buffer error",
                                                   "incompatible version"};
            o = {true, QString::fromLatin1(messages[-ret]), {}};
            break;
        }
    }
    inflateEnd(&zs);
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QString text;
    QByteArray gzip;
    if (data[0] & 1) {
        gzip = rest;
        text = QString::fromLatin1(rest.toBase64());
    } else {
        text = QString::fromLatin1(rest);
        std::string decoded(decodedSizeBound(size_t(text.size())), '\0');
        decoded.resize(decodeLenientBase64(QStringView(text), decoded.data()));
        gzip = QByteArray(decoded.data(), qsizetype(decoded.size()));
    }
    const Outcome expected = reference(gzip);

    Outcome whole;
    try {
        const Inflated out = decodeBase64Gzip(QStringView(text));
        whole.document = QByteArray(out.document.data(), qsizetype(out.document.size()));
        whole.cutShort = out.ending == Ending::CutShort;
    } catch (const EZDecompressionError& e) {
        whole = {true, e.message(), {}};
    }
    FUZZ_CHECK(whole.failed == expected.failed);
    FUZZ_CHECK(whole.message == expected.message);
    FUZZ_CHECK(whole.document == expected.document);
    FUZZ_CHECK(whole.cutShort == expected.cutShort);

    // The window's road: the same document as text, through the stream, in two code pages.
    for (const char* name : {"UTF-8", "CP1252"}) {
        const CodePage cp(name);
        ResultStream stream(cp);
        bool failed = false;
        try {
            const Ending ending = decodeBase64Gzip(QStringView(text), stream);
            FUZZ_CHECK((ending == Ending::CutShort) == expected.cutShort);
        } catch (const EZDecompressionError& e) {
            failed = true;
            FUZZ_CHECK(e.message() == expected.message);
        }
        FUZZ_CHECK(failed == expected.failed);
        if (!failed) {
            const QString shown = stream.DataString();
            FUZZ_CHECK(shown ==
                       cp.decode(expected.document.constData(), size_t(expected.document.size())));
            FUZZ_CHECK(cp.encode(shown) == expected.document);
        }
    }
    return 0;
}
