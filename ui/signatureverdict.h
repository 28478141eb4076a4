#pragma once

// A signature's state at a glance, the same in the header's line and in a response's list: the
// verdict drawn from a check's result, its icon and its colour.

#include "signature/verification.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <memory>

class QStyle;
class SignatureWorkers;
class TrustStore;

enum class SignatureVerdict { Pending, Valid, Refused, Unchecked };

// Valid only when the document's own signature holds, its chain reached a root when one was
// asked for, and the authority's protocol signature did not fail; Refused for an altered,
// invalid or missing signature that was due; Unchecked for the rest (outside the profile, a
// summary, a chain that stops short of the folder).
SignatureVerdict signatureVerdict(const VerificationResult& result);

// "válida", "recusada", "não verificada", "verificando": the verdict in a word, as the
// accessible names say it.
QString verdictWord(SignatureVerdict verdict);

// The state in a few words, for a list where each row has room for little: "válida", "válida,
// cadeia incompleta", "protocolo inválido", "alterada", "inválida", "sem assinatura", "não
// verificável", "resumo, sem assinatura".
QString stateWords(const VerificationResult& result);

// security-high / security-low / security-medium from the icon theme, Qt's standard icons where
// the theme has none; no icon while pending.
QIcon verdictIcon(SignatureVerdict verdict, QStyle* style);

// Green, red or amber, dark on a light background and light on a dark one.
QColor verdictColour(SignatureVerdict verdict, bool darkBackground);

// The threads that check signatures for the window (TApplication::signatureThreads); `own`
// holds a thread made for the caller where there is no such application.
SignatureWorkers& windowSignatureThreads(std::unique_ptr<SignatureWorkers>& own);

// The certificates of the folder of trusted certificates, or nothing and why ("nenhum
// certificado em PASTA", "pasta de certificados ilegível (...)"); nothing without a folder.
// Reads the folder: call it on a worker.
std::unique_ptr<TrustStore> trustStoreIn(const QString& folder, QString& problem);
