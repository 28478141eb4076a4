#include "signaturetext.h"

#include <QStringList>

namespace {

const QString kSeparator = QStringLiteral(" · ");

QString dateTime(const QDateTime& when)
{
    return when.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString holderId(const CertificateInfo& c)
{
    if (!c.cnpj.isEmpty())
        return QStringLiteral("CNPJ ") + formatCnpj(c.cnpj);
    if (!c.cpf.isEmpty())
        return QStringLiteral("CPF ") + formatCpf(c.cpf);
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

QString chainText(const SignatureCheck& check, const QString& trustProblem)
{
    if (!check.chain && !trustProblem.isEmpty())
        return QStringLiteral("Cadeia não verificada: ") + trustProblem;
    if (!check.chain)
        return QStringLiteral("Cadeia não verificada (nenhuma pasta de certificados confiáveis)");
    if (check.chain->verified)
        return QStringLiteral("Cadeia: ") + check.chain->root;
    return QStringLiteral("Cadeia não confiável: ") + check.chain->problem;
}

} // namespace

QString signatureLine(const VerificationResult& result, const QString& trustProblem)
{
    switch (result.state) {
    case SignatureState::Valid: {
        QStringList parts{QStringLiteral("Assinatura válida")};
        if (const SignatureCheck* check = result.documentSignature()) {
            if (!check->certificate.name.isEmpty())
                parts << check->certificate.name;
            if (const QString id = holderId(check->certificate); !id.isEmpty())
                parts << id;
            // A valid signature of an unknown issuer is the case the chain tells apart.
            if (check->chain && check->chain->verified)
                parts << QStringLiteral("cadeia: ") + check->chain->root;
            else if (!trustProblem.isEmpty())
                parts << QStringLiteral("cadeia não verificada (pasta de certificados não usada)");
            else
                parts << QStringLiteral("cadeia não verificada");
        }
        return parts.join(kSeparator);
    }
    case SignatureState::Altered:
        return QStringLiteral("Documento alterado depois de assinado");
    case SignatureState::Unsigned:
        return QStringLiteral("Sem assinatura");
    case SignatureState::NotApplicable:
        return QStringLiteral("Resumo, sem assinatura");
    case SignatureState::Invalid:
        return QStringLiteral("Assinatura inválida: ") + result.reason;
    case SignatureState::Unsupported:
        return QStringLiteral("Assinatura não verificável: ") + result.reason;
    }
    return {};
}

QString signatureDetails(const VerificationResult& result, const QString& trustProblem)
{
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
        if (count > 1)
            lines << QStringLiteral("Assinatura %1 de %2").arg(i + 1).arg(count);
        QString state = QStringLiteral("Estado: ") + stateText(s.state);
        if (!s.reason.isEmpty() && s.state != SignatureState::Altered)
            state += QStringLiteral(" (") + s.reason + QLatin1Char(')');
        lines << state;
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
            if (s.withinValidity)
                issued += *s.withinValidity ? QStringLiteral(", dentro da validade")
                                            : QStringLiteral(", fora da validade");
            lines << issued;
        }
        if (!c.isEmpty())
            lines << chainText(s, trustProblem);
        blocks << lines.join(QLatin1Char('\n'));
    }
    return blocks.join(QStringLiteral("\n\n"));
}
