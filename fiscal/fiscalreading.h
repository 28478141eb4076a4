#pragma once

// The fiscal document as people read it: its parts as titled sections of labelled values, its
// codes in words, its items as a table read a row at a time. Built from the same model of the
// fiscal document (the kind by its root, every field by its exact path from the root), so that
// every figure shown is the document's own. QtCore only: the window draws it as widgets, and
// prints it, from this one reading.

#include "fiscaldocument.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

// One value with its label: "Natureza da operação" = "VENDA". The value is the document's text
// as written, or a code in words with the code beside it ("1 - Dinheiro" reads "Dinheiro (01)").
struct ReadingField
{
    QString label;
    QString value;

    friend bool operator==(const ReadingField&, const ReadingField&) = default;
};

// A titled part of the document ("Emitente", "Totais", "Transporte", "Autorização"...), with its
// fields and, where a part repeats (instalments, payments, volumes, vehicles), its sub-parts.
struct ReadingSection
{
    QString title;
    std::vector<ReadingField> fields;
    std::vector<ReadingSection> parts;

    friend bool operator==(const ReadingSection&, const ReadingSection&) = default;
};

// The items of an NF-e (det), kept as where each one starts in the text, never as rows: a
// document of 100,000 items costs a number each, and a row is read when it is shown.
struct ReadingItems
{
    QStringList columns;            // "Nº", "Código", "Descrição", "NCM", "CFOP", "Un.", ...
    std::vector<qsizetype> offsets; // of each det's start tag, in document order
    size_t before = 0;              // shown before this section (after the parties)
};

struct FiscalReading
{
    FiscalDocument model;
    QString heading;    // "NF-e nº 1234, série 1", "Cancelamento de NF-e", ...
    QString groupedKey; // the access key in groups of four digits; empty without one
    // What must be read before anything else: "Documento cancelado: …" when a registered
    // cancellation of it came with it. Empty for none.
    QString notice;
    std::vector<ReadingSection> sections;
    ReadingItems items; // an NF-e's; empty for the other kinds
};

// The reading of the XML in `text` (the shown document), with the same safety as
// readFiscalDocument (no DTD expanded, crowded elements not read). Nothing when the root is none
// of the model's: the window then shows the XML.
std::optional<FiscalReading> readFiscalReading(QStringView text);

// An event on the document's key that came with it (in the same response), with the state of
// its own signature in a few words ("válida", "alterada", "resumo, sem assinatura"...), and
// whether that signature holds (its chain included, as the list checked it).
struct LinkedEvent
{
    FiscalDocument event;
    QString signatureWords;
    bool signatureValid = false;

    friend bool operator==(const LinkedEvent&, const LinkedEvent&) = default;
};

// `reading` with the events among `events` that are on its key: a section "Eventos nesta
// resposta", one part per event in order of date and sequence. A cancellation the authority
// registered whose signature holds makes the notice "Documento cancelado: …" and says so in the
// heading; any other cancellation (refused, unregistered, unsigned, altered, a summary) makes a
// notice that it does not hold. Nothing changes for an event, an event's summary or an
// inutilização shown, nor for events on other keys.
void addLinkedEvents(FiscalReading& reading, std::vector<LinkedEvent> events);
// Whether `event` cancels its document and the authority registered it: its registration
// (once, naming this key and this kind of event) has a cStat of a registered event.
bool isRegisteredCancellation(const FiscalDocument& event);

// Item `offset`'s row, one value per column of ReadingItems, read from `text` now.
QStringList readingItemRow(QStringView text, qsizetype offset);
// Item `offset`'s taxes (ICMS, IPI, PIS, COFINS...), each group a section, read now.
std::vector<ReadingSection> readingItemTaxes(QStringView text, qsizetype offset);

// Codes in words, as the layouts' tables give them; a code no table knows is given back as it
// is written.
QString paymentKindName(QStringView code);   // tPag: "01" -> "Dinheiro"
QString freightModeName(QStringView code);   // modFrete: "9" -> "Sem ocorrência de transporte"
QString purposeName(QStringView code);       // finNFe: "1" -> "NF-e normal"
QString presenceName(QStringView code);      // indPres
QString operationTypeName(QStringView code); // tpNF: "0" entrada, "1" saída
QString eventKindName(QStringView code,      // tpEvento: "110111" -> "Cancelamento"; a code
                      FiscalKind kind = FiscalKind::NfeEvent); // means one event per family
QString takerRoleName(QStringView code);                       // a CT-e's toma: "0" -> "Remetente"
QString modalName(QStringView code);        // a CT-e's "01" or an MDF-e's "1" -> "Rodoviário"
QString environmentName(QStringView code);  // tpAmb: "1" -> "Produção", "2" -> "Homologação"
QString serviceKindName(QStringView code);  // a CT-e's tpServ: "0" -> "Normal"
QString cargoUnitName(QStringView code);    // a CT-e's infQ/cUnid: "01" -> "KG"
QString summaryStateName(QStringView code); // a resNFe's cSitNFe: "1" -> "Autorizada"
// A code in words with the code beside it, "Dinheiro (01)"; the code alone when no table knew it.
QString withCode(const QString& name, QStringView code);
