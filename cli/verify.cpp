#include "verify.h"

#include "messages.h"

#include "conversion/gzipinflate.h"
#include "signature/truststore.h"
#include "signature/verification.h"

#include <cstdio>

namespace {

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

QByteArray signatureLine(const SignatureCheck& s)
{
    const CertificateInfo& c = s.certificate;
    const QString holder = !c.cnpj.isEmpty()  ? formatCnpj(c.cnpj)
                           : !c.cpf.isEmpty() ? formatCpf(c.cpf)
                                              : QString();
    const QString validity = c.notBefore.isValid()
                                 ? c.notBefore.toString(Qt::ISODate).left(10) + QLatin1Char('/') +
                                       c.notAfter.toString(Qt::ISODate).left(10)
                                 : QString();
    QString chain;
    if (!c.isEmpty())
        chain = !s.chain            ? QStringLiteral("cadeia não verificada")
                : s.chain->verified ? QStringLiteral("cadeia: ") + s.chain->root
                                    : QStringLiteral("cadeia não confiável: ") + s.chain->problem;
    return QByteArray(stateToken(s.state)) + '\t' + field(s.coveredId) + '\t' + field(c.name) +
           '\t' + field(holder) + '\t' + field(validity) + '\t' + field(chain);
}

// The document needs nothing more: valid, a summary, or an unsigned document of no fiscal kind.
bool acceptable(const VerificationResult& r)
{
    return r.state == SignatureState::Valid || r.state == SignatureState::NotApplicable ||
           (r.state == SignatureState::Unsigned && !r.mustBeSigned && r.signatures.empty());
}

bool extractionVerifies = false;
const TrustStore* extractionTrust = nullptr;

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
    if (result.signatures.empty())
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
    const bool ok = acceptable(result);
    // The document's own line says what a signature line alone cannot: its element unsigned.
    if (!ok && !result.signatures.empty() && result.state == SignatureState::Unsigned)
        printError(result.reason);
    else if (!ok && result.signatures.empty() && result.state != SignatureState::Unsigned)
        printError(result.reason);
    if (inflated.ending != Ending::Whole)
        return reportCutShort(inflated.ending);
    return ok ? kExitSuccess : kExitFailure;
}

void verifyExtractedDocuments(const TrustStore* trust)
{
    extractionVerifies = true;
    extractionTrust = trust;
}

bool verifiesExtractedDocuments()
{
    return extractionVerifies;
}

QByteArray extractionColumn(QByteArrayView document, const QString& which, bool& failed)
{
    if (!extractionVerifies)
        return {};
    const VerificationResult result = verifySignatures(document, extractionTrust);
    if (!acceptable(result)) {
        failed = true;
        printError(QStringLiteral("%1: %2").arg(which, result.reason));
    }
    return QByteArray("\t") + stateToken(result.state);
}
