#pragma once

// Is this fiscal document what its issuer signed? The XML signatures (XMLDSig, enveloped) of an
// NF-e, CT-e, MDF-e, event or inutilização, checked with libxmlsec1 under a narrow, safe profile
// and bound to the element that the model of the fiscal document (fiscal/) names: what the
// window shows of a document is read from that very element.

#include "certificate.h"
#include "fiscal/fiscaldocument.h"
#include "truststore.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

enum class SignatureState {
    Valid,        // digest and value match, the certificate was valid at the issue date, and
                  // the chain verified when a trust store was given
    Altered,      // the covered element's digest does not match: altered after signing
    Invalid,      // anything else that makes it untrustworthy (value, certificate, wrapping...)
    Unsigned,     // a document that should carry a signature has none
    Unsupported,  // outside the profile (an external or XPointer reference, another transform or
                  // method, a RetrievalMethod, a DTD...): not checked at all
    NotApplicable // a summary (resNFe, resEvento...), unsigned by design
};

// "valida", "alterado", "invalida", "sem-assinatura", "nao-suportada", "nao-se-aplica".
const char* stateToken(SignatureState state);

// What a signature stands for in the document.
enum class SignatureRole {
    Document, // beside the model's signed element (NFe/infNFe, evento/infEvento...), covering it
    Protocol, // beside the authority's protocol (protNFe/infProt, retEvento/infEvento...)
    Other,    // anywhere else: never stands for the document, never verified
};

// One ds:Signature element of the document.
struct SignatureCheck
{
    SignatureRole role = SignatureRole::Other;
    SignatureState state = SignatureState::Unsupported;
    // Why it is not valid, in Portuguese for the user ("documento alterado depois de assinado");
    // empty when valid.
    QString reason;
    QString coveredId;      // the Id its Reference names, without "#"
    QString coveredElement; // the local name of the element it must cover ("infNFe")

    // The certificate whose key the value was checked against (the leaf of KeyInfo's X509Data),
    // also for a signature refused unchecked, where it can be read.
    CertificateInfo certificate;
    // The date the certificate is judged at (the document's date: dhEmi, dEmi, dhEvento; the
    // protocol's dhRecbto for an inutilização and for the protocol's own signature); invalid
    // when it is missing or unreadable.
    QDateTime issued;
    // The authority's receipt date, when the document has a protocol: the certificate must have
    // been valid then too.
    QDateTime received;
    // Whether the certificate was valid at `issued` (and at `received`); nothing when unknown.
    std::optional<bool> withinValidity;
    // The chain: nothing when no trust store was given ("cadeia não verificada").
    std::optional<ChainCheck> chain;
};

struct VerificationResult
{
    // The model of the document, read from the very tree that was verified.
    FiscalDocument document;
    // The model's signed element ("infNFe") and its Id; empty when it has none.
    QString documentElement;
    QString documentId;
    bool mustBeSigned = false; // an NF-e, CT-e, MDF-e, event or inutilização
    bool isSummary = false;    // resNFe, resEvento, resCTe, resMDFe: no signature by design

    // The document's own state: that of the signature beside its signed element (Unsigned when
    // there is none, whatever else in the file is signed), or why it could not be checked.
    SignatureState state = SignatureState::Unsupported;
    QString reason;
    // The authority's signature over the protocol is present and not valid: "protocolo com
    // assinatura inválida". The document's state stays its own.
    bool protocolInvalid = false;
    // Why, for the user: "protocolo com assinatura inválida", "protocolo de outro documento".
    QString protocolProblem;
    // The signer's CNPJ base (or CPF) differs from the issuer's (the event's author): the
    // signer's id, formatted; empty when they agree or either is unknown.
    QString signerIsNotIssuer;

    std::vector<SignatureCheck> signatures; // in document order

    // The signature that stands for the document, or nullptr.
    const SignatureCheck* documentSignature() const;
    // The document's chain reached a root of the trust store (only with one).
    bool chainVerified() const;
};

// Signatures looked at in one document, and transforms in one reference: a document beyond them
// is refused before any digest is computed.
inline constexpr int kMaxSignatures = 4;
inline constexpr int kMaxTransforms = 2;

// Sets libxmlsec1 up once for the process (verifySignatures does it itself): libxml2, OpenSSL,
// xmlsec's I/O callbacks removed, its messages kept from standard error. Whatever else in the
// process uses xmlsec (the tests' signer) calls it first. False when xmlsec cannot be set up.
bool initialiseSignatureLibrary();

// Checks the signatures of `document` (the XML bytes) against the model of the fiscal document.
// The bytes are read as text by the one rule the window shows them by (documentEncoding, with
// `fallbackEncoding` where the document says nothing), and that text is what is parsed: an
// encoding that could hide markup from another reader (anything but UTF-8, UTF-16, US-ASCII and
// the ISO-8859 and windows-125x families), a byte-order mark that contradicts the declaration,
// or a declaration that cannot be read is refused. Never raises for what the document holds: a
// document that is no XML, has a DTD or is outside the profile gets a result that says so. Reads
// no file and no network. `trust`, when given, verifies each signer's chain as at the document's
// date. Safe to call from several threads at once.
VerificationResult verifySignatures(QByteArrayView document, const TrustStore* trust = nullptr,
                                    const QByteArray& fallbackEncoding = "UTF-8");

// Frees what OpenSSL holds for the calling thread (its error queue among it); the next check on
// the thread makes it again. OpenSSL frees it itself only when the thread ends, which for a
// pooled thread may come after OpenSSL's own clean-up at the process's exit: it is then never
// freed.
void releaseThreadState();
