#include "distribution.h"

#include "decoding.h"

#include <QIODevice>
#include <QList>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace {

// The response is read in pieces of this size, and an escaped response is handed on in pieces
// of this many characters.
constexpr qint64 kPiece = 64 * 1024;

// An escaped response inside an escaped response is read too, but not without end: each level
// holds its text whole.
constexpr int kMaxEscapeLevels = 3;

// What the levels of one response share: the handler, the status and the count of documents.
struct Response
{
    explicit Response(DistributionHandler& h)
        : handler(h)
    {
    }

    void reportStatus()
    {
        if (statusReported)
            return;
        statusReported = true;
        handler.status(status);
    }

    DistributionHandler& handler;
    DistributionStatus status;
    bool statusReported = false;
    int documents = 0;
};

// One XML level: the response itself, or a response stored as escaped text in one of its
// elements. Tokens are read as far as the data given so far reaches.
class Level
{
public:
    // `where` names, for the messages of an escaped level, the element whose text it reads.
    Level(Response& response, int escapeLevel, QString where = {})
        : response_(response)
        , escapeLevel_(escapeLevel)
        , where_(std::move(where))
    {
    }

    void add(const QByteArray& bytes)
    {
        reader_.addData(bytes);
        readTokens();
    }

    // An escaped level gets characters; a surrogate pair is never split between two pieces.
    void add(QStringView text)
    {
        while (!text.isEmpty()) {
            qsizetype length = std::min<qsizetype>(text.size(), kPiece);
            if (length < text.size() && text[length - 1].isHighSurrogate())
                --length;
            reader_.addData(text.first(length).toString());
            readTokens();
            text = text.sliced(length);
        }
    }

