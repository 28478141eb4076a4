#include "verify.h"

#include "messages.h"

#include "base/exceptions.h"
#include "conversion/gzipinflate.h"
#include "fiscal/taxid.h"
#include "signature/signaturetext.h"
#include "signature/signatureworkers.h"
#include "signature/truststore.h"
#include "signature/verification.h"

#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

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
        return r.protocolProblem;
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
    // Inflated only up to the bound: a small text of a huge document must not take the memory
    // before it is refused.
    class Bounded : public InflateSink
    {
    public:
        ByteBuffer document;

    private:
        size_t take(const char* bytes, size_t size, bool) override
        {
            if (document.size() + size > kLargestVerified)
                throw Exception(QStringLiteral("o documento passa de %1 MiB: a verificação "
                                               "guarda-o inteiro na memória, várias vezes")
                                    .arg(kLargestVerified >> 20));
            const size_t at = document.size();
            document.reserveMore(size);
            document.resize(at + size);
            std::memcpy(document.data() + at, bytes, size);
            return size;
        }
    };
    Bounded inflated;
    const Ending ending = inflateFirstMember(compressed.data(), compressed.size(), inflated);
    const VerificationResult result = verifySignatures(
        QByteArrayView(inflated.document.data(), qsizetype(inflated.document.size())), trust);

    QByteArray out;
    for (const SignatureCheck& s : result.signatures)
        out += signatureLine(s) + '\n';
    // The document always has its own line: without a signature of its own, or where its state
    // is not that signature's (two of them beside its element), its state.
    if (!result.documentSignature() || result.documentSignature()->state != result.state)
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
    if (!ok && (!result.documentSignature() || result.state == SignatureState::Valid ||
                result.documentSignature()->state != result.state))
        printError(notAcceptedBecause(result, trusted));
    if (!result.signerIsNotIssuer.isEmpty())
        printError(
            QStringLiteral("assinada por %1, não pelo emitente").arg(result.signerIsNotIssuer));
    if (ending != Ending::Whole)
        return reportCutShort(ending);
    return ok ? kExitSuccess : kExitFailure;
}

// What a document's check came to, for its column.
struct Outcome
{
    SignatureState state = SignatureState::Unsupported;
    bool acceptable = false;
    QString reason;
};

struct ExtractionVerifier::Job
{
    QFuture<Outcome> outcome;
};

namespace {

// Bytes are held in the semaphore by the KiB, so that its int counts a bound of terabytes.
int kibibytes(uint64_t bytes)
{
    return int(
        std::min<uint64_t>((bytes + 1023) / 1024, uint64_t(std::numeric_limits<int>::max())));
}

} // namespace

struct ExtractionVerifier::Shared
{
    explicit Shared(unsigned workers)
        : threads(int(std::max(1u, workers)))
    {
    }

    const TrustStore* trust = nullptr;
    int heldCapacity = 0; // KiB
    // The bounds of what was handed over and not verified yet.
    std::unique_ptr<QSemaphore> heldKibibytes;
    std::unique_ptr<QSemaphore> heldDocuments;
    SignatureWorkers threads;
};

ExtractionVerifier::ExtractionVerifier(const TrustStore* trust, unsigned workers,
                                       uint64_t maxHeldBytes, size_t maxHeldDocuments)
    : shared_(std::make_unique<Shared>(workers))
{
    shared_->trust = trust;
    shared_->heldCapacity = std::max(1, kibibytes(maxHeldBytes));
    shared_->heldKibibytes = std::make_unique<QSemaphore>(shared_->heldCapacity);
    shared_->heldDocuments = std::make_unique<QSemaphore>(
        int(std::clamp<size_t>(maxHeldDocuments, 1, size_t(std::numeric_limits<int>::max()))));
}

ExtractionVerifier::~ExtractionVerifier() = default;

unsigned ExtractionVerifier::defaultWorkers()
{
    // The processors this process may run on (Qt reads its affinity, not the machine's count),
    // and no more than a few: each worker holds a document's tree.
    constexpr int kMostWorkers = 8;
    return unsigned(std::clamp(QThread::idealThreadCount(), 1, kMostWorkers));
}

std::shared_ptr<ExtractionVerifier::Job> ExtractionVerifier::submit(QByteArray document)
{
    Shared& s = *shared_;
    // A document larger than the bound takes all of it: it goes alone.
    const int held = std::min(kibibytes(uint64_t(document.size())), s.heldCapacity);
    s.heldDocuments->acquire();
    s.heldKibibytes->acquire(held);
    auto job = std::make_shared<Job>();
    job->outcome = s.threads.run<Outcome>([&s, held, document = std::move(document)]() mutable {
        // The bounds are given back whatever the check comes to.
        const QSemaphoreReleaser bytes(s.heldKibibytes.get(), held);
        const QSemaphoreReleaser documents(s.heldDocuments.get(), 1);
        Outcome outcome;
        try {
            const VerificationResult result = verifySignatures(document, s.trust);
            outcome.state = result.state;
            outcome.acceptable = acceptable(result, s.trust != nullptr);
            outcome.reason = notAcceptedBecause(result, s.trust != nullptr);
        } catch (...) {
            try {
                outcome.reason = describeCurrentException().shown;
            } catch (...) {
                outcome.reason = QStringLiteral("out of memory");
            }
        }
        document = QByteArray();
        return outcome;
    });
    return job;
}

QByteArray ExtractionVerifier::column(Job& job, const QString& which, bool& failed)
{
    job.outcome.waitForFinished();
    Outcome outcome;
    if (job.outcome.resultCount() > 0)
        outcome = job.outcome.result();
    else
        outcome.reason = QStringLiteral("the check did not run");
    if (!outcome.acceptable) {
        failed = true;
        printError(QStringLiteral("%1: %2").arg(which, outcome.reason));
    }
    return QByteArray("\t") + stateToken(outcome.state);
}
