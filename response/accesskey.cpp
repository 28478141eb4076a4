#include "accesskey.h"

#include "heldtext_p.h"
#include "saxparser_p.h"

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
    QString key() const { return key_.isEmpty() ? fallback_ : key_; }

private:
    void startElement(QByteArrayView name, const XmlAttributes& attributes) override
    {
        ++depth_;
        if (keyDepth_ != 0)
            return;
        if (name == "chNFe" || name == "chCTe" || name == "chMDFe") {
            keyDepth_ = depth_;
            text_.clear();
        } else if (name == "infNFe" || name == "infCte" || name == "infMDFe" ||
                   name == "infEvento") {
            QString digits;
            for (const QChar c : HeldText(attributes.value("Id")).text())
                if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
                    digits += c;
            digits = digits.trimmed();
            // The Id of a fiscal document is its key: reading on to the protocol's copy of it,
            // at the end of the document, would only cost time. An event's Id holds more than
            // the key, whose element comes next.
            if (digits.size() == 44 && name != "infEvento")
                return found(digits);
            if (fallback_.isEmpty())
                fallback_ = digits;
        }
    }

    void endElement() override
    {
        if (depth_-- != keyDepth_)
            return;
        keyDepth_ = 0;
        const QString key = text_.text().trimmed();
        if (!key.isEmpty())
            found(key);
    }

    void characters(QByteArrayView text) override
    {
        // Only the element's own text: that of its children is skipped.
        if (keyDepth_ != 0 && depth_ == keyDepth_)
            text_.append(text);
    }

    void found(const QString& key)
    {
        key_ = key;
        parser_.stop();
    }

    SaxParser parser_;
    int depth_ = 0;
    int keyDepth_ = 0; // the chNFe, chCTe or chMDFe being read, or 0
    HeldText text_;
    QString key_;
    QString fallback_;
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
