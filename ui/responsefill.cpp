/*
 * Turns a response's gzip documents into list rows on worker threads. start() makes a Job, and
 * submit() hands out its documents in chunks of up to kChunk, with no more chunks in flight than
 * there are workers. Each task runs listedFields on its documents; the watcher's finished signal
 * brings the results to guardedBy's thread, where chunkDone fills the model and calls submit()
 * again. The Job's counters and inFlight_ stay on the filler's side; the workers share the
 * documents, the trust store and the stop flag. A result whose job is no longer the current one is
 * ignored.
 */
#include "responsefill.h"

#include "guard.h"
#include "signatureline.h"

#include "base/exceptions.h"
#include "conversion/codepage.h"
#include "conversion/decoding.h"
#include "conversion/gzipinflate.h"
#include "response/extraction.h"
#include "signature/signaturetext.h"
#include "signature/signatureworkers.h"
#include "signature/truststore.h"

#include <QFutureWatcher>
#include <QThread>

#include <mutex>

namespace {

// Documents handed to a worker at once: a few milliseconds of work, so that a stop waits little
// and rows appear steadily.
constexpr int kChunk = 8;

// "256 MiB", "4 GiB", or "2500 bytes" for a size that is no whole number of either.
QString sizeText(uint64_t bytes)
{
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    // Zero is kept out of both tests, as 0 % kGiB is 0 too; it comes out as "0 bytes". The larger
    // unit goes first: 4294967296 gives "4 GiB", not "4096 MiB", while 1610612736 is no whole GiB
    // and gives "1536 MiB".
    if (bytes != 0 && bytes % kGiB == 0)
        return QStringLiteral("%1 GiB").arg(bytes / kGiB);
    if (bytes != 0 && bytes % kMiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Keeps the document up to `keep` bytes and counts it up to `bound`.
class Kept : public InflateSink
{
public:
    // Thrown both over the bound and on a stop. listedFields words both as over the bound, which
    // never shows after a stop, because that job's results are dropped.
    struct Over
    {
    };

    Kept(qsizetype keep, uint64_t bound, const std::atomic<bool>* stop)
        : keep_(keep)
        , bound_(bound)
        , stop_(stop)
    {
    }

    // Counting goes on once the kept bytes are full, so size_ ends as the whole size while bytes_
    // never passes keep_. With keep_ 10 and three pieces of 8 bytes, the second adds 2 bytes, the
    // third none, and size_ is 24.
    size_t take(const char* bytes, size_t size, bool) override
    {
        // A document near the bound takes a while: the list may have gone meanwhile.
        if (stop_ && stop_->load())
            throw Over();
        size_ += size;
        // Tested before storing: exactly bound_ bytes pass, one more ends the inflating.
        if (size_ > bound_)
            throw Over();
        if (bytes_.size() < keep_)
            bytes_.append(bytes,
                          qsizetype(std::min<uint64_t>(size, uint64_t(keep_ - bytes_.size()))));
        return size;
    }

    QByteArray bytes_;
    uint64_t size_ = 0;

private:
    qsizetype keep_;
    uint64_t bound_;
    const std::atomic<bool>* stop_;
};

// The model of a document too large to check, from its first bytes.
void readUnchecked(ListedFields& listed, const QByteArray& start, qsizetype checkedBound)
{
    // The bytes stop at an arbitrary place, so the reading may give nothing; an empty
    // FiscalDocument then stands in. signatureToken is left empty, which keeps the state out of
    // extractLine.
    listed.model = readFiscalDocument(QString::fromUtf8(start)).value_or(FiscalDocument());
    listed.verdict = SignatureVerdict::Unchecked;
    listed.signatureWords = QStringLiteral("não verificada");
    listed.signature = QStringLiteral("Assinatura não verificada: a janela verifica documentos "
                                      "de até %1 MB")
                           .arg(checkedBound >> 20);
}

} // namespace

QString overBoundText(bool total, uint64_t limit)
{
    return total ? QStringLiteral("Os documentos juntos passam de %1, o limite de uma resposta")
                       .arg(sizeText(limit))
                 : QStringLiteral("O documento passa de %1, o limite de cada documento")
                       .arg(sizeText(limit));
}

ListedFields listedFields(const DocZip& doc, uint64_t bound, qsizetype checkedBound,
                          const TrustStore* trust, const QString& trustProblem,
                          const std::atomic<bool>* stop)
{
    ListedFields listed;
    // Set before anything can fail in the try, so that a document that cannot be inflated still
    // has its file name.
    listed.keyName = documentFileName(doc, DocumentNames::Key);
    try {
        // A failure the document already carries is raised again here, so that the last catch
        // words it like one met while inflating or checking.
        if (doc.failure)
            std::rethrow_exception(doc.failure);
        // A document of at most checkedBound bytes is therefore kept whole for the signature
        // check; a larger one leaves only its beginning, for readUnchecked.
        Kept kept(checkedBound + 1, bound, stop);
        const Ending ending = inflateFirstMember(doc.gzip.data(), doc.gzip.size(), kept);
        listed.size = kept.size_;
        // No return here: what was inflated is still read and checked, and the row carries this
        // problem beside its fields.
        if (ending == Ending::CutShort)
            listed.problem =
                QStringLiteral("Incompleto: o texto termina antes do fim do documento");
        if (kept.size_ > uint64_t(checkedBound)) {
            readUnchecked(listed, kept.bytes_, checkedBound);
            return listed;
        }
        const VerificationResult result =
            verifySignatures(kept.bytes_, trust, CodePage::system().name());
        listed.model = result.document;
        listed.verdict = signatureVerdict(result);
        listed.signature = signatureLine(result, trustProblem);
        listed.signatureToken = QString::fromLatin1(stateToken(result.state));
        listed.signatureWords = stateWords(result);
    } catch (const Kept::Over&) {
        // The throw skipped the assignments above, so size is still 0 and the model empty.
        listed.problem = overBoundText(false, bound);
    } catch (...) {
        listed.problem = describeCurrentException().shown;
    }
    return listed;
}

// One filling, co-owned by the filler, the tasks and the watchers' slots, so that a task still
// running after stop() keeps its documents and its flag alive.
struct ResponseFiller::Job
{
    std::vector<std::shared_ptr<const DocZip>> documents;
    QString folder;
    uint64_t bound = 0;
    int next = 0;   // the first document not handed to a worker
    int filled = 0; // rows filled
    std::atomic<bool> stopped{false};
    // The folder is read once, by the first worker that needs it.
    std::once_flag trustRead;
    // Written inside call_once and only read after it, so the workers need no lock.
    std::unique_ptr<TrustStore> trust;
    QString trustProblem;
};

ResponseFiller::ResponseFiller(ResponseModel& model, QWidget* guardedBy)
    : QObject(guardedBy)
    , model_(model)
    , guardedBy_(guardedBy)
    , threads_(std::make_unique<SignatureWorkers>(std::max(1, QThread::idealThreadCount() - 1)))
{
}

ResponseFiller::~ResponseFiller()
{
    // The flag goes up before the workers are destroyed, so that running documents end early
    // instead of being read to their end.
    stop();
    threads_.reset();
}

bool ResponseFiller::isDone() const
{
    // Also true before the first start() and after stop(), when there is no job.
    return !job_ || job_->filled == int(job_->documents.size());
}

void ResponseFiller::start(const std::vector<std::shared_ptr<const DocZip>>& documents,
                           const QString& folder, uint64_t bound)
{
    stop();
    job_ = std::make_shared<Job>();
    job_->documents = documents;
    job_->folder = folder;
    job_->bound = bound;
    submit();
    // With no documents submit() starts no chunk, so no chunkDone would ever say it: done comes
    // from within start() itself.
    if (isDone())
        emit done();
}

void ResponseFiller::stop()
{
    if (job_)
        job_->stopped = true;
    threads_->dropQueued();
    job_.reset();
    // Chunks of the old job never reach chunkDone to lower this; left as it was, it would take
    // places from the next job.
    inFlight_ = 0;
    // The chunks' watchers are children of this object: their results are for the old job.
    const QObjectList watchers = children(); // a copy: each delete leaves the list
    for (QObject* watcher : watchers)
        delete watcher;
}

void ResponseFiller::submit()
{
    const int workers = std::max(1, QThread::idealThreadCount() - 1);
    // 20 documents go out as rows 0 to 7, 8 to 15 and 16 to 19; `last` is one past the end.
    while (job_ && inFlight_ < workers && job_->next < int(job_->documents.size())) {
        const int first = job_->next;
        const int last = std::min(first + kChunk, int(job_->documents.size()));
        job_->next = last;
        ++inFlight_;
        auto* watcher = new QFutureWatcher<std::vector<ListedFields>>(this);
        // Connected before setFuture, or a future that ends at once could finish unheard.
        connect(watcher, &QFutureWatcherBase::finished, guardedBy_,
                [this, watcher, job = job_, first, last] {
                    runGuarded(guardedBy_, [&] {
                        const QFuture<std::vector<ListedFields>> f = watcher->future();
                        watcher->deleteLater();
                        if (job != job_)
                            return;
                        // A chunk that failed (out of memory) still ends: its rows say so.
                        std::vector<ListedFields> fields;
                        if (!f.isCanceled() && f.resultCount() > 0)
                            fields = f.result();
                        chunkDone(job, first, last, fields);
                    });
                });
        watcher->setFuture(threads_->run<std::vector<ListedFields>>([job = job_, first, last] {
            // Other workers wait here until the first has read the folder. If that reading throws,
            // the flag stays unset and the next chunk tries again.
            std::call_once(job->trustRead,
                           [&] { job->trust = trustStoreIn(job->folder, job->trustProblem); });
            std::vector<ListedFields> fields;
            for (int i = first; i < last && !job->stopped; ++i)
                fields.push_back(listedFields(*job->documents[size_t(i)], job->bound,
                                              SignatureLine::kLargestVerified, job->trust.get(),
                                              job->trustProblem, &job->stopped));
            return fields;
        }));
    }
}

void ResponseFiller::chunkDone(const std::shared_ptr<Job>& job, int first, int last,
                               const std::vector<ListedFields>& fields)
{
    --inFlight_;
    for (int row = first; row < last; ++row) {
        ListedFields unread;
        unread.problem = QStringLiteral("Não foi possível ler o documento");
        // `fields` may be shorter than the range, even empty: each row left without a result gets
        // `unread`, so none stays at "verificando…".
        model_.fill(row,
                    size_t(row - first) < fields.size() ? fields[size_t(row - first)] : unread);
    }
    // The whole range counts, read or not; otherwise a failed chunk would keep isDone() false for
    // good.
    job->filled += last - first;
    submit();
    if (isDone())
        emit done();
}
