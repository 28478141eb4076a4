#pragma once

// One idea of the fiscal document, shared by everything that shows, checks or names one: which
// kind it is (by its root), which element is the document the issuer signed, its Id, the date
// its signature is judged at, its parties, total, protocol and access key. Every element is
// found by its exact path from the root, never as "the first element of that name anywhere":
// the same field is then the same node for the summary, the signature check and the key.
//
// FiscalReader is fed the document's elements and text in document order, by whichever reader
// holds the document (Qt's stream over the shown text, a libxml2 tree, a SAX parser); the result
// does not depend on which.

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>

enum class FiscalKind {
    None, // not a root this model knows
    Nfe,
    Cte,
    CteOs,
    Mdfe,
    NfeEvent,
    CteEvent,
    MdfeEvent,
    Inutilizacao,
    NfeSummary,
    EventSummary,
    CteSummary,
    MdfeSummary,
};

// One field, as written, and how many elements stood at its path (a field is meant to be
// there once; a date found twice is not believed).
struct FiscalField
{
    QString text;
    int count = 0;

    bool isEmpty() const { return text.isEmpty(); }
    friend bool operator==(const FiscalField&, const FiscalField&) = default;
};

struct FiscalParty
{
    QString name;
    QString id;     // CNPJ, CPF or idEstrangeiro as written
    QString idKind; // "CNPJ", "CPF", or empty for a foreign id

    bool isEmpty() const { return name.isEmpty() && id.isEmpty(); }
    friend bool operator==(const FiscalParty&, const FiscalParty&) = default;
};

struct FiscalDocument
{
    FiscalKind kind = FiscalKind::None;
    QString root; // the root's local name: "nfeProc", "resEvento", ...

    // The element the issuer signs, by its path from the root ("nfeProc/NFe/infNFe"); empty for
    // a summary, which is never signed. How many elements stood there (one, for a sound
    // document), and the first one's Id attribute (exactly "Id", no namespace).
    QString signedPath;
    int signedCount = 0;
    QString id;
    bool hasId = false;

    // The authority's protocol beside it ("nfeProc/protNFe/infProt", the event's registration,
    // the inutilização's answer), when the kind has one; how many stood there.
    QString protocolPath;
    int protocolCount = 0;

    QString model;      // ide/mod: "55", "65", "57", "67", "58"
    QString number;     // nNF, nCT, nMDF; nNFIni of an inutilização
    QString lastNumber; // nNFFin of an inutilização
    QString series;
    FiscalParty issuer;    // emit; an event's author; an inutilização's CNPJ
    FiscalParty recipient; // dest of an NF-e; the tomador of a CT-e or CT-e OS
    // The date the signature is judged at: ide/dhEmi (ide/dEmi before layout 3.10), an event's
    // own dhEvento; for an inutilização, the protocol's dhRecbto.
    FiscalField issued;
    QString total;            // vNF; vTPrest of a CT-e; vCarga of an MDF-e; as written
    QString status;           // the protocol's cStat
    QString reason;           // xMotivo
    QString protocol;         // nProt
    FiscalField protocolDate; // the protocol's dhRecbto (dhRegEvento of an event)
    QString eventType;        // tpEvento
    QString eventName;        // descEvento, or xEvento of a summary or a registration
    QString eventSequence;    // nSeqEvento
    QString justification;    // an event's or inutilização's xJust; a correction's xCorrecao

    // The access key: the signed element's Id without its prefix, an event's or a summary's
    // chNFe / chCTe / chMDFe; empty when none. Valid: 44 characters with a right check digit.
    QString accessKey;
    bool accessKeyValid = false;
    QString keyElement;        // an event's key element: "chNFe", "chCTe" or "chMDFe"
    QString protocolKey;       // the key the authority's protocol names (its chNFe, chCTe, chMDFe)
    QString protocolEventType; // the event the authority's registration names (its tpEvento)

