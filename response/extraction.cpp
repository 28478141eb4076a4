#include "extraction.h"

#include "accesskey.h"

#include "base/blank.h"
#include "base/exceptions.h"
#include "conversion/decoding.h"
#include "conversion/gzipinflate.h"
#include "conversion/utf8.h"
#include "files/filereplacement.h"
#include "files/savepath.h"

#include <algorithm>
#include <sys/resource.h>

namespace {

// Descriptors kept free of the batch for everything else (the response, the folder, Qt, zlib).
constexpr rlim_t kDescriptorMargin = 64;
// A batch never holds more documents than this, whatever the open-file limit.
constexpr size_t kMaxBatch = 4096;

// How many documents one batch may hold: as many as there are descriptors to spare. The soft
// limit is raised to the hard one first, as far as a batch can use it.
size_t batchLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, kMaxBatch + kDescriptorMargin);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur <= kDescriptorMargin + 1)
        return 1;
    return std::min<size_t>(limit.rlim_cur - kDescriptorMargin, kMaxBatch);
}

// A document over one of the bounds; the message says which.
class EOverBound : public Exception
{
public:
    using Exception::Exception;
};

// Takes a document into its scratch file, within the bounds, learning whether it is blank.
class BoundedWriter : public InflateSink
{
public:
    // `room` is what is left of `total` for this document.
    BoundedWriter(FileReplacement& file, uint64_t maxSize, uint64_t room, uint64_t total,
                  const ExtractionReport& report)
        : file_(file)
        , maxSize_(maxSize)
        , room_(room)
        , total_(total)
        , report_(report)
    {
    }

    bool blank() const { return blank_; }
    // The document's access key, as far as its bytes told it.
    QString key()
    {
        key_.finish();
        return key_.key();
    }
    // The document's bytes, when the report asks for them.
    void keepBytes() { keep_ = true; }
    QByteArray takeBytes() { return std::move(bytes_); }

    size_t take(const char* bytes, size_t size, bool) override
    {
        const uint64_t after = file_.size() + size;
        if (after > maxSize_)
            throw EOverBound(report_.overBound(ExtractionReport::Bound::Document, maxSize_));
        if (after > room_)
            throw EOverBound(report_.overBound(ExtractionReport::Bound::Total, total_));
        if (blank_)
            blank_ = isBlank(QByteArrayView(bytes, qsizetype(size)));
        if (!key_.done())
            key_.feed(QByteArrayView(bytes, qsizetype(size)));
        if (keep_)
            bytes_.append(bytes, qsizetype(size));
        file_.write(bytes, size);
        return size;
    }

private:
    FileReplacement& file_;
    uint64_t maxSize_;
    uint64_t room_;
    uint64_t total_;
    const ExtractionReport& report_;
    bool blank_ = true;
    AccessKeyScanner key_;
    bool keep_ = false;
    QByteArray bytes_;
};

// The start of a document that is read for its name, at most.
constexpr size_t kNameScanLimit = size_t{1} << 20;

// Ends the inflate for a name once the scanner has what it needs: not a failure.
struct NameScanOver
{
};

// Feeds the start of a document to a scanner, and ends the inflate as soon as the scanner is
// done or the start has been read.
class NameScan : public InflateSink
{
public:
    explicit NameScan(AccessKeyScanner& scanner)
        : scanner_(scanner)
    {
    }

    size_t take(const char* bytes, size_t size, bool) override
    {
        const size_t fed = std::min(size, kNameScanLimit - scanned_);
        scanner_.feed(QByteArrayView(bytes, qsizetype(fed)));
        scanned_ += fed;
        if (scanner_.done() || scanned_ == kNameScanLimit)
            throw NameScanOver();
        return size;
    }

private:
    AccessKeyScanner& scanner_;
    size_t scanned_ = 0;
};

bool isAsciiDigits(QStringView text, qsizetype least, qsizetype most)
{
    return text.size() >= least && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The document's name by its key, or empty when it has none to be named by.
QString keyFileName(const DocZip& doc)
{
    if (doc.failure)
        return {};
    AccessKeyScanner scanner(AccessKeyScanner::Reads::KeyAndEvent);
    try {
        NameScan sink(scanner);
        (void)inflateFirstMember(doc.gzip.data(), doc.gzip.size(), sink);
        scanner.finish();
    } catch (const NameScanOver&) {
    } catch (const Exception&) {
        // The document's own failure is told when it is written.
        return {};
    }
    // A valid key is 44 digits and letters: it never holds a "/".
    const QString key = scanner.key();
    if (key.isEmpty())
        return {};
    QString name = key + QLatin1Char('-');
    if (scanner.isEvent()) {
        const QString type = scanner.eventType(), sequence = scanner.eventSequence();
        if (!isAsciiDigits(type, 6, 6) || !isAsciiDigits(sequence, 1, 3))
            return {};
        name += type + QLatin1Char('-') + sequence + QLatin1Char('-');
    }
    return name + documentKind(doc) + QLatin1String(".xml");
}

} // namespace

