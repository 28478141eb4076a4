#include "extract.h"

#include "input.h"
#include "messages.h"
#include "save.h"
#include "verify.h"

#include "conversion/blank.h"
#include "conversion/decoding.h"
#include "conversion/documentfile.h"
#include "conversion/exceptions.h"
#include "conversion/gzipinflate.h"
#include "conversion/posixio.h"
#include "response/accesskey.h"
#include "response/distribution.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

// A field of an output line: "-" when empty, and never a tab or a line break.
QByteArray field(const QString& text)
{
    if (text.isEmpty())
        return "-";
    QByteArray bytes = text.toUtf8();
    for (char& c : bytes)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return bytes;
}

QString statusLine(const DistributionStatus& s)
{
    QStringList said;
    if (!s.cStat.isEmpty())
        said << s.cStat;
    if (!s.xMotivo.isEmpty())
        said << s.xMotivo;
    QStringList nsus;
    if (!s.ultNSU.isEmpty())
        nsus << QStringLiteral("ultNSU ") + s.ultNSU;
    if (!s.maxNSU.isEmpty())
        nsus << QStringLiteral("maxNSU ") + s.maxNSU;
    QString line = said.join(QLatin1Char(' '));
    if (!nsus.isEmpty())
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + QLatin1Char('(') +
                nsus.join(QStringLiteral(", ")) + QLatin1Char(')');
    return line;
}

class Extraction : public DistributionHandler
{
public:
    explicit Extraction(const QString& directory)
        : shown_(directory.isEmpty() || directory.endsWith(QLatin1Char('/'))
                     ? directory
                     : directory + QLatin1Char('/'))
    {
        const QString full = fullPath(directory);
        full_ = full.endsWith(QLatin1Char('/')) ? full : full + QLatin1Char('/');
    }

    bool anyFailed() const { return failed_; }

    void status(const DistributionStatus& status) override
    {
        if (!status.isEmpty())
            printError(statusLine(status));
    }

    void document(DocZip&& doc) override
    {
        Inflated decoded;
        try {
            if (doc.failure)
                std::rethrow_exception(doc.failure);
            decoded = inflateFirstMember(doc.gzip.data(), doc.gzip.size());
        } catch (const std::exception&) {
            return fail(doc, describeCurrentException().shown);
        }
        doc.gzip = ByteBuffer(); // the compressed bytes are done with
        // A document that is not whole is not written, as -o writes none.
        if (decoded.ending == Ending::CutShort)
            return fail(doc, cutShortMessage());
        const QString name = documentFileName(doc);
        // A response that names two documents alike must not have the second one replace the
        // first without a word.
        if (written_.contains(name))
            return fail(doc, QStringLiteral("%1 was already written from this response").arg(name));
        const ByteBuffer& document = decoded.document;
        const QByteArrayView bytes(document.data(), qsizetype(document.size()));
        try {
            // Whole or not at all, as -o saves: a failure leaves no part of a file behind.
            if (saveDocument(full_ + name, bytes) == DocumentSaved::Blank)
                return fail(doc, blankNotice());
        } catch (const std::exception&) {
            return fail(doc, describeCurrentException().shown);
        }
        written_.insert(name);
        // --verify: the signature's state as a sixth field, from the bytes just written.
        const QByteArray verified = extractionColumn(
            bytes,
            doc.nsu.isEmpty() ? QStringLiteral("docZip %1").arg(doc.position)
                              : QStringLiteral("NSU ") + QString::fromUtf8(field(doc.nsu)),
            failed_);
        printLine(field(doc.nsu) + '\t' + field(doc.schema) + '\t' + field(accessKey(bytes)) +
                  '\t' + QByteArray::number(qulonglong(document.size())) + '\t' +
                  QFile::encodeName(shown_ + name) + verified);
    }

private:
    void fail(const DocZip& doc, const QString& message)
    {
        failed_ = true;
        const QString which = doc.nsu.isEmpty()
                                  ? QStringLiteral("docZip %1").arg(doc.position)
                                  : QStringLiteral("NSU %1").arg(QString::fromUtf8(field(doc.nsu)));
        printError(which + QStringLiteral(": ") + message);
    }

    QString shown_; // the folder as the user gave it, for the output lines
    QString full_;  // the folder as a full path, for the save rules
    bool failed_ = false;
    QSet<QString> written_;
};

} // namespace

int runExtract(const QString& response, const QString& directory)
{
    const bool fromStdin = isStandardInput(response);
    const QString name =
        fromStdin ? QStringLiteral("standard input") : QStringLiteral("'%1'").arg(response);
    const FileDescriptor file(
        fromStdin ? -1 : ::open(QFile::encodeName(response).constData(), O_RDONLY | O_CLOEXEC));
    if (!fromStdin && !file.isOpen()) {
        printError(QStringLiteral("cannot read %1: %2").arg(name, errnoText(errno)));
        return kExitFailure;
    }
    QFile input;
    input.open(fromStdin ? STDIN_FILENO : file.get(), QIODevice::ReadOnly | QIODevice::Unbuffered,
               QFileDevice::DontCloseHandle);

    Extraction extraction(directory);
    int documents = 0;
    try {
        documents = readDistributionResponse(input, extraction);
    } catch (const EResponseReadError& e) {
        std::fflush(stdout);
        printError(QStringLiteral("cannot read %1: %2").arg(name, e.message()));
        return kExitFailure;
    } catch (const EMalformedResponse& e) {
        std::fflush(stdout);
        printError(withFinalStop(e.message()));
        return kExitFailure;
    }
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