    // The data has ended: the document must be whole.
    void finish()
    {
        readTokens();
        if (ended_)
            return;
        // After the root element, the reader waits for comments that could still follow.
        if (rootClosed_ && reader_.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            return;
        fail();
    }

private:
    void readTokens()
    {
        while (!ended_) {
            const QXmlStreamReader::TokenType token = reader_.readNext();
            if (reader_.hasError()) {
                if (reader_.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                    return; // more data to come
                fail();
            }
            switch (token) {
            case QXmlStreamReader::StartElement:
                startElement();
                break;
            case QXmlStreamReader::EndElement:
                endElement();
                break;
            case QXmlStreamReader::Characters:
                characters(reader_.text());
                break;
            case QXmlStreamReader::EndDocument:
                ended_ = true;
                break;
            default:
                break;
            }
        }
    }

    [[noreturn]] void fail() const
    {
        QString at = QStringLiteral("line %1, column %2")
                         .arg(reader_.lineNumber())
                         .arg(reader_.columnNumber());
        if (!where_.isEmpty())
            at += QLatin1Char(' ') + where_;
        throw EMalformedResponse(
            QStringLiteral("malformed XML at %1: %2").arg(at, reader_.errorString()));
    }

    void startElement()
    {
        ++depth_;
        if (docZipDepth_ != 0)
            return; // whatever a docZip holds is its text
        const QStringView name = reader_.name();
        if (name == u"docZip") {
            docZipDepth_ = depth_;
            doc_ = DocZip();
            doc_.position = ++response_.documents;
            for (const QXmlStreamAttribute& a : reader_.attributes()) {
                if (a.name() == u"NSU")
                    doc_.nsu = a.value().toString();
                else if (a.name() == u"schema")
                    doc_.schema = a.value().toString();
            }
            return;
        }
        if (statusField_ == nullptr && !response_.statusReported) {
            DistributionStatus& s = response_.status;
            QString* field = name == u"cStat"     ? &s.cStat
                             : name == u"xMotivo" ? &s.xMotivo
                             : name == u"ultNSU"  ? &s.ultNSU
                             : name == u"maxNSU"  ? &s.maxNSU
                                                  : nullptr;
            if (field && field->isEmpty()) {
                statusField_ = field;
                statusDepth_ = depth_;
            }
        }
        if (escapeLevel_ < kMaxEscapeLevels && escapedDepth_ == 0)
            lastStart_ = {name.toString(), reader_.lineNumber(), depth_};
    }

    void endElement()
    {
        if (depth_ == docZipDepth_) {
            docZipDepth_ = 0;
            try {
                doc_.decoded = decodeBase64Gzip(QStringView(doc_.text));
            } catch (const std::exception&) {
                doc_.failure = describeCurrentException().shown;
            }
            response_.reportStatus();
            response_.handler.document(std::move(doc_));
            doc_ = DocZip();
        } else if (depth_ == statusDepth_) {
            *statusField_ = statusField_->simplified();
            statusField_ = nullptr;
            statusDepth_ = 0;
        } else if (depth_ == escapedDepth_) {
            escaped_->finish();
            escaped_.reset();
            escapedDepth_ = 0;
        }
        --depth_;
        if (depth_ == 0)
            rootClosed_ = true;
    }

    void characters(QStringView text)
    {
        if (docZipDepth_ != 0) {
            doc_.text += text;
        } else if (statusField_ != nullptr) {
            *statusField_ += text;
        } else if (escapedDepth_ != 0) {
            escaped_->add(text);
        } else if (depth_ == lastStart_.depth && text.trimmed().startsWith(u'<')) {
            // A response stored as text, as programs log it: read it as XML in turn.
            escapedDepth_ = depth_;
            escaped_ =
                std::make_unique<Level>(response_, escapeLevel_ + 1,
                                        QStringLiteral("in the escaped text of %1 at line %2")
                                            .arg(lastStart_.name)
                                            .arg(lastStart_.line));
            escaped_->add(text);
        }
    }

    struct Start
    {
        QString name;
        qint64 line = 0;
        int depth = -1;
    };

    QXmlStreamReader reader_;
    Response& response_;
    const int escapeLevel_;
    const QString where_;
    int depth_ = 0;
    bool rootClosed_ = false;
    bool ended_ = false;
    int docZipDepth_ = 0; // the docZip being read, or 0
    DocZip doc_;
    QString* statusField_ = nullptr; // the status element being read
    int statusDepth_ = 0;
    Start lastStart_; // the element whose text may be an escaped response
    std::unique_ptr<Level> escaped_;
    int escapedDepth_ = 0;
};

} // namespace

int readDistributionResponse(QIODevice& device, DistributionHandler& handler)
{
    Response response(handler);
    try {
        Level top(response, 0);
        for (;;) {
            QByteArray piece(kPiece, Qt::Uninitialized);
            const qint64 got = device.read(piece.data(), kPiece);
            if (got < 0)
                throw EResponseReadError(device.errorString());
            if (got == 0)
                break;
            piece.truncate(got);
            top.add(piece);
        }
        top.finish();
    } catch (const Exception&) {
        // What the response said of itself still comes first, before the fault that ended it.
        response.reportStatus();
        throw;
    }
    response.reportStatus();
    return response.documents;
}

QString documentFileName(const DocZip& doc)
{
    const bool digits =
        !doc.nsu.isEmpty() &&
        std::all_of(doc.nsu.begin(), doc.nsu.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    QString name =
        digits ? doc.nsu : QStringLiteral("doc-%1").arg(doc.position, 4, 10, QLatin1Char('0'));

    QStringView kind(doc.schema);
    const qsizetype version = kind.indexOf(u"_v");
    if (version >= 0)
        kind.truncate(version);
    else if (kind.endsWith(u".xsd", Qt::CaseInsensitive))
        kind.chop(4);
    const bool usable = !kind.isEmpty() && std::all_of(kind.begin(), kind.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'-' || c == u'_' || c == u'.';
    });
    name += QLatin1Char('-');
    name += usable ? kind : QStringView(u"documento");
    name += QLatin1String(".xml");
    return name;
}

QString accessKey(QByteArrayView document)
{
    QXmlStreamReader reader(QByteArray::fromRawData(document.data(), document.size()));
    QString fallback;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        if (name == u"chNFe" || name == u"chCTe" || name == u"chMDFe") {
            const QString key =
                reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            if (!key.isEmpty())
                return key;
        } else if (name == u"infNFe" || name == u"infCte" || name == u"infMDFe" ||
                   name == u"infEvento") {
            QString digits;
            for (const QChar c : reader.attributes().value(QLatin1String("Id")))
                if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
                    digits += c;
            digits = digits.trimmed();
            // The Id of a fiscal document is its key: reading on to the protocol's copy of it,
            // at the end of the document, would only cost time. An event's Id holds more than
            // the key, whose element comes next.
            if (digits.size() == 44 && name != u"infEvento")
                return digits;
            if (fallback.isEmpty())
                fallback = digits;
        }
    }
    return fallback;
}