QString documentFileName(const DocZip& doc, DocumentNames names)
{
    if (names == DocumentNames::Key) {
        if (QString name = keyFileName(doc); !name.isEmpty())
            return name;
    }
    return documentFileName(doc);
}

struct Extraction::Pending
{
    std::unique_ptr<FileReplacement> file;
    ExtractedDocument document;
    ExtractionReport::Note note;
};

Extraction::Extraction(const QByteArray& directory, ExtractBounds bounds, ExtractionReport& report,
                       DocumentNames names)
    : shown_(directory.isEmpty() || directory.endsWith('/') ? directory : directory + '/')
    , full_(fullPath(shown_.isEmpty() ? QByteArray(".") : shown_))
    , bounds_(bounds)
    , report_(report)
    , names_(names)
    , batchLimit_(batchLimit())
{
}

Extraction::~Extraction() = default;

QString Extraction::which(const DocZip& doc)
{
    return doc.nsu.isEmpty() ? QStringLiteral("docZip %1").arg(doc.position)
                             : QStringLiteral("NSU %1").arg(printable(doc.nsu.toUtf8()));
}

void Extraction::add(const DocZip& doc)
{
    if (doc.failure) {
        try {
            std::rethrow_exception(doc.failure);
        } catch (...) {
            return fail(which(doc), describeCurrentException().shown);
        }
    }
    const QByteArray name = documentFileName(doc, names_).toUtf8();
    // A response that names two documents alike must not have the second one replace the
    // first without a word.
    if (written_.contains(name))
        return fail(which(doc), report_.alreadyWritten(QString::fromUtf8(name)));
    try {
        checkNameLength(full_ + name);
        auto file = std::make_unique<FileReplacement>(folder(), name, printable(shown_ + name));
        BoundedWriter writer(*file, bounds_.document, bounds_.total - total_, bounds_.total,
                             report_);
        if (report_.wantsBytes())
            writer.keepBytes();
        if (inflateFirstMember(doc.gzip.data(), doc.gzip.size(), writer) == Ending::CutShort)
            return fail(which(doc), cutShortMessage());
        if (writer.blank())
            return fail(which(doc), blankNotice());
        file->startWriteback();
        written_.insert(name);
        total_ += file->size();
        ExtractedDocument done{which(doc),   doc.nsu,      doc.schema,
                               writer.key(), file->size(), shown_ + name};
        ExtractionReport::Note note = report_.prepared(done, writer.takeBytes());
        batch_.push_back({std::move(file), std::move(done), std::move(note)});
    } catch (...) {
        return fail(which(doc), describeCurrentException().shown);
    }
    if (batch_.size() >= batchLimit_)
        commitBatch();
}

void Extraction::finish()
{
    commitBatch();
}

int Extraction::folder()
{
    if (!folder_.isOpen()) {
        forceFolders(full_.endsWith('/') ? full_ : full_ + '/');
        folder_ = openFolder(full_);
    }
    return folder_.get();
}

// The batch made durable: the data of all its files at once, then the renames, then the folder.
// A flush that fails fails every document it was to make durable.
void Extraction::commitBatch()
{
    if (batch_.empty())
        return;
    std::vector<Pending> batch = std::move(batch_);
    batch_.clear();
    try {
        flushFileSystem(folder_.get());
    } catch (...) {
        const QString message = describeCurrentException().shown;
        for (const Pending& p : batch)
            fail(p.document.which, message);
        return;
    }
    std::vector<const Pending*> committed;
    for (const Pending& p : batch) {
        try {
            p.file->commit();
            committed.push_back(&p);
        } catch (...) {
            fail(p.document.which, describeCurrentException().shown);
        }
    }
    try {
        flushFolder(folder_.get());
    } catch (...) {
        const QString message = describeCurrentException().shown;
        for (const Pending* p : committed)
            fail(p->document.which, message);
        return;
    }
    for (const Pending* p : committed) {
        ++committed_;
        report_.written(p->document, p->note ? p->note() : QByteArray());
    }
}

void Extraction::fail(const QString& which, const QString& message)
{
    failed_ = true;
    report_.failed(which, message);
}
