#pragma once

// Writing the documents of a distribution response each to its own file, whole or not at all:
// the road of `verlaxo-decode --extract` and of the window's "Salvar todos…".

#include "distribution.h"

#include "base/posixio.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class FileReplacement;

// What one response may write: each document at most `document` bytes, all of them together at
// most `total`.
struct ExtractBounds
{
    uint64_t document = uint64_t{256} << 20;
    uint64_t total = uint64_t{4} << 30;
};

// How the documents of a response are named: by their NSU (documentFileName), or by their access
// key (see documentFileName below).
enum class DocumentNames { Nsu, Key };

// The name under which an extraction with `names` stores `doc`. With DocumentNames::Key, a
// document whose first MiB (inflated) gives a valid access key is "KEY-KIND.xml" (KIND as
// documentKind gives it), an event or an event's summary "KEY-TPEVENTO-NSEQEVENTO-KIND.xml"
// when its tpEvento is 6 ASCII digits and its nSeqEvento 1 to 3; any other document, one that
// fails to inflate included, keeps its NSU name. Inflates the start of the document for a key
// name, and never raises: a failure there gives the NSU name (the extraction tells it when it
// writes the document). The name never holds a "/".
QString documentFileName(const DocZip& doc, DocumentNames names);

// One document written, as its report receives it.
struct ExtractedDocument
{
    QString which; // "NSU 000000000016235", or "docZip 3" without an NSU (printable)
    QString nsu;
    QString schema;
    QString key; // the access key, as far as the document's bytes told it
    uint64_t size = 0;
    QByteArray path; // the folder as given and the file's name
};

// Where an extraction tells what became of each document.
class ExtractionReport
{
public:
    virtual ~ExtractionReport() = default;
    // What `prepared` gives for a document: asked for once the document is durable, and its
    // answer handed to `written`. Work on the document's bytes may go on until then.
    using Note = std::function<QByteArray()>;

    // Whether `prepared` wants the documents' bytes (they are then held while written).
    virtual bool wantsBytes() const { return false; }
    // A document is in its scratch file, not yet durable; `bytes` is empty unless wantsBytes.
    // Its note (none: an empty one) is asked for only if the document becomes durable, in
    // document order; never after the extraction is gone.
    virtual Note prepared(const ExtractedDocument&, QByteArray /*bytes*/) { return {}; }
    // The document's file is durable under its name; `note` is what its Note gave.
    virtual void written(const ExtractedDocument& document, const QByteArray& note) = 0;
    // The document `which` was not written, and why (a message ready to show).
    virtual void failed(const QString& which, const QString& message) = 0;

    // A document over a bound, said in the words of the interface that set it (the command
    // line names its options, the window does not have any): the message that `failed` gets.
    enum class Bound { Document, Total };
    virtual QString overBound(Bound bound, uint64_t limit) const = 0;
    // A document named as one already written from the same response (`name`, printable).
    virtual QString alreadyWritten(const QString& name) const
    {
        return QStringLiteral("%1 was already written from this response").arg(name);
    }
};

// Writes documents to `directory`/NSU-KIND.xml, or by key with DocumentNames::Key
// (documentFileName; the current folder when `directory` is empty; names are bytes, as the file
// system takes them), each whole or not at all. The folder is made if need be and opened once, at
// the first document, and every file is made inside it: a name there that holds a symbolic link or
// anything but a regular file is not written. Documents are committed in batches (their scratch
// files flushed together, renamed, the folder flushed once), bounded by the open-file limit. A
// document that failed, was cut short, is blank, is over a bound or named like one already written
// is the report's `failed`; the others go on.
class Extraction : public DistributionHandler
{
public:
    Extraction(const QByteArray& directory, ExtractBounds bounds, ExtractionReport& report,
               DocumentNames names = DocumentNames::Nsu);
    ~Extraction() override;

    // The response's own status is not the extraction's concern: its caller reports it.
    void status(const DistributionStatus&) override {}
    void document(DocZip&& doc) override { add(doc); }
    // Inflates `doc`'s gzip bytes straight into its scratch file: only they are held.
    void add(const DocZip& doc);
    // Commits the documents still waiting; called at the end of the response, or at its fault.
    void finish();

    bool anyFailed() const { return failed_; }
    int writtenCount() const { return committed_; }
    // "NSU 000000000016235", or "docZip 3" for a docZip without an NSU.
    static QString which(const DocZip& doc);

private:
    struct Pending;

    void fail(const QString& which, const QString& message);
    int folder();
    void commitBatch();

    QByteArray shown_; // the folder as the user gave it, for the reports
    QByteArray full_;  // the folder as a full path
    ExtractBounds bounds_;
    ExtractionReport& report_;
    DocumentNames names_;
    size_t batchLimit_;
    FileDescriptor folder_{-1};
    uint64_t total_ = 0;
    bool failed_ = false;
    int committed_ = 0;
    QSet<QByteArray> written_;
    std::vector<Pending> batch_;
};
