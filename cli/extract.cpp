#include "extract.h"

#include "input.h"
#include "messages.h"
#include "verify.h"

#include "conversion/blank.h"
#include "conversion/decoding.h"
#include "conversion/documentfile.h"
#include "conversion/exceptions.h"
#include "conversion/filereplacement.h"
#include "conversion/posixio.h"
#include "conversion/savepath.h"
#include "conversion/utf8.h"
#include "response/accesskey.h"
#include "response/distribution.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Descriptors kept free of the batch for everything else (the response, the folder, Qt, zlib).
constexpr rlim_t kDescriptorMargin = 64;
// A batch never holds more documents than this, whatever the open-file limit.
constexpr size_t kMaxBatch = 4096;

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

// A field of an output line: "-" when empty, else printable (no tab, no line break).
QByteArray field(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QByteArray("-") : printable(bytes).toUtf8();
}

QByteArray field(const QString& text)
{
    return field(text.toUtf8());
}

QString statusLine(const DistributionStatus& s)
{
    QStringList said;
    if (!s.cStat.isEmpty())
        said << QString::fromUtf8(field(s.cStat));
    if (!s.xMotivo.isEmpty())
        said << QString::fromUtf8(field(s.xMotivo));
    QStringList nsus;
    if (!s.ultNSU.isEmpty())
        nsus << QStringLiteral("ultNSU ") + QString::fromUtf8(field(s.ultNSU));
    if (!s.maxNSU.isEmpty())
        nsus << QStringLiteral("maxNSU ") + QString::fromUtf8(field(s.maxNSU));
    QString line = said.join(QLatin1Char(' '));
    if (!nsus.isEmpty())
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + QLatin1Char('(') +
                nsus.join(QStringLiteral(", ")) + QLatin1Char(')');
    return line;
}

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

