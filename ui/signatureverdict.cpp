/*
 * Turns the result of a signature check into what the user sees of it. signatureVerdict reduces
 * the result to a verdict, from which the word, the icon and the colour follow; stateWords starts
 * from the result's finer state and asks signatureVerdict only whether a valid signature's chain
 * is complete. The last two functions serve the check itself: one finds the workers to run it on,
 * the other reads the trusted folder and tells an unreadable or empty one in a string instead of
 * an exception.
 */
#include "signatureverdict.h"

#include "application.h"

#include "conversion/utf8.h"
#include "signature/signatureworkers.h"
#include "signature/truststore.h"

#include <QFile>

#include <QStyle>

// Never gives Pending, which stands for a check without a result yet. A result with no document
// signature, or with no chain in it, does not count as an open chain, so a Valid state then stays
// Valid.
SignatureVerdict signatureVerdict(const VerificationResult& r)
{
    // A valid signature whose chain stops short of the folder is not refused, nor trusted.
    const bool chainOpen = r.documentSignature() && r.documentSignature()->chain &&
                           !r.documentSignature()->chain->verified;
    // Asked before the chain: a failed protocol signature refuses the document even where the
    // chain is merely incomplete.
    if (r.state == SignatureState::Valid && r.protocolInvalid)
        return SignatureVerdict::Refused;
    if (r.state == SignatureState::Valid)
        return chainOpen ? SignatureVerdict::Unchecked : SignatureVerdict::Valid;
    // A missing signature is refused only where one was due; Unsigned without mustBeSigned goes on
    // to Unchecked.
    if (r.state == SignatureState::Altered || r.state == SignatureState::Invalid ||
        (r.state == SignatureState::Unsigned && r.mustBeSigned))
        return SignatureVerdict::Refused;
    return SignatureVerdict::Unchecked;
}

QString verdictWord(SignatureVerdict verdict)
{
    switch (verdict) {
    case SignatureVerdict::Valid:
        return QStringLiteral("válida");
    case SignatureVerdict::Refused:
        return QStringLiteral("recusada");
    case SignatureVerdict::Pending:
        return QStringLiteral("verificando");
    case SignatureVerdict::Unchecked:
        break;
    }
    return QStringLiteral("não verificada");
}

QString stateWords(const VerificationResult& r)
{
    switch (r.state) {
    case SignatureState::Valid:
        // Must come before the question below: signatureVerdict gives Refused here, which is not
        // Valid, and the text would speak of an incomplete chain.
        if (r.protocolInvalid)
            return QStringLiteral("protocolo inválido");
        return signatureVerdict(r) == SignatureVerdict::Valid
                   ? QStringLiteral("válida")
                   : QStringLiteral("válida, cadeia incompleta");
    case SignatureState::Altered:
        return QStringLiteral("alterada");
    case SignatureState::Invalid:
        return QStringLiteral("inválida");
    case SignatureState::Unsigned:
        return QStringLiteral("sem assinatura");
    case SignatureState::NotApplicable:
        return QStringLiteral("resumo, sem assinatura");
    case SignatureState::Unsupported:
        break;
    }
    return QStringLiteral("não verificável");
}

// The style's icon is fetched even when the theme has its own, so `style` must not be null except
// for Pending.
QIcon verdictIcon(SignatureVerdict verdict, QStyle* style)
{
    switch (verdict) {
    case SignatureVerdict::Pending:
        return QIcon();
    case SignatureVerdict::Valid:
        return QIcon::fromTheme(QStringLiteral("security-high"),
                                style->standardIcon(QStyle::SP_DialogApplyButton));
    case SignatureVerdict::Refused:
        return QIcon::fromTheme(QStringLiteral("security-low"),
                                style->standardIcon(QStyle::SP_MessageBoxCritical));
    case SignatureVerdict::Unchecked:
        break;
    }
    return QIcon::fromTheme(QStringLiteral("security-medium"),
                            style->standardIcon(QStyle::SP_MessageBoxQuestion));
}

// Pending shares the amber of Unchecked.
QColor verdictColour(SignatureVerdict verdict, bool dark)
{
    return verdict == SignatureVerdict::Valid     ? QColor(dark ? 0x7fd18b : 0x1b6e2f)
           : verdict == SignatureVerdict::Refused ? QColor(dark ? 0xff8a80 : 0xb3261e)
                                                  : QColor(dark ? 0xffd166 : 0x7a5400);
}

// `own` is filled on the first call that finds no TApplication and reused after that. The
// reference then points into it, so the caller keeps `own` alive as long as the workers are used.
SignatureWorkers& windowSignatureThreads(std::unique_ptr<SignatureWorkers>& own)
{
    if (auto* application = qobject_cast<TApplication*>(QCoreApplication::instance()))
        return application->signatureThreads();
    if (!own)
        own = std::make_unique<SignatureWorkers>(1);
    return *own;
}

// `problem` is written only on failure. An empty folder name returns null and leaves it alone, so
// a caller tells "none chosen" from "unusable" by passing an empty string in.
std::unique_ptr<TrustStore> trustStoreIn(const QString& folder, QString& problem)
{
    if (folder.isEmpty())
        return nullptr;
    try {
        auto trust = std::make_unique<TrustStore>(TrustStore::fromFolder(folder));
        // A readable folder without a certificate is reported like an unreadable one, not returned
        // as an empty store.
        if (trust->size() > 0)
            return trust;
        problem =
            QStringLiteral("nenhum certificado em %1").arg(printable(QFile::encodeName(folder)));
    } catch (const ETrustStoreError& e) {
        problem = QStringLiteral("pasta de certificados ilegível (%1)").arg(e.message());
    }
    return nullptr;
}
