#pragma once

// The access key of a fiscal document (NF-e, CT-e, MDF-e, an event, a summary), found as the
// document is read, so that it can be looked for while the document is inflated into a file.

#include <QByteArrayView>
#include <QString>

#include <memory>

// The key is the one the model of the fiscal document names (fiscal/fiscaldocument.h), by exact
// path from the root: the signed element's Id without its prefix for an NF-e, CT-e or MDF-e, an
// event's or a summary's chNFe / chCTe / chMDFe; and only a key whose check digit is right. The
// search ends as soon as the key's element has been read. The document is read as the XML it is,
// in the encoding it declares, with the reader's safety (a DTD ends the search where it starts,
// no entity is replaced, no text beyond 64 KiB is held); what comes after a fault of its XML is
// not looked at.
//
// With Reads::KeyAndEvent the search of an event (of an NF-e, a CT-e or an MDF-e, or an event's
// summary, resEvento) goes on until its tpEvento and nSeqEvento have been read too, by the
// model's exact paths, for a name that tells the events on one document apart.
class AccessKeyScanner
{
public:
    enum class Reads { Key, KeyAndEvent };

    explicit AccessKeyScanner(Reads reads = Reads::Key);
    ~AccessKeyScanner();
    AccessKeyScanner(const AccessKeyScanner&) = delete;
    AccessKeyScanner& operator=(const AccessKeyScanner&) = delete;

    // The document's next bytes; nothing is done with them once the search is over.
    void feed(QByteArrayView bytes);
    // The document has ended.
    void finish();
    // The key as far as the document was read: empty while none was found, or when the one
    // found has a wrong check digit.
    QString key() const;
    // Whether the key (and with Reads::KeyAndEvent an event's fields) can no longer change:
    // found, or the XML ended or failed.
    bool done() const;
    // Whether the document's root is an event's or an event summary's (Reads::KeyAndEvent).
    bool isEvent() const;
    // An event's tpEvento and nSeqEvento as written, without the white space around them, once
    // both were read after the key (Reads::KeyAndEvent); empty otherwise.
    QString eventType() const;
    QString eventSequence() const;

private:
    class Scan;
    std::unique_ptr<Scan> scan_;
};

// The key of a whole document, by the rules above; empty when there is none.
QString accessKey(QByteArrayView document);
