// The distribution response reader on any input: no crash, only its documented failures; every
// docZip's bytes inflate, if at all, to what the road gives, and a document written (under the
// name the reader gives, inside the folder) holds exactly those bytes; the key found in pieces is
// the key found whole; a response read as text gives what its bytes give. The first input byte
// chooses what the rest is:
// - even: the response itself, as bytes;
// - odd: documents, separated by 0xFF bytes, that the target packs into docZips of a response it
//   builds (bare or in a SOAP envelope, escaped or not, by the first byte's other bits), so that
//   what comes out can be checked against what went in.

#include "check.h"

#include "base/blank.h"
#include "conversion/gzipinflate.h"
#include "files/documentfile.h"
#include "response/accesskey.h"
#include "response/distribution.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>
#include <zlib.h>

namespace {

QByteArray gzip(const QByteArray& data)
{
    z_stream zs{};
    deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size())) + 32), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    FUZZ_CHECK(deflate(&zs, Z_FINISH) == Z_STREAM_END);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

QByteArray escaped(QByteArray xml)
{
    return xml.replace('&', "&amp;")
        .replace('<', "&lt;")
        .replace('>', "&gt;")
        .replace('"', "&quot;");
}

QByteArray builtResponse(uint8_t form, const std::vector<QByteArray>& documents)
{
    QByteArray zips;
    for (size_t i = 0; i < documents.size(); ++i)
        zips +=
            "<ns:docZip NSU=\"" + QByteArray::number(qulonglong(i + 1)).rightJustified(15, '0') +
            "\" schema=\"procNFe_v4.00.xsd\">" + gzip(documents[i]).toBase64() + "</ns:docZip>\n";
    QByteArray response =
        "<ns:retDistDFeInt xmlns:ns=\"http://www.portalfiscal.inf.br/nfe\"><ns:cStat>138"
        "</ns:cStat><ns:loteDistDFeInt>" +
        zips + "</ns:loteDistDFeInt></ns:retDistDFeInt>";
    if (form & 2)
        response = escaped(response);
    if (form & 4)
        response = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
                   "<Result>" +
                   response + "</Result></s:Body></s:Envelope>";
    else if (form & 2)
        response = "<log>" + response + "</log>";
    return response;
}

class Checker : public DistributionHandler
{
public:
    explicit Checker(const QString& folder)
        : folder_(folder)
    {
    }

    void status(const DistributionStatus&) override { FUZZ_CHECK(++statuses == 1); }

    void document(DocZip&& doc) override
    {
        FUZZ_CHECK(statuses == 1);
        FUZZ_CHECK(doc.position == ++documents);
        // No memory limit is set: a text always decodes, unless its first bytes are no gzip
        // header, which fails it at once as inflating would.
        if (doc.failure) {
            try {
                std::rethrow_exception(doc.failure);
            } catch (const EZDecompressionError&) {
                gzips.emplace_back();
                return;
            }
        }
        gzips.emplace_back(doc.gzip.data(), qsizetype(doc.gzip.size()));
        QByteArray got;
        try {
            const Inflated inflated = inflateFirstMember(doc.gzip.data(), doc.gzip.size());
            got = QByteArray(inflated.document.data(), qsizetype(inflated.document.size()));
        } catch (const EZDecompressionError&) {
            return;
        }
        // The key, fed in pieces of every size up to a few bytes, is the key of the whole.
        const QString key = accessKey(got);
        AccessKeyScanner scanner;
        const qsizetype piece = 1 + got.size() % 5;
        for (qsizetype at = 0; at < got.size() && !scanner.done(); at += piece)
            scanner.feed(QByteArrayView(got).sliced(at, std::min(piece, got.size() - at)));
        scanner.finish();
        FUZZ_CHECK(scanner.done() && scanner.key() == key);

        // Written under its name, the document lands in the folder and holds those bytes.
        const QString name = documentFileName(doc);
        FUZZ_CHECK(!name.contains(u'/') && name.endsWith(QStringLiteral(".xml")));
        FUZZ_CHECK(name != QStringLiteral(".") && name != QStringLiteral(".."));
        const QString path = folder_ + u'/' + name;
        try {
            // A blank document is no document: nothing is written for it. What was inflated is
            // what is saved, a document cut short as far as it went.
            const auto inflate = [&](InflateSink& sink) {
                return inflateFirstMember(doc.gzip.data(), doc.gzip.size(), sink);
            };
            if (SalvarArquivo(QFile::encodeName(path), inflate, CutShortDocument::Saved) ==
                DocumentSaved::Blank) {
                FUZZ_CHECK(isBlank(QByteArrayView(got)) && !QFile::exists(path));
                decoded.push_back(got);
                return;
            }
        } catch (const EInOutError& e) {
            // An NSU of many digits makes a name too long; nothing else may fail here.
            FUZZ_CHECK(path.size() > 259 && e.message() == QStringLiteral("Invalid filename"));
            return;
        }
        QFile written(path);
        FUZZ_CHECK(written.open(QIODevice::ReadOnly));
        FUZZ_CHECK(written.readAll() == got);
        written.remove();
        decoded.push_back(got);
    }

    int statuses = 0;
    int documents = 0;
    std::vector<QByteArray> decoded;
    std::vector<QByteArray> gzips;

private:
    QString folder_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::unique_ptr<QTemporaryDir> root = std::make_unique<QTemporaryDir>();
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    std::vector<QByteArray> documents;
    QByteArray response = rest;
    if (data[0] & 1) {
        for (const QByteArray& piece : rest.split('\xff'))
            documents.push_back(piece);
        response = builtResponse(data[0], documents);
    }

    QBuffer device(&response);
    device.open(QIODevice::ReadOnly);
    Checker checker(root->path());
    int count = -1;
    QString error;
    try {
        count = readDistributionResponse(device, checker);
    } catch (const EMalformedResponse& e) {
        error = e.message();
        FUZZ_CHECK(error.startsWith(QStringLiteral("malformed XML at line ")) ||
                   error.startsWith(QStringLiteral("the response has a DTD (<!DOCTYPE ...>) at "
                                                   "line ")));
    }
    FUZZ_CHECK(checker.statuses == 1);
    if (count >= 0)
        FUZZ_CHECK(count == checker.documents);
    if (data[0] & 1) {
        // What went in comes out, whole and in order.
        FUZZ_CHECK(count == int(documents.size()));
        FUZZ_CHECK(checker.decoded == documents);
    }

    // The same response as text, where its bytes are UTF-8 that names no encoding, gives the
    // same bytes of every docZip and the same outcome.
    // (No NUL either: four bytes like "<\0?\0" are how UTF-16 is told without a declaration.)
    if (!response.contains("encoding") && !response.contains('\0') && response.isValidUtf8()) {
        struct Gzips : DistributionHandler
        {
            void status(const DistributionStatus&) override {}
            void document(DocZip&& doc) override
            {
                gzips.emplace_back(doc.gzip.data(), qsizetype(doc.gzip.size()));
            }
            std::vector<QByteArray> gzips;
        } text;
        QString textError;
        try {
            readDistributionResponse(QStringView(QString::fromUtf8(response)), text);
        } catch (const EMalformedResponse& e) {
            textError = e.message();
        }
        FUZZ_CHECK(textError.isEmpty() == error.isEmpty());
        FUZZ_CHECK(text.gzips == checker.gzips);
    }
    return 0;
}
