#pragma once

// Reading a response of the fiscal document distribution services (retDistDFeInt), which carries
// its documents as Base64 texts of gzip streams in docZip elements, one document at a time.

#include "exceptions.h"
#include "gzipinflate.h"

#include <QByteArrayView>
#include <QString>

class QIODevice;

// The response's own report; each field is empty when the response holds no such element.
struct DistributionStatus
{
    QString cStat;
    QString xMotivo;
    QString ultNSU;
    QString maxNSU;

    bool isEmpty() const
    {
        return cStat.isEmpty() && xMotivo.isEmpty() && ultNSU.isEmpty() && maxNSU.isEmpty();
    }
};

// One docZip element and what its text decoded to.
struct DocZip
{
    int position = 0; // 1 for the response's first docZip
    QString nsu;      // the NSU attribute, empty when absent
    QString schema;   // the schema attribute, empty when absent
    QString text;     // the element's text, as the road was given it
    // Unless `failure` is set: the document's bytes and how its gzip member ended.
    Inflated decoded;
    // When the text did not decode: the failure as the failure display shows it ("data error.",
    // "Out of memory.").
    QString failure;
};

class DistributionHandler
{
public:
    virtual ~DistributionHandler() = default;
    // Called once: before the first document, or at the end (or the fault) of a response that
    // holds none, with what the response said of itself up to then.
    virtual void status(const DistributionStatus& status) = 0;
    // Called for each docZip in the order of the response, once its text is decoded.
    virtual void document(DocZip&& doc) = 0;
};

// The response is no well-formed XML. The message gives where: "malformed XML at line 7, column
// 12: Opening and ending tag mismatch."; in an escaped response also the element whose text it
// is.
class EMalformedResponse : public Exception
{
public:
    using Exception::Exception;
};

// The device refused a read; the message is the device's own.
class EResponseReadError : public Exception
{
public:
    using Exception::Exception;
};

// Reads the response from `device` a piece at a time, to its end, and hands every element whose
// local name is docZip (any namespace or prefix, inside a SOAP envelope or not) to `handler`.
// The text of an element that starts with "<" (a response stored as escaped text inside another
// element) is read as XML in turn, to a small depth. Returns the number of docZip elements.
//
// Memory stays near one document whatever the response's size, except that an escaped response
// is held whole as text while it is read (QXmlStreamReader hands over an element's text only
// whole).
//
// Raises EMalformedResponse at the first fault of the XML, after the documents before it were
// handed over; EResponseReadError when the device cannot be read; whatever `handler` raises.
// The device ends where a read gives no byte (a file, a pipe).
int readDistributionResponse(QIODevice& device, DistributionHandler& handler);

// The name under which a docZip's document is stored: "NSU-KIND.xml", where KIND is the schema
// attribute up to its "_v" ("procNFe_v4.00.xsd" gives "procNFe"). A docZip without an NSU of
// digits is named by its position, "doc-0001"; without a schema whose KIND holds only ASCII
// letters, digits, "-", "_" and ".", KIND is "documento". The name never holds a "/".
QString documentFileName(const DocZip& doc);

// The document's access key: the text of its first chNFe, chCTe or chMDFe element, or else the
// Id attribute of its first infNFe, infCte, infMDFe or infEvento without its letters; empty when
// there is none. An infNFe, infCte or infMDFe whose Id gives 44 digits is the document itself,
// and its key ends the search where it comes first (an authorised document repeats it in a chNFe
// at its end). The document is read as the XML it is, in the encoding it declares; what comes
// after a fault of its XML is not looked at.
QString accessKey(QByteArrayView document);
