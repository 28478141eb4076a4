#pragma once

// What a fiscal document is, in one line: for the roots that the tool knows (NF-e, CT-e, MDF-e
// with or without their authorisation, the summaries and events of the distribution service),
// the kind, access key, issuer, recipient, issue date, total and authorisation; nothing for any
// other XML.
//
// The text is read with QXmlStreamReader, a part at a time, up to a limit: a DTD ends the
// reading (nothing it declares is expanded), and so does the first fault; what was found before
// still counts.

#include <QString>
#include <QStringView>

#include <optional>

struct DocumentSummary
{
    QString root;          // the root element's local name: "nfeProc", "resEvento", ...
    QString kind;          // "NF-e", "CT-e", "MDF-e", "Resumo de NF-e", "Evento de NF-e", ...
    QString accessKey;     // the 44 digits
    QString number;        // nNF, nCT, nMDF
    QString series;        // serie
    QString issuerName;    // emit/xNome (xNome of a summary)
    QString issuerId;      // CNPJ or CPF as written
    QString recipientName; // dest/xNome; the tomador of a CT-e
    QString recipientId;
    QString issued;        // dhEmi or dEmi as written; dhEvento for an event
    QString total;         // vNF; vTPrest of a CT-e; vCarga of a MDF-e; as written
    QString status;        // cStat of the authorisation
    QString reason;        // xMotivo
    QString protocol;      // nProt
    QString eventType;     // tpEvento
    QString eventName;     // descEvento or xEvento
    QString eventSequence; // nSeqEvento

    friend bool operator==(const DocumentSummary&, const DocumentSummary&) = default;
};

// Reads at most this many characters of a text: a fiscal document is some hundred KB at most,
// and a text far larger is no such document, whose reading would only cost time.
inline constexpr qsizetype kSummaryReadLimit = 2 * 1024 * 1024;

// The summary of `text`, or nothing when its root is not one of the known ones.
std::optional<DocumentSummary> summarizeDocument(QStringView text,
                                                 qsizetype readLimit = kSummaryReadLimit);

// The summary as the header line shows it, in Portuguese: its parts separated by " · ", the
// empty ones left out.
QString summaryLine(const DocumentSummary& summary);

// 14 characters as a CNPJ (00.000.000/0000-00), 11 as a CPF (000.000.000-00); anything else as
// it is.
QString maskedTaxId(QStringView id);
// "2024-03-05..." as 05/03/2024; anything else as it is.
QString brazilianDate(QStringView isoDate);
// A decimal with a point ("1234.5") as "R$ 1.234,50"; anything else as it is.
QString reais(QStringView decimal);
