#pragma once

// The access key of a fiscal document (NF-e, CT-e, MDF-e, an event), found as the document
// is read, so that it can be looked for while the document is inflated into a file.

#include <QByteArrayView>
#include <QString>

#include <memory>

// The rules: the key is the text of the document's first chNFe, chCTe or chMDFe element that is
// not blank, or else the Id attribute of its first infNFe, infCte, infMDFe or infEvento without
// its letters. An infNFe, infCte or infMDFe whose Id gives 44 digits is the document itself, and
// its key ends the search where it comes first (an authorised document repeats it in a chNFe at
// its end). The document is read as the XML it is, in the encoding it declares, with the
// reader's safety (a DTD ends the search where it starts, no entity is replaced, no text beyond
// 64 KiB is held); what comes after a fault of its XML is not looked at.
class AccessKeyScanner
{
public:
    AccessKeyScanner();
    ~AccessKeyScanner();
    AccessKeyScanner(const AccessKeyScanner&) = delete;
    AccessKeyScanner& operator=(const AccessKeyScanner&) = delete;

    // The document's next bytes; nothing is done with them once the search is over.
    void feed(QByteArrayView bytes);
    // The document has ended.
    void finish();
    // The key as far as the document was read: empty while none was found.
    QString key() const;
    // Whether the key can no longer change (found, or the XML ended or failed).
    bool done() const;

private:
    class Scan;
    std::unique_ptr<Scan> scan_;
};

// The key of a whole document, by the rules above; empty when there is none.
QString accessKey(QByteArrayView document);
