#include "accesskey.h"

#include "heldtext_p.h"
#include "xml/saxparser.h"

#include "fiscal/fiscaldocument.h"
#include "fiscal/taxid.h"

class AccessKeyScanner::Scan : public SaxEvents
{
public:
    Scan()
        : parser_(*this, SaxParser::Encoding::Declared)
    {
    }

    void feed(QByteArrayView bytes) { parser_.feed(bytes); }
    void finish() { parser_.finish(); }
    bool done() const { return parser_.ended(); }
    QString key() const { return isValidAccessKey(key_) ? key_ : QString(); }

private:
    void startElement(QByteArrayView name, const XmlAttributes& attributes) override
    {
        const QByteArrayView id = attributes.value("Id");
        const QString idText = id.isNull() ? QString() : HeldText(id).text();
        if (!reader_.startElement(QString::fromUtf8(name),
                                  id.isNull() ? std::nullopt : std::optional<QStringView>(idText)))
            return parser_.stop();
        // A document's key is its signed element's Id: reading on would only cost time.
        if (reader_.atSignedElement() && !reader_.accessKey().isEmpty())
            found();
    }

    void endElement() override
    {
        reader_.endElement();
        if (!reader_.accessKey().isEmpty())
            found();
    }

    void characters(QByteArrayView text) override { reader_.characters(QString::fromUtf8(text)); }

    void found()
    {
        key_ = reader_.accessKey();
        parser_.stop();
    }

    SaxParser parser_;
    FiscalReader reader_;
    QString key_;
};

AccessKeyScanner::AccessKeyScanner()
    : scan_(std::make_unique<Scan>())
{
}

AccessKeyScanner::~AccessKeyScanner() = default;

void AccessKeyScanner::feed(QByteArrayView bytes)
{
    scan_->feed(bytes);
}

void AccessKeyScanner::finish()
{
    scan_->finish();
}

QString AccessKeyScanner::key() const
{
    return scan_->key();
}

bool AccessKeyScanner::done() const
{
    return scan_->done();
}

QString accessKey(QByteArrayView document)
{
    AccessKeyScanner scanner;
    scanner.feed(document);
    scanner.finish();
    return scanner.key();
}
