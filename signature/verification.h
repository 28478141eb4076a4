#pragma once

// Is this fiscal document what its issuer signed? The XML signatures (XMLDSig, enveloped) of an
// NF-e, CT-e, MDF-e or event, checked with libxmlsec1 under a narrow, safe profile.

#include "certificate.h"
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

// One ds:Signature element of the document.
struct SignatureCheck
{
    SignatureState state = SignatureState::Unsupported;
    // Why it is not valid, in Portuguese for the user ("documento alterado depois de assinado");
    // empty when valid.
    QString reason;
    QString coveredId;           // the Id its Reference names, without "#"
    QString coveredElement;      // the local name of the element it covers ("infNFe"), when found
    bool coversDocument = false; // covers the document's own element (not a protocol's)

    // The certificate whose key the value was checked against (the leaf of KeyInfo's X509Data).
    CertificateInfo certificate;
    // The date of the covered element (dhEmi, dhEvento, dhRecbto, dhRegEvento), invalid when none.
    QDateTime issued;
    // Whether `issued` falls inside the certificate's validity; nothing when either is unknown.
    std::optional<bool> withinValidity;
    // The chain: nothing when no trust store was given ("cadeia não verificada").
    std::optional<ChainCheck> chain;
};

struct VerificationResult
{
    // The document's own element (infNFe, infCte, infMDFe, infEvento: the first in document
    // order, the one the access key comes from) and its Id; empty when it has none.
    QString documentElement;
    QString documentId;
    bool mustBeSigned = false; // an NF-e, CT-e, MDF-e or event
    bool isSummary = false;    // resNFe, resEvento, resCTe... : no signature by design

    // The document as a whole: Valid only when its own element is covered by a valid signature
    // and no signature in it failed; otherwise the first failure's state and reason.
    SignatureState state = SignatureState::Unsupported;
    QString reason;

    std::vector<SignatureCheck> signatures; // in document order

    // The signature that covers the document's own element, or nullptr.
    const SignatureCheck* documentSignature() const;
};

// Sets libxmlsec1 up once for the process (verifySignatures does it itself): libxml2, OpenSSL,
// xmlsec's I/O callbacks removed, its messages kept from standard error. Whatever else in the
// process uses xmlsec (the tests' signer) calls it first. False when xmlsec cannot be set up.
bool initialiseSignatureLibrary();

// Checks every signature in `document` (the XML bytes, in the encoding they declare). Never
// raises for what the document holds: a document that is no XML, has a DTD or is outside the
// profile gets a result that says so. Reads no file and no network: same-document references
// only, xmlsec's I/O callbacks removed, no external entity. `trust`, when given, verifies each
// signer's chain as at the covered element's date. Safe to call from several threads at once.
VerificationResult verifySignatures(QByteArrayView document, const TrustStore* trust = nullptr);

// Frees what OpenSSL holds for the calling thread (its error queue among it); the next check on
// the thread makes it again. OpenSSL frees it itself only when the thread ends, which for a
// pooled thread may come after OpenSSL's own clean-up at the process's exit: it is then never
// freed.
void releaseThreadState();
