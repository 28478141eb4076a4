#include "distribution.h"

#include "heldtext_p.h"
#include "xml/saxparser.h"

#include "conversion/decoding.h"

#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace {

// The response is read in pieces of this size; text for an escaped response is handed on in
// pieces of about this size (a reference such as "&lt;" comes from the parser on its own).
constexpr qsizetype kPiece = 64 * 1024;

// An escaped response inside an escaped response is read too, but not without end.
constexpr int kMaxEscapeLevels = 3;

// zlib answers a gzip header once it has its first four bytes (signature, method, flags): one
// that is no gzip header is then refused, while fewer bytes only wait for more (and end a text
// cut short, not refused). From here on, bytes that are no gzip header cannot become a document.
constexpr size_t kGzipHeaderDecided = 4;

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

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
// elements, with a parser of its own.
class Level : public SaxEvents
{
public:
    // `where` names, for the messages of an escaped level, the element whose text it reads.
    Level(Response& response, SaxParser::Encoding encoding, int escapeLevel, QString where = {})
        : response_(response)
        , escapeLevel_(escapeLevel)
        , where_(std::move(where))
        , parser_(*this, encoding)
    {
    }

    void add(QByteArrayView bytes)
    {
        parser_.feed(bytes);
        raiseFault();
    }

    // The data has ended: the document must be whole.
    void finish()
    {
        parser_.finish();
        raiseFault();
    }

private:
    void raiseFault() const
    {
        if (!parser_.fault())
            return;
        const SaxFault& f = *parser_.fault();
        const QString where = where_.isEmpty() ? QString() : QLatin1Char(' ') + where_;
        if (f.kind == SaxFault::Dtd)
            throw EMalformedResponse(
                QStringLiteral("the response has a DTD (<!DOCTYPE ...>) at line %1%2, which is "
                               "not accepted")
                    .arg(f.line)
                    .arg(where));
        const QString why = f.kind == SaxFault::MarkupTooLong
                                ? QStringLiteral("markup (a tag, a comment, a reference) longer "
                                                 "than %1 KiB, which is not accepted")
                                      .arg(kMaxMarkup / 1024)
                                : f.message;
        throw EMalformedResponse(QStringLiteral("malformed XML at line %1, column %2%3: %4")
                                     .arg(f.line)
                                     .arg(f.column)
                                     .arg(where, why));
    }

    void startElement(QByteArrayView name, const XmlAttributes& attributes) override
    {
        ++depth_;
        textOf_ = 0;
        if (docZipDepth_ != 0)
            return; // whatever a docZip holds is its text
        if (escaped_)
            return; // the escaped text goes on after an element inside it
        if (name == "docZip") {
            docZipDepth_ = depth_;
            doc_ = DocZip();
            doc_.position = ++response_.documents;
            doc_.nsu = HeldText(attributes.value("NSU")).text();
            doc_.schema = HeldText(attributes.value("schema")).text();
            return;
        }
        if (!response_.statusReported) {
            QString* field = statusField(name);
            if (statusField_ == nullptr && field && field->isEmpty()) {
                statusField_ = field;
                statusDepth_ = depth_;
                statusText_.clear();
            }
        }
        if (escapeLevel_ < kMaxEscapeLevels) {
            textOf_ = depth_;
            textOfName_ = HeldText(name);
            textOfLine_ = parser_.line();
        }
    }

    // The status field that the element `name`, just started, holds; nothing for another. Marks
    // the answer and the Fault where their elements start.
    QString* statusField(QByteArrayView name)
    {
        DistributionStatus& s = response_.status;
        if (name == "retDistDFeInt")
            s.isAnswer = true;
        if (faultDepth_ != 0) {
            // SOAP 1.1 Fault/faultstring, SOAP 1.2 Fault/Reason/Text.
            if (depth_ == faultDepth_ + 1 && name == "Reason")
                reasonDepth_ = depth_;
            const bool reason = (depth_ == faultDepth_ + 1 && name == "faultstring") ||
                                (reasonDepth_ != 0 && depth_ == reasonDepth_ + 1 && name == "Text");
            return reason ? &s.fault : nullptr;
        }
        if (name == "Fault") {
            s.isFault = true;
            faultDepth_ = depth_;
            return nullptr;
        }
        return name == "cStat"     ? &s.cStat
               : name == "xMotivo" ? &s.xMotivo
               : name == "ultNSU"  ? &s.ultNSU
               : name == "maxNSU"  ? &s.maxNSU
                                   : nullptr;
    }

    void endElement() override
    {
        textOf_ = 0;
        if (depth_ == docZipDepth_) {
            docZipDepth_ = 0;
            if (!doc_.failure) {
                try {
                    doc_.gzip = input_.finish();
                } catch (...) {
                    doc_.failure = std::current_exception();
                }
            }
            input_ = CompressedInput();
            response_.reportStatus();
            response_.handler.document(std::move(doc_));
            doc_ = DocZip();
        } else if (depth_ == statusDepth_) {
            *statusField_ = statusText_.text().simplified();
            statusText_.clear();
            statusField_ = nullptr;
            statusDepth_ = 0;
        } else if (depth_ == escapedDepth_) {
            flushEscaped();
            escaped_->finish();
            escaped_.reset();
            escapedDepth_ = 0;
        }
        if (depth_ == faultDepth_)
            faultDepth_ = 0;
        if (depth_ == reasonDepth_)
            reasonDepth_ = 0;
        --depth_;
    }

