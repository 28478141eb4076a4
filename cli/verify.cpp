#include "verify.h"

#include "messages.h"

#include "conversion/exceptions.h"
#include "conversion/gzipinflate.h"
#include "fiscal/taxid.h"
#include "signature/signaturetext.h"
#include "signature/truststore.h"
#include "signature/verification.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

QString holderOf(const CertificateInfo& c)
{
    return formatTaxId(!c.cnpj.isEmpty() ? c.cnpj : c.cpf);
}

QByteArray signatureLine(const SignatureCheck& s)
{
    const CertificateInfo& c = s.certificate;
    const QString validity = c.notBefore.isValid()
                                 ? c.notBefore.toString(Qt::ISODate).left(10) + QLatin1Char('/') +
                                       c.notAfter.toString(Qt::ISODate).left(10)
                                 : QString();
    return QByteArray(stateToken(s.state)) + '\t' + field(s.coveredId) + '\t' + field(c.name) +
           '\t' + field(holderOf(c)) + '\t' + field(validity) + '\t' + field(chainText(s));
}

// The document needs nothing more: its own signature valid (its chain reaching a root, when a
// folder was given) and its protocol's not refused; a summary; an unsigned XML of no fiscal kind.
bool acceptable(const VerificationResult& r, bool trusted)
{
    if (r.state == SignatureState::NotApplicable)
        return true;
    if (r.state == SignatureState::Unsigned && !r.mustBeSigned && r.signatures.empty())
        return true;
    return r.state == SignatureState::Valid && !r.protocolInvalid &&
           (!trusted || r.chainVerified());
}

// Why an acceptable-looking document is not: said once on standard error.
QString notAcceptedBecause(const VerificationResult& r, bool trusted)
{
    if (r.state != SignatureState::Valid)
        return r.reason;
    if (r.protocolInvalid)
        return QStringLiteral("protocolo com assinatura inválida");
    if (trusted && !r.chainVerified())
        return chainText(*r.documentSignature());
    return {};
}

} // namespace

std::unique_ptr<TrustStore> loadTrustStore(const std::optional<QString>& folder)
{
    if (!folder)
        return nullptr;
    auto trust = std::make_unique<TrustStore>(TrustStore::fromFolder(*folder));
    for (const QString& skipped : trust->skipped())
        printError(QStringLiteral("--ca-dir: passed over %1").arg(skipped));
    if (trust->size() == 0)
        printError(QStringLiteral("--ca-dir: no certificate in '%1'").arg(*folder));
    return trust;
}

int verifyDocument(const ByteBuffer& compressed, const TrustStore* trust)
{
    const Inflated inflated = inflateFirstMember(compressed.data(), compressed.size());
    const VerificationResult result = verifySignatures(
        QByteArrayView(inflated.document.data(), qsizetype(inflated.document.size())), trust);

    QByteArray out;
    for (const SignatureCheck& s : result.signatures)
        out += signatureLine(s) + '\n';
    // The document always has its own line: without a signature of its own, its state.
    if (!result.documentSignature())
        out += QByteArray(stateToken(result.state)) + '\t' + field(result.documentId) +
               "\t-\t-\t-\t-\n";
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        printError(QStringLiteral("cannot write to standard output: %1").arg(errnoText(errno)));
        return kExitFailure;
    }

    for (const SignatureCheck& s : result.signatures)
        if (s.state != SignatureState::Valid)
            printError(QStringLiteral("%1: %2").arg(
                s.coveredId.isEmpty() ? QStringLiteral("-") : s.coveredId, s.reason));
    const bool trusted = trust != nullptr;
    const bool ok = acceptable(result, trusted);
    if (!ok && (!result.documentSignature() || result.state == SignatureState::Valid))
        printError(notAcceptedBecause(result, trusted));
    if (!result.signerIsNotIssuer.isEmpty())
        printError(QStringLiteral("assinada por %1, não pelo emitente").arg(result.signerIsNotIssuer));
    if (inflated.ending != Ending::Whole)
        return reportCutShort(inflated.ending);
    return ok ? kExitSuccess : kExitFailure;
}