    bool isKnown() const { return kind != FiscalKind::None; }
    bool isSummary() const;
    // An NF-e, CT-e, MDF-e, event or inutilização: its issuer signs it.
    bool mustBeSigned() const;
    bool isEvent() const;
    // "NF-e", "NFC-e", "CT-e", "CT-e OS", "MDF-e", "Evento de NF-e", "Inutilização de NF-e",
    // "Resumo de NF-e", ...; empty for None.
    QString kindName() const;
    // Why the signed content is not of the kind its root claims (an infCte of model 57 under
    // CTeOS, an event on an NF-e's key under eventoMDFe, a key of another model): the root is
    // outside the signature, so the kind must agree with what is inside. Empty when it agrees.
    QString kindProblem() const;
    // The protocol names another document than this one (or none, where it must name one).
    bool protocolOfAnother() const
    {
        return protocolCount > 0 && kind != FiscalKind::Inutilizacao && protocolKey != accessKey;
    }
    // The signed element's local name ("infNFe"); empty for a summary.
    QString signedElement() const;
    // The date the signature is judged at, when it stands there exactly once and reads as a date
    // (parseFiscalDate); else nothing, with why in `problem` when given.
    std::optional<QDateTime> judgedAt(QString* problem = nullptr) const;
    // The protocol's date the same way; nothing when no protocol is there.
    std::optional<QDateTime> protocolAt(QString* problem = nullptr) const;

    friend bool operator==(const FiscalDocument&, const FiscalDocument&) = default;
};

// A date as the fiscal layouts write it: "YYYY-MM-DDThh:mm:ss" with an optional fraction and an
// offset ("-03:00", "Z"), or "YYYY-MM-DD" (dEmi). Without an offset it is Brasília's (-03:00).
// Invalid for anything else (another layout, a year of five digits, a day that does not exist).
QDateTime parseFiscalDate(QStringView text);

class FiscalReader
{
public:
    FiscalReader();
    ~FiscalReader();
    FiscalReader(const FiscalReader&) = delete;
    FiscalReader& operator=(const FiscalReader&) = delete;

    // An element starts: its local name, and its attribute "Id" (no namespace) when it has one.
    // False once the root is known to be none of the model's: nothing more is needed.
    bool startElement(QStringView localName, std::optional<QStringView> id);
    // Text of the element that was started last (its own, not its children's).
    void characters(QStringView text);
    // Whether characters() would keep text now: a reader that must convert text first may skip
    // it otherwise.
    bool wantsText() const;
    // Whether anything the model reads lies below the element started last: a reader that can
    // may skip its children (it still ends the element).
    bool wantsChildren() const;
    void endElement();

    // Whether the element started last is the signed element or the protocol, by its path.
    bool atSignedElement() const;
    bool atProtocol() const;

    // The access key as far as read (see FiscalDocument::accessKey, unchecked); empty while none.
    QString accessKey() const;

    // What was read; a model of kind None when the root was not a known one.
    FiscalDocument document() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The model of the XML in `text`, read with Qt's stream reader up to `readLimit` characters: a
// DTD ends the reading (nothing it declares is expanded), and so does the first fault; what came
// before still counts. Nothing when the root is none of the model's.
inline constexpr qsizetype kFiscalReadLimit = 2 * 1024 * 1024;
std::optional<FiscalDocument> readFiscalDocument(QStringView text,
                                                 qsizetype readLimit = kFiscalReadLimit);

// The document in one line, in Portuguese, its parts separated by " · ": kind, number and
// series, key, issuer (or author), recipient, date, total and authorisation.
QString summaryLine(const FiscalDocument& document);

// "2024-03-05..." as 05/03/2024 when it reads as a fiscal date; anything else as it is.
QString brazilianDate(QStringView isoDate);
// A decimal with a point ("1234.5") as "R$ 1.234,50"; anything else as it is.
QString reais(QStringView decimal);
// "CNPJ 00.000.000/0000-00", "CPF 000.000.000-00", the bare text for a foreign id.
QString partyId(const FiscalParty& party);
