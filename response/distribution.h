#pragma once

// Reading a response of the fiscal document distribution services (retDistDFeInt), which carries
// its documents as Base64 texts of gzip streams in docZip elements, one document at a time.

#include "base/bytebuffer.h"
#include "base/exceptions.h"

#include <QString>
#include <QStringView>

#include <exception>

class QIODevice;

// The response's own report; each field is empty when the response holds no such element. A
// field is cut at 64 KiB of UTF-8 and then ends with "…".
struct DistributionStatus
{
    QString cStat;
    QString xMotivo;
    QString ultNSU;
    QString maxNSU;
    // A retDistDFeInt element was seen (any namespace or prefix): the text is a service's
    // answer, not XML that merely holds docZip elements.
    bool isAnswer = false;
    // A SOAP Fault was seen in place of an answer; `fault` is its reason (SOAP 1.1
    // Fault/faultstring, SOAP 1.2 Fault/Reason/Text), empty when it gives none.
    bool isFault = false;
    QString fault;

    // Whether the response said nothing of itself: no field and no Fault.
    bool isEmpty() const
    {
        return cStat.isEmpty() && xMotivo.isEmpty() && ultNSU.isEmpty() && maxNSU.isEmpty() &&
               !isFault;
    }
};

// One docZip element and the bytes its text decoded to.
struct DocZip
{
    int position = 0; // 1 for the response's first docZip
    QString nsu;      // the NSU attribute, empty when absent (cut as a status field is)
    QString schema;   // the schema attribute, empty when absent (likewise)
    // The element's Base64 text decoded leniently (every character outside the alphabet
    // skipped), as it arrived: a gzip stream, or bytes too few to tell. Empty on a failure.
    ByteBuffer gzip;
    // Set when the text could not be decoded (EOutOfMemory: its bytes outgrew the memory
    // available), or as soon as its first bytes are no gzip header (EZDecompressionError "data
    // error", what inflating them would raise): the rest of its text is then skipped, not held.
    // It is this document's failure; the response goes on.
    std::exception_ptr failure;
};

class DistributionHandler
{
public:
    virtual ~DistributionHandler() = default;
    // Called once: before the first document, or at the end (or the fault) of a response that
    // holds none, with what the response said of itself up to then (a SOAP Fault included).
    virtual void status(const DistributionStatus& status) = 0;
    // Called for each docZip in the order of the response, at its end tag. The handler inflates
    // the bytes and reports its own failures.
    virtual void document(DocZip&& doc) = 0;
};

// The response is no well-formed XML, or is XML that is not accepted. The message gives where
// and why: "malformed XML at line 7, column 12: Opening and ending tag mismatch: docZip line 6
// and docZap"; "the response has a DTD (<!DOCTYPE ...>) at line 2, which is not accepted"; in an
// escaped response also the element whose text it is ("... in the escaped text of
// nfeDistDFeInteresseResult at line 5").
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
// element, or in a CDATA section) is read as XML in turn, to a small depth, as it arrives.
// Returns the number of docZip elements. The bytes are read in the encoding the response
// declares (UTF-8 when it declares none). The device ends where a read gives no byte.
//
// What is held: the docZip being read as the bytes its text decodes to (none past a few once
// they are no gzip header), and at most 64 KiB of any other text; the parser waits on at most 1 MiB
// of markup (a tag, a comment). A DTD is refused where it starts, at every level, before anything
// of it is read; no entity but the five of XML is ever replaced, and nothing is fetched.
//
// Raises EMalformedResponse at the first fault of the XML (or a DTD, or markup over 1 MiB),
// after the documents before it were handed over; EResponseReadError when the device cannot be
// read; whatever `handler` raises.
int readDistributionResponse(QIODevice& device, DistributionHandler& handler);

// The same for a response already held as text (pasted, or a file already decoded): its own
// encoding declaration is ignored.
int readDistributionResponse(QStringView text, DistributionHandler& handler);

// The name under which a docZip's document is stored: "NSU-KIND.xml", where KIND is the schema
// attribute up to its "_v" ("procNFe_v4.00.xsd" gives "procNFe"). A docZip without an NSU of
// digits is named by its position, "doc-0001"; without a schema whose KIND holds only ASCII
// letters, digits, "-", "_" and ".", KIND is "documento". The name never holds a "/".
QString documentFileName(const DocZip& doc);

// KIND as documentFileName gives it: "procNFe", or "documento".
QString documentKind(const DocZip& doc);