struct ExtractionVerifier::Job
{
    QByteArray document; // released once verified
    bool done = false;
    SignatureState state = SignatureState::Unsupported;
    bool acceptable = false;
    QString reason;
};

struct ExtractionVerifier::Shared
{
    const TrustStore* trust = nullptr;
    uint64_t maxHeldBytes = 0;
    size_t maxHeldDocuments = 0;

    std::mutex mutex;
    std::condition_variable work;   // a job waits, or the workers are to stop
    std::condition_variable change; // a job was taken up or verified
    std::deque<std::shared_ptr<Job>> waiting;
    uint64_t heldBytes = 0; // of the documents waiting or being verified
    size_t heldDocuments = 0;
    bool stopping = false;
    std::vector<std::thread> workers;

    void run()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [this] { return stopping || !waiting.empty(); });
                if (stopping)
                    return;
                job = std::move(waiting.front());
                waiting.pop_front();
            }
            VerificationResult result;
            QString failure;
            try {
                result = verifySignatures(job->document, trust);
            } catch (...) {
                try {
                    failure = describeCurrentException().shown;
                } catch (...) {
                    failure = QStringLiteral("out of memory");
                }
            }
            std::lock_guard lock(mutex);
            heldBytes -= uint64_t(job->document.size());
            --heldDocuments;
            job->document = QByteArray();
            if (failure.isEmpty()) {
                job->state = result.state;
                job->acceptable = acceptable(result, trust != nullptr);
                job->reason = notAcceptedBecause(result, trust != nullptr);
            } else {
                job->reason = failure;
            }
            job->done = true;
            change.notify_all();
        }
    }
};

ExtractionVerifier::ExtractionVerifier(const TrustStore* trust, unsigned workers,
                                       uint64_t maxHeldBytes, size_t maxHeldDocuments)
    : shared_(std::make_unique<Shared>())
{
    // xmlsec is set up before any worker may ask for it.
    initialiseSignatureLibrary();
    shared_->trust = trust;
    shared_->maxHeldBytes = maxHeldBytes;
    shared_->maxHeldDocuments = std::max<size_t>(1, maxHeldDocuments);
    // As many as the system gives, one at least: a thread that cannot be started leaves the work
    // to the others (a constructor left with running threads would end the program).
    for (unsigned i = 0; i < std::max(1u, workers); ++i) {
        try {
            shared_->workers.emplace_back([shared = shared_.get()] { shared->run(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    if (shared_->workers.empty())
        throw Exception(QStringLiteral("cannot start a thread to check the signatures"));
}

ExtractionVerifier::~ExtractionVerifier()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->work.notify_all();
    for (std::thread& worker : shared_->workers)
        worker.join();
}

unsigned ExtractionVerifier::defaultWorkers()
{
    // The processors this process may run on (Qt reads its affinity, not the machine's count),
    // and no more than a few: each worker holds a document's tree.
    constexpr int kMostWorkers = 8;
    return unsigned(std::clamp(QThread::idealThreadCount(), 1, kMostWorkers));
}

std::shared_ptr<ExtractionVerifier::Job> ExtractionVerifier::submit(QByteArray document)
{
    auto job = std::make_shared<Job>();
    const uint64_t size = uint64_t(document.size());
    job->document = std::move(document);
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.change.wait(lock, [&] {
        return s.heldDocuments == 0 ||
               (s.heldDocuments < s.maxHeldDocuments && s.heldBytes + size <= s.maxHeldBytes);
    });
    s.heldBytes += size;
    ++s.heldDocuments;
    s.waiting.push_back(job);
    s.work.notify_one();
    return job;
}

QByteArray ExtractionVerifier::column(Job& job, const QString& which, bool& failed)
{
    {
        std::unique_lock lock(shared_->mutex);
        shared_->change.wait(lock, [&] { return job.done; });
    }
    if (!job.acceptable) {
        failed = true;
        printError(QStringLiteral("%1: %2").arg(which, job.reason));
    }
    return QByteArray("\t") + stateToken(job.state);
}
