/*
 * Finds a document's access key while its bytes arrive. The parser turns the bytes into element
 * and text events, Scan passes these to a FiscalReader that follows the paths, and after each
 * start or end of an element Scan asks it for the key. Once everything wanted is there, Scan stops
 * the parser; AccessKeyScanner only forwards to Scan.
 */
#include "accesskey.h"

#include "heldtext_p.h"
#include "xml/saxparser.h"

#include "fiscal/fiscaldocument.h"
#include "fiscal/taxid.h"

class AccessKeyScanner::Scan : public SaxEvents
{
public:
    explicit Scan(Reads reads)
        : reads_(reads)
        , parser_(*this, SaxParser::Encoding::Declared)
    {
    }

    void feed(QByteArrayView bytes) { parser_.feed(bytes); }
    void finish() { parser_.finish(); }
    bool done() const { return parser_.ended(); }
    // The check digit is tested only here: found() stores the key untested and may end the search,
    // so after a wrong one no other is tried.
    QString key() const { return isValidAccessKey(key_) ? key_ : QString(); }
    bool isEvent() const { return isEvent_; }
    const QString& eventType() const { return eventType_; }
    const QString& eventSequence() const { return eventSequence_; }

private:
    void startElement(QByteArrayView name, const XmlAttributes& attributes) override
    {
        const QByteArrayView id = attributes.value("Id");
        // Held in a local so that the view passed on stays valid during the call. An absent Id is
        // passed as nullopt, not as an empty string.
        const QString idText = id.isNull() ? QString() : HeldText(id).text();
        if (!reader_.startElement(QString::fromUtf8(name),
                                  id.isNull() ? std::nullopt : std::optional<QStringView>(idText)))
            return parser_.stop();
        // Must follow the reader's startElement(), which tells it the root. With Reads::Key
        // isEvent_ stays false, so found() stops at the key.
        if (reads_ == Reads::KeyAndEvent && !rootSeen_) {
            rootSeen_ = true;
            const FiscalDocument root = reader_.document();
            isEvent_ = root.isEvent() || root.kind == FiscalKind::EventSummary;
        }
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
        if (isEvent_) {
            // An event's own fields follow its key.
            const FiscalDocument d = reader_.document();
            // The parser runs on, and each later end of an element comes back here until both
            // fields are filled. key_ is already set, so key() can answer even if they never come.
            if (d.eventType.isEmpty() || d.eventSequence.isEmpty())
                return;
            eventType_ = d.eventType;
            eventSequence_ = d.eventSequence;
        }
        parser_.stop();
    }

    const Reads reads_;
    SaxParser parser_;
    FiscalReader reader_;
    bool rootSeen_ = false;
    bool isEvent_ = false;
    QString key_;
    QString eventType_;
    QString eventSequence_;
};

AccessKeyScanner::AccessKeyScanner(Reads reads)
    : scan_(std::make_unique<Scan>(reads))
{
}

// Defined here because unique_ptr needs the complete Scan to delete it.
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

bool AccessKeyScanner::isEvent() const
{
    return scan_->isEvent();
}

QString AccessKeyScanner::eventType() const
{
    return scan_->eventType();
}

QString AccessKeyScanner::eventSequence() const
{
    return scan_->eventSequence();
}

QString accessKey(QByteArrayView document)
{
    AccessKeyScanner scanner;
    scanner.feed(document);
    scanner.finish();
    return scanner.key();
}
