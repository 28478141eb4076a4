#include "extract.h"

#include "input.h"
#include "messages.h"
#include "verify.h"

#include "base/exceptions.h"
#include "base/posixio.h"
#include "conversion/utf8.h"
#include "response/distribution.h"
#include "response/extraction.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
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

// The command line's report: a line per document on standard output once it is durable, a line
// per failure on standard error.
class ExtractLines : public ExtractionReport
{
public:
    // `verifier`, when given, checks each document's signature for a sixth field.
    explicit ExtractLines(ExtractionVerifier* verifier)
        : verifier_(verifier)
    {
    }

    bool anyFailed() const { return failed_; }

    bool wantsBytes() const override { return verifier_ != nullptr; }

    // --verify: the document goes to the workers now; its state is waited for when its line is
    // printed, so lines keep the documents' order.
    Note prepared(const ExtractedDocument& doc, QByteArray bytes) override
    {
        if (!verifier_)
            return {};
        return [this, job = verifier_->submit(std::move(bytes)), which = doc.which] {
            return verifier_->column(*job, which, failed_);
        };
    }

    void written(const ExtractedDocument& doc, const QByteArray& note) override
    {
        printLine(field(doc.nsu) + '\t' + field(doc.schema) + '\t' + field(doc.key) + '\t' +
                  QByteArray::number(qulonglong(doc.size)) + '\t' + field(doc.path) + note);
    }

    void failed(const QString& which, const QString& message) override
    {
        failed_ = true;
        printError(which + QStringLiteral(": ") + message);
    }

    QString overBound(Bound bound, uint64_t limit) const override
    {
        const QString size = QStringLiteral("%1 bytes").arg(limit);
        return bound == Bound::Document
                   ? QStringLiteral("the document is larger than --max-size (%1)").arg(size)
                   : QStringLiteral("the documents are larger than --max-total (%1) together")
                         .arg(size);
    }

private:
    ExtractionVerifier* verifier_;
    bool failed_ = false;
};

// The extraction with the response's status said first, on standard error, and kept for the
// exit status.
class ExtractionWithStatus : public Extraction
{
public:
    using Extraction::Extraction;

    void status(const DistributionStatus& status) override
    {
        status_ = status;
        const QString line = statusLine(status);
        if (!line.isEmpty())
            printError(line);
        if (status.isFault)
            printError(status.fault.isEmpty() ? QStringLiteral("SOAP Fault")
                                              : QStringLiteral("SOAP Fault: ") +
                                                    QString::fromUtf8(field(status.fault)));
    }

    const DistributionStatus& responseStatus() const { return status_; }

private:
    DistributionStatus status_;
};

// The exit status of a response read to its end: a Fault, or an answer whose cStat says that
// no document was found (137) or found (138), judges it with its documents; a text that is no
// such answer is judged by its documents alone, and holds at least one.
int exitStatus(const DistributionStatus& status, int documents, bool anyFailed)
{
    if (status.isFault)
        return kExitFailure;
    if (status.isAnswer && !status.cStat.isEmpty()) {
        const bool found = status.cStat == u"137" || status.cStat == u"138";
        return found && !anyFailed ? kExitSuccess : kExitFailure;
    }
    if (documents == 0) {
        printError(QStringLiteral("no docZip element in the response"));
        return kExitFailure;
    }
    return anyFailed ? kExitFailure : kExitSuccess;
}

} // namespace

int runExtract(const QByteArray& response, const QByteArray& directory, ExtractBounds bounds,
               DocumentNames names, bool verify, const TrustStore* trust)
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

    // Before the extraction, which holds the notes that refer to it.
    std::unique_ptr<ExtractionVerifier> verifier;
    if (verify)
        verifier = std::make_unique<ExtractionVerifier>(trust);
    ExtractLines lines(verifier.get());
    ExtractionWithStatus extraction(directory, bounds, lines, names);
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
    return exitStatus(extraction.responseStatus(), documents,
                      lines.anyFailed() || extraction.anyFailed());
}
