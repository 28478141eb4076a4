#include "saxparser.h"
#include "libxml2internals_p.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h> // xmlSwitchEncoding
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Bytes handed to libxml2 in one call: a pending tag is looked for again after each call.
constexpr qsizetype kChunk = 64 * 1024;

// The longest libxml2 message kept: it may quote a name of the text.
constexpr qsizetype kMaxMessage = 500;

// No DTD (stopped at once), no network, no entity substituted, no huge-text mode.
constexpr int kOptions = XML_PARSE_NONET;

xmlSAXHandler makeHandler()
{
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    h.initialized = XML_SAX2_MAGIC;
    return h;
}

// Sets the error handler that libxml2 uses for failures it reports without a parser (an
// encoding that cannot be converted) while a call runs, and puts the previous one back.
class ErrorHandlerScope
{
public:
    ErrorHandlerScope(void* context, xmlStructuredErrorFunc handler)
        : handler_(xmlStructuredError)
        , context_(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(context, handler);
    }
    ~ErrorHandlerScope() { xmlSetStructuredErrorFunc(context_, handler_); }

private:
    xmlStructuredErrorFunc handler_;
    void* context_;
};

} // namespace

QByteArrayView XmlAttributes::value(QByteArrayView localName) const
{
    // Five pointers each: local name, prefix, URI, value, end of the value.
    for (int i = 0; i < count_; ++i) {
        const unsigned char** a = attributes_ + 5 * i;
        if (localName == QByteArrayView(reinterpret_cast<const char*>(a[0])))
            return QByteArrayView(reinterpret_cast<const char*>(a[3]), a[4] - a[3]);
    }
    return {};
}

SaxParser::SaxParser(SaxEvents& events, Encoding encoding, Versions versions)
    : events_(events)
{
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    static xmlSAXHandler handler = [] {
        xmlSAXHandler h = makeHandler();
        h.startElementNs = &SaxParser::onStart;
        h.endElementNs = &SaxParser::onEnd;
        h.characters = &SaxParser::onCharacters;
        h.ignorableWhitespace = &SaxParser::onCharacters;
        h.cdataBlock = &SaxParser::onCharacters;
        h.internalSubset = &SaxParser::onSubset;
        h.externalSubset = &SaxParser::onSubset;
        h.serror = &SaxParser::onError;
        return h;
    }();
    context_ = xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr);
    if (!context_)
        throw std::bad_alloc();
    xmlCtxtUseOptions(context_, kOptions | (encoding == Encoding::Utf8 ? XML_PARSE_IGNORE_ENC : 0) |
                                    (versions == Versions::Only10 ? XML_PARSE_OLD10 : 0));
    if (encoding == Encoding::Utf8)
        xmlSwitchEncoding(context_, XML_CHAR_ENCODING_UTF8);
}

SaxParser::~SaxParser()
{
    xmlFreeParserCtxt(context_);
}

void SaxParser::feed(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && !ended_) {
        const qsizetype size = std::min(bytes.size(), kChunk);
        parse(bytes.data(), int(size), false);
        bytes = bytes.sliced(size);
    }
}

void SaxParser::finish()
{
    if (!ended_)
        parse(nullptr, 0, true);
    ended_ = true;
}

void SaxParser::stop()
{
    ended_ = true;
    xmlStopParser(context_);
}

qint64 SaxParser::bytesRead() const
{
    return fed_ - parserPlace(context_).pending;
}

int SaxParser::line() const
{
    return parserPlace(context_).line;
}

void SaxParser::parse(const char* bytes, int size, bool terminate)
{
    int result = 0;
    fed_ += size;
    {
        const ErrorHandlerScope scope(this, &SaxParser::onError);
        result = xmlParseChunk(context_, bytes, size, terminate ? 1 : 0);
    }
    if (ended_ && parserStage(context_) != ParserStage::Stopped)
        xmlStopParser(context_);
    if (raised_)
        std::rethrow_exception(std::exchange(raised_, nullptr));
    if (ended_)
        return;
    if (result != XML_ERR_OK) {
        // A failure that libxml2 reported to nobody.
        setFault(SaxFault::Malformed, line(), 0, QStringLiteral("libxml2 error %1").arg(result));
        return;
    }
    if (const ParserPlace place = parserPlace(context_); place.pending > kMaxMarkup)
        setFault(SaxFault::MarkupTooLong, place.line, place.column, {});
}

void SaxParser::setFault(SaxFault::Kind kind, int line, int column, QString message)
{
    if (fault_)
        return;
    fault_ = SaxFault{kind, line, column, std::move(message)};
    stop();
}

template <typename F> void SaxParser::guarded(void* self, F&& f)
{
    auto* parser = static_cast<SaxParser*>(self);
    if (parser->ended_)
        return;
    try {
        f(*parser);
    } catch (...) {
        parser->raised_ = std::current_exception();
        parser->stop();
    }
}

void SaxParser::onStart(void* self, const unsigned char* localName, const unsigned char*,
                        const unsigned char*, int, const unsigned char**, int attributeCount, int,
                        const unsigned char** attributes)
{
    guarded(self, [&](SaxParser& p) {
        p.events_.startElement(QByteArrayView(reinterpret_cast<const char*>(localName)),
                               XmlAttributes(attributes, attributeCount));
    });
}

void SaxParser::onEnd(void* self, const unsigned char*, const unsigned char*, const unsigned char*)
{
    guarded(self, [](SaxParser& p) { p.events_.endElement(); });
}

void SaxParser::onCharacters(void* self, const unsigned char* text, int size)
{
    guarded(self, [&](SaxParser& p) {
        p.events_.characters(QByteArrayView(reinterpret_cast<const char*>(text), size));
    });
}

void SaxParser::onSubset(void* self, const unsigned char*, const unsigned char*,
                         const unsigned char*)
{
    guarded(self, [](SaxParser& p) { p.setFault(SaxFault::Dtd, p.line(), 0, {}); });
}

void SaxParser::onError(void* self, xmlErrorPtr error)
{
    auto* parser = static_cast<SaxParser*>(self);
    if (!error || error->level < XML_ERR_ERROR || parser->ended_)
        return;
    QString message = QString::fromUtf8(error->message ? error->message : "").simplified();
    // libxml2 says "extra content" of a text that ends before its root element does.
    const ParserStage stage = parserStage(parser->context_);
    if (error->code == XML_ERR_DOCUMENT_END && stage != ParserStage::Epilog)
        message = stage == ParserStage::Start ? QStringLiteral("Document is empty")
                                              : QStringLiteral("Premature end of document");
    if (message.size() > kMaxMessage)
        message = message.left(kMaxMessage) + QChar(0x2026);
    // Errors reported without a parser (an encoding) carry no place: the parser's own is used.
    const bool placed = error->line > 0;
    // The parser is stopped once libxml2 has returned: an error may come from the middle of
    // its input handling (an encoding that fails), where stopping would pull the input away.
    // Until then no event is handed on.
    const ParserPlace place = parserPlace(parser->context_);
    parser->fault_ = SaxFault{SaxFault::Malformed, placed ? error->line : place.line,
                              placed ? error->int2 : place.column, message};
    parser->ended_ = true;
}
