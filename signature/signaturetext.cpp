/*
 * Puts the outcome of a signature check into Portuguese text for display. signatureLine builds one
 * line from the overall state and the document's signature, while signatureDetails builds a block
 * for every signature and then adds what concerns the protocol. Both take the holder's number from
 * holderId and the chain's wording from chainText. Nothing is verified here: the functions only
 * read the result they are given and keep no state between calls.
 */
#include "signaturetext.h"

#include "fiscal/taxid.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString kSeparator = QStringLiteral(" · ");

// Prints the time in whatever zone `when` carries, without converting it; an invalid time gives an
// empty string.
QString dateTime(const QDateTime& when)
{
    return when.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// The CNPJ comes first, so a certificate that carries both numbers is shown by its CNPJ alone.
QString holderId(const CertificateInfo& c)
{
    if (!c.cnpj.isEmpty())
        return QStringLiteral("CNPJ ") + formatTaxId(c.cnpj);
    if (!c.cpf.isEmpty())
        return QStringLiteral("CPF ") + formatTaxId(c.cpf);
    return {};
}

QString stateText(SignatureState state)
{
    switch (state) {
    case SignatureState::Valid:
        return QStringLiteral("válida");
    case SignatureState::Altered:
        return QStringLiteral("documento alterado depois de assinado");
    case SignatureState::Invalid:
        return QStringLiteral("inválida");
    case SignatureState::Unsigned:
        return QStringLiteral("sem assinatura");
    case SignatureState::Unsupported:
        return QStringLiteral("não verificável");
    case SignatureState::NotApplicable:
        return QStringLiteral("resumo, sem assinatura");
    }
    return {};
}

} // namespace

// The order of the tests matters. `chain` may be unset, so both unchecked cases come before
// anything reads through it. An incomplete chain also has its `problem` filled by
// TrustStore::verify, so it must be tested before the last line to get its shorter wording.
QString chainText(const SignatureCheck& check, const QString& trustProblem)
{
    if (check.certificate.isEmpty())
        return {};
    if (!check.chain && !trustProblem.isEmpty())
        return QStringLiteral("cadeia não verificada (pasta de certificados não usada)");
    if (!check.chain)
        return QStringLiteral("cadeia não verificada");
    if (check.chain->verified)
        return QStringLiteral("cadeia: ") + check.chain->root;
    if (check.chain->incomplete)
        return QStringLiteral("cadeia incompleta: falta a AC \"%1\"")
            .arg(check.chain->missingIssuer);
    return QStringLiteral("cadeia não confiável: ") + check.chain->problem;
}

QString signatureLine(const VerificationResult& result, const QString& trustProblem)
{
    QStringList parts;
    switch (result.state) {
    case SignatureState::Valid: {
        parts << QStringLiteral("Assinatura válida");
        // The document may have no signature to return here, and then the line holds the state
        // without a holder or a chain.
        if (const SignatureCheck* check = result.documentSignature()) {
            if (!check->certificate.name.isEmpty())
                parts << check->certificate.name;
            if (const QString id = holderId(check->certificate); !id.isEmpty())
                parts << id;
            parts << chainText(*check, trustProblem);
        }
        break;
    }
    case SignatureState::Altered:
        parts << QStringLiteral("Documento alterado depois de assinado");
        break;
    case SignatureState::Unsigned:
        parts << QStringLiteral("Sem assinatura");
        break;
    case SignatureState::NotApplicable:
        parts << QStringLiteral("Resumo, sem assinatura");
        break;
    case SignatureState::Invalid:
        parts << QStringLiteral("Assinatura inválida: ") + result.reason;
        break;
    case SignatureState::Unsupported:
        parts << QStringLiteral("Assinatura não verificável: ") + result.reason;
        break;
    }
    // This note and the next stand outside the switch, so they follow any state: a valid signature
    // can still be reported as made by someone other than the issuer.
    if (!result.signerIsNotIssuer.isEmpty())
        parts << QStringLiteral("assinada por %1, não pelo emitente").arg(result.signerIsNotIssuer);
    // Depends on the flag, not on the text being there; signatureDetails shows protocolProblem
    // whenever it is not empty.
    if (result.protocolInvalid)
        parts << result.protocolProblem;
    return parts.join(kSeparator);
}