QString sizeText(uint64_t bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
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
    BoundedWriter(FileReplacement& file, uint64_t maxSize, uint64_t room, uint64_t total)
        : file_(file)
        , maxSize_(maxSize)
        , room_(room)
        , total_(total)
    {
    }

    bool blank() const { return blank_; }
    // The document's access key, as far as its bytes told it.
    QString key()
    {
        key_.finish();
        return key_.key();
    }
    // The document's bytes, when asked to keep them (--verify reads the whole document).
    void keepBytes() { keep_ = true; }
    const QByteArray& bytes() const { return bytes_; }

    size_t take(const char* bytes, size_t size, bool) override
    {
        const uint64_t after = file_.size() + size;
        if (after > maxSize_)
            throw EOverBound(QStringLiteral("the document is larger than --max-size (%1)")
                                 .arg(sizeText(maxSize_)));
        if (after > room_)
            throw EOverBound(
                QStringLiteral("the documents are larger than --max-total (%1) together")
                    .arg(sizeText(total_)));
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
    bool blank_ = true;
    AccessKeyScanner key_;
    bool keep_ = false;
    QByteArray bytes_;
};

class Extraction : public DistributionHandler
{
public:
    Extraction(const QByteArray& directory, ExtractBounds bounds)
        : shown_(directory.isEmpty() || directory.endsWith('/') ? directory : directory + '/')
        , full_(fullPath(shown_.isEmpty() ? QByteArray(".") : shown_))
        , bounds_(bounds)
        , batchLimit_(batchLimit())
    {
    }

    bool anyFailed() const { return failed_; }

    void status(const DistributionStatus& status) override
    {
        if (!status.isEmpty())
            printError(statusLine(status));
    }

    void document(DocZip&& doc) override
    {
        if (doc.failure) {
            try {
                std::rethrow_exception(doc.failure);
            } catch (...) {
                return fail(doc, describeCurrentException().shown);
            }
        }
        // Inflated straight into the document's scratch file: only the gzip bytes are held.
        write(doc, [&](InflateSink& sink) {
            return inflateFirstMember(doc.gzip.data(), doc.gzip.size(), sink);
        });
    }

    // Commits the documents still waiting; called at the end of the response, or at its fault.
    void finish() { commitBatch(); }

private:
    struct Pending
    {
        std::unique_ptr<FileReplacement> file;
        QString which;
        QByteArray line;
    };

    // Writes the document that `inflate` gives into a scratch file of the batch; its line comes
    // once the batch is committed. Every failure is the document's own line.
    void write(const DocZip& doc, const InflateDocument& inflate)
    {
        const QByteArray name = documentFileName(doc).toUtf8();
        // A response that names two documents alike must not have the second one replace the
        // first without a word.
        if (written_.contains(name))
            return fail(doc, QStringLiteral("%1 was already written from this response")
                                 .arg(QString::fromUtf8(name)));
        try {
            checkNameLength(full_ + name);
            auto file = std::make_unique<FileReplacement>(folder(), name, printable(shown_ + name));
            BoundedWriter writer(*file, bounds_.document, bounds_.total - total_, bounds_.total);
            if (verifiesExtractedDocuments())
                writer.keepBytes();
            if (inflate(writer) == Ending::CutShort)
                return fail(doc, cutShortMessage());
            if (writer.blank())
                return fail(doc, blankNotice());
            file->startWriteback();
            written_.insert(name);
            total_ += file->size();
            // --verify: the signature's state as a sixth field.
            const QByteArray verified = extractionColumn(writer.bytes(), which(doc), failed_);
            const QByteArray line = field(doc.nsu) + '\t' + field(doc.schema) + '\t' +
                                    field(writer.key()) + '\t' +
                                    QByteArray::number(qulonglong(file->size())) + '\t' +
                                    field(shown_ + name) + verified;
            batch_.push_back({std::move(file), which(doc), line});
        } catch (...) {
            return fail(doc, describeCurrentException().shown);
        }
        if (batch_.size() >= batchLimit_)
            commitBatch();
    }

    // The folder, made and opened at the first document.
    int folder()
    {
        if (!folder_.isOpen()) {
            forceFolders(full_.endsWith('/') ? full_ : full_ + '/');
            folder_ = openFolder(full_);
        }
        return folder_.get();
    }

    // The batch made durable: the data of all its files at once, then the renames, then the
    // folder. A flush that fails fails every line it was to make durable.
    void commitBatch()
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
                fail(p.which, message);
            return;
        }
        std::vector<const Pending*> committed;
        for (const Pending& p : batch) {
            try {
                p.file->commit();
                committed.push_back(&p);
            } catch (...) {
                fail(p.which, describeCurrentException().shown);
            }
        }
        try {
            flushFolder(folder_.get());
        } catch (...) {
            const QString message = describeCurrentException().shown;
            for (const Pending* p : committed)
                fail(p->which, message);
            return;
        }
        for (const Pending* p : committed)
            printLine(p->line);
    }

    static QString which(const DocZip& doc)
    {
        return doc.nsu.isEmpty() ? QStringLiteral("docZip %1").arg(doc.position)
                                 : QStringLiteral("NSU %1").arg(QString::fromUtf8(field(doc.nsu)));
    }

    void fail(const DocZip& doc, const QString& message) { fail(which(doc), message); }

    void fail(const QString& which, const QString& message)
    {
        failed_ = true;
        printError(which + QStringLiteral(": ") + message);
    }

    QByteArray shown_; // the folder as the user gave it, for the output lines
    QByteArray full_;  // the folder as a full path
    ExtractBounds bounds_;
    size_t batchLimit_;
    FileDescriptor folder_{-1};
    uint64_t total_ = 0;
    bool failed_ = false;
    QSet<QByteArray> written_;
    std::vector<Pending> batch_;
};

} // namespace

int runExtract(const QByteArray& response, const QByteArray& directory, ExtractBounds bounds)
{
    const bool fromStdin = isStandardInput(response);
    const QString name = inputName(response);
    const FileDescriptor file =
        fromStdin ? FileDescriptor(-1) : openFile(response.constData(), O_RDONLY);
    if (!fromStdin && !file.isOpen()) {
        printError(QStringLiteral("cannot read %1: %2").arg(name, errnoText(errno)));
        return kExitFailure;
    }
    QFile input;
    input.open(fromStdin ? STDIN_FILENO : file.get(), QIODevice::ReadOnly | QIODevice::Unbuffered,
               QFileDevice::DontCloseHandle);

    Extraction extraction(directory, bounds);
    int documents = 0;
    try {
        documents = readDistributionResponse(input, extraction);
    } catch (const EResponseReadError& e) {
        extraction.finish();
        std::fflush(stdout);
        printError(QStringLiteral("cannot read %1: %2").arg(name, printable(e.message().toUtf8())));
        return kExitFailure;
    } catch (const EMalformedResponse& e) {
        extraction.finish();
        std::fflush(stdout);
        printError(withFinalStop(printable(e.message().toUtf8())));
        return kExitFailure;
    }
    extraction.finish();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        printError(QStringLiteral("cannot write to standard output: %1").arg(errnoText(errno)));
        return kExitFailure;
    }
    if (documents == 0) {
        printError(QStringLiteral("no docZip element in the response"));
        return kExitFailure;
    }
    return extraction.anyFailed() ? kExitFailure : kExitSuccess;
}
