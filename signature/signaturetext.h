#pragma once

// The signature's state as the window shows it: one line beside the summary, and the
// certificate's details for its tooltip. Portuguese, as the window's own texts are.

#include "verification.h"

#include <QString>

// `trustProblem`, in both: why a folder of trusted certificates was named but not used (it
// cannot be read, holds no certificate), so that the chain went unchecked; empty when no folder
// was named or it was used.

// One line: "Assinatura válida · EMPRESA LTDA · CNPJ 00.000.000/0000-00 · cadeia: RAIZ" (or
// the chain as chainText says it), "Documento alterado depois de assinado", "Sem assinatura",
// "Resumo, sem assinatura", "Assinatura inválida: <motivo>" or "Assinatura não verificável:
// <motivo>"; then "assinada por CNPJ …, não pelo emitente" when the signer is another taxpayer
// than the issuer, and "protocolo com assinatura inválida" when the authority's signature fails.
QString signatureLine(const VerificationResult& result, const QString& trustProblem = {});

// The chain of `check`'s certificate: "cadeia: ROOT", "cadeia não verificada" (with "(pasta de
// certificados não usada)" when `trustProblem` is given), "cadeia incompleta: falta a AC
// \"NAME\"" or "cadeia não confiável: <motivo>"; empty for a signature whose certificate could
// not be read.
QString chainText(const SignatureCheck& check, const QString& trustProblem = {});

// Several lines: for each signature its state, the element it covers, the certificate's holder,
// CNPJ or CPF, issuer and validity, the document's date against it, and the chain (with
// `trustProblem` when it went unchecked for it). A document without signatures gets one line
// with its state.
QString signatureDetails(const VerificationResult& result, const QString& trustProblem = {});