    void characters(QByteArrayView text) override
    {
        if (docZipDepth_ != 0) {
            if (doc_.failure)
                return;
            try {
                input_.append(text.data(), size_t(text.size()));
            } catch (...) {
                // This document's failure: its text is skipped to its end tag.
                doc_.failure = std::current_exception();
                input_ = CompressedInput();
                return;
            }
            if (input_.isNoGzip() && input_.size() >= kGzipHeaderDecided) {
                // No more of the text can make it a document: the rest is skipped, not held,
                // and the document fails as inflating it would.
                doc_.failure = std::make_exception_ptr(EZDecompressionError(Z_DATA_ERROR));
                input_ = CompressedInput();
            }
        } else if (statusField_ != nullptr) {
            statusText_.append(text);
        } else if (escaped_) {
            escapedText_ += text;
            if (escapedText_.size() >= kPiece)
                flushEscaped();
        } else if (depth_ == textOf_) {
            // Leading white space says nothing yet; the first other character decides.
            const auto first = std::find_if_not(text.begin(), text.end(), isXmlSpace);
            if (first == text.end())
                return;
            textOf_ = 0;
            if (*first != '<')
                return;
            // A response stored as text, as programs log it: read it as XML in turn, with the
            // text as the parser decoded it.
            escapedDepth_ = depth_;
            escaped_ =
                std::make_unique<Level>(response_, SaxParser::Encoding::Utf8, escapeLevel_ + 1,
                                        QStringLiteral("in the escaped text of %1 at line %2")
                                            .arg(textOfName_.text())
                                            .arg(textOfLine_));
            escapedText_ = text.sliced(first - text.begin()).toByteArray();
            if (escapedText_.size() >= kPiece)
                flushEscaped();
        }
    }

    void flushEscaped()
    {
        const QByteArray text = std::exchange(escapedText_, QByteArray());
        escaped_->add(text);
    }

    Response& response_;
    const int escapeLevel_;
    const QString where_;
    SaxParser parser_;
    int depth_ = 0;
    int docZipDepth_ = 0; // the docZip being read, or 0
    DocZip doc_;
    CompressedInput input_;
    QString* statusField_ = nullptr; // the status element being read
    int statusDepth_ = 0;
    int faultDepth_ = 0;  // the SOAP Fault being read, or 0
    int reasonDepth_ = 0; // its SOAP 1.2 Reason, or 0
    HeldText statusText_;
    int textOf_ = 0; // the element whose text, if it starts with "<", is an escaped response
    HeldText textOfName_;
    int textOfLine_ = 0;
    std::unique_ptr<Level> escaped_;
    int escapedDepth_ = 0;
    QByteArray escapedText_; // for escaped_, not handed on yet
};

// Runs a whole response through its top level; the status comes first, whatever ends it.
template <typename Feed>
int readResponse(DistributionHandler& handler, SaxParser::Encoding encoding, Feed&& feed)
{
    Response response(handler);
    try {
        Level top(response, encoding, 0);
        feed(top);
        top.finish();
    } catch (const Exception&) {
        // What the response said of itself still comes first, before the fault that ended it.
        response.reportStatus();
        throw;
    }
    response.reportStatus();
    return response.documents;
}

} // namespace

int readDistributionResponse(QIODevice& device, DistributionHandler& handler)
{
    return readResponse(handler, SaxParser::Encoding::Declared, [&](Level& top) {
        QByteArray piece(kPiece, Qt::Uninitialized);
        for (;;) {
            const qint64 got = device.read(piece.data(), kPiece);
            if (got < 0)
                throw EResponseReadError(device.errorString());
            if (got == 0)
                break;
            top.add(QByteArrayView(piece.constData(), got));
        }
    });
}

int readDistributionResponse(QStringView text, DistributionHandler& handler)
{
    // A byte order mark that decoding the text left in place says nothing any more.
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text = text.sliced(1);
    return readResponse(handler, SaxParser::Encoding::Utf8, [&](Level& top) {
        while (!text.isEmpty()) {
            // A surrogate pair is never split between two pieces.
            qsizetype length = std::min<qsizetype>(text.size(), kPiece);
            if (length < text.size() && text[length - 1].isHighSurrogate())
                --length;
            top.add(text.first(length).toUtf8());
            text = text.sliced(length);
        }
    });
}

QString documentFileName(const DocZip& doc)
{
    const bool digits =
        !doc.nsu.isEmpty() &&
        std::all_of(doc.nsu.begin(), doc.nsu.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const QString name =
        digits ? doc.nsu : QStringLiteral("doc-%1").arg(doc.position, 4, 10, QLatin1Char('0'));
    return name + QLatin1Char('-') + documentKind(doc) + QLatin1String(".xml");
}

QString documentKind(const DocZip& doc)
{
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
    return usable ? kind.toString() : QStringLiteral("documento");
}