QString signatureDetails(const VerificationResult& result, const QString& trustProblem)
{
    // Without signatures there is no block to build, so the overall state stands alone. The reason
    // is left out for an unsigned document, where the state already says it all.
    if (result.signatures.empty()) {
        QString line = QStringLiteral("Estado: ") + stateText(result.state);
        if (!result.reason.isEmpty() && result.state != SignatureState::Unsigned)
            line += QStringLiteral(" (") + result.reason + QLatin1Char(')');
        return line;
    }
    QStringList blocks;
    const int count = int(result.signatures.size());
    for (int i = 0; i < count; ++i) {
        const SignatureCheck& s = result.signatures[size_t(i)];
        const CertificateInfo& c = s.certificate;
        QStringList lines;
        // The heading appears only when there is something to tell apart: with two signatures the
        // first block opens with "Assinatura 1 de 2" and the signature's role, with one it opens
        // with the state.
        if (count > 1)
            lines << QStringLiteral("Assinatura %1 de %2").arg(i + 1).arg(count) +
                         (s.role == SignatureRole::Document ? QStringLiteral(": do documento")
                          : s.role == SignatureRole::Protocol
                              ? QStringLiteral(": do protocolo")
                              : QStringLiteral(": fora do documento"));
        QString state = QStringLiteral("Estado: ") + stateText(s.state);
        if (!s.reason.isEmpty() && s.state != SignatureState::Altered)
            state += QStringLiteral(" (") + s.reason + QLatin1Char(')');
        lines << state;
        // Without an element name the word "Id" takes its place, as in "Elemento assinado: Id X1".
        // Both values go into one arg() call, so a "%1" or "%2" inside the first is not replaced
        // by the second.
        if (!s.coveredId.isEmpty())
            lines << QStringLiteral("Elemento assinado: %1 %2")
                         .arg(s.coveredElement.isEmpty() ? QStringLiteral("Id") : s.coveredElement,
                              s.coveredId);
        if (!c.isEmpty()) {
            lines << QStringLiteral("Titular: ") + c.name;
            if (const QString id = holderId(c); !id.isEmpty())
                lines << id;
            lines << QStringLiteral("Certificado: ") + c.subject;
            lines << QStringLiteral("Emitido por: ") + c.issuer;
            lines << QStringLiteral("Validade: %1 a %2 (UTC)")
                         .arg(dateTime(c.notBefore), dateTime(c.notAfter));
        }
        if (s.issued.isValid()) {
            QString issued = QStringLiteral("Data do documento: ") + dateTime(s.issued);
            // withinValidity has three outcomes: unset adds nothing to the date, true and false
            // say on which side of the validity it fell.
            if (s.withinValidity)
                issued += *s.withinValidity ? QStringLiteral(", dentro da validade")
                                            : QStringLiteral(", fora da validade");
            lines << issued;
        }
        if (s.received.isValid())
            lines << QStringLiteral("Data do protocolo: ") + dateTime(s.received);
        // An unchecked chain is worded here rather than by chainText, because the details have
        // room for the reason itself. Every other case goes to chainText, whose first letter is
        // raised to start a line: "cadeia: RAIZ" becomes "Cadeia: RAIZ". A signature without a
        // readable certificate gets an empty text there and so no line.
        if (!c.isEmpty() && !s.chain)
            lines << (trustProblem.isEmpty()
                          ? QStringLiteral("Cadeia não verificada (nenhuma pasta de certificados "
                                           "confiáveis)")
                          : QStringLiteral("Cadeia não verificada: ") + trustProblem);
        else if (const QString chain = chainText(s, trustProblem); !chain.isEmpty())
            lines << chain.left(1).toUpper() + chain.mid(1);
        blocks << lines.join(QLatin1Char('\n'));
    }
    // The authorisation in the summary is the authority's word only where it signed it.
    const bool protocolSigned =
        std::any_of(result.signatures.begin(), result.signatures.end(),
                    [](const SignatureCheck& s) { return s.role == SignatureRole::Protocol; });
    // Looks across all signatures, so one protocol signature is enough to leave this block out,
    // whatever its state.
    if (result.document.protocolCount > 0 && !protocolSigned)
        blocks << QStringLiteral("Protocolo da autoridade sem assinatura");
    if (!result.protocolProblem.isEmpty())
        blocks << QStringLiteral("Protocolo: ") + result.protocolProblem;
    return blocks.join(QStringLiteral("\n\n"));
}
