// One file on purpose, though long: the safe profile (how the document is parsed, what xmlsec may
// fetch or run, which transforms and methods pass, which element a signature must cover) is
// reviewed as one piece, and split across files its checks would be easy to miss one of.

#include "verification.h"
#include "certificate_p.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/io.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QHash>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace {

using DocPtr = std::unique_ptr<xmlDoc, Deleter<xmlDoc, xmlFreeDoc>>;
using ParserPtr = std::unique_ptr<xmlParserCtxt, Deleter<xmlParserCtxt, xmlFreeParserCtxt>>;
using DSigCtxPtr = std::unique_ptr<xmlSecDSigCtx, Deleter<xmlSecDSigCtx, xmlSecDSigCtxDestroy>>;
using KeysMngrPtr = std::unique_ptr<xmlSecKeysMngr, Deleter<xmlSecKeysMngr, xmlSecKeysMngrDestroy>>;

constexpr char kDSigNs[] = "http://www.w3.org/2000/09/xmldsig#";

// The profile: what fiscal documents use, and nothing that could reach outside the document.
constexpr const char* kCanonicalizations[] = {
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments",
    "http://www.w3.org/2001/10/xml-exc-c14n#",
    "http://www.w3.org/2001/10/xml-exc-c14n#WithComments",
};
constexpr char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr const char* kDigests[] = {
    "http://www.w3.org/2000/09/xmldsig#sha1",
    "http://www.w3.org/2001/04/xmlenc#sha256",
};
constexpr const char* kSignatureMethods[] = {
    "http://www.w3.org/2000/09/xmldsig#rsa-sha1",
    "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
};

// The elements whose Id a fiscal signature names: the document's own, and the authority's
// protocol and event registration, which it may sign in turn.
constexpr const char* kDocumentElements[] = {"infNFe", "infCte", "infMDFe", "infEvento"};
constexpr const char* kProtocolElements[] = {"infProt"};
// Summaries of the distribution services: never signed.
constexpr const char* kSummaries[] = {"resNFe", "resEvento", "resCTe", "resMDFe"};
// The date each signed element carries, in order of preference.
constexpr const char* kDateElements[] = {"dhEmi", "dhEvento", "dhRecbto", "dhRegEvento", "dEmi"};

template <size_t N> bool isOneOf(const xmlChar* name, const char* const (&names)[N])
{
    if (!name)
        return false;
    for (const char* candidate : names)
        if (xmlStrEqual(name, BAD_CAST candidate))
            return true;
    return false;
}

QString text(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

QString attribute(const xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetNoNsProp(node, BAD_CAST name);
    QString result = text(value);
    xmlFree(value);
    return result;
}

QString content(const xmlNode* node)
{
    xmlChar* value = xmlNodeGetContent(node);
    QString result = text(value);
    xmlFree(value);
    return result;
}

bool isDSig(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name) &&
           node->ns && xmlStrEqual(node->ns->href, BAD_CAST kDSigNs);
}

xmlNode* firstElement(xmlNode* node)
{
    while (node && node->type != XML_ELEMENT_NODE)
        node = node->next;
    return node;
}

xmlNode* nextElement(xmlNode* node)
{
    return node ? firstElement(node->next) : nullptr;
}

// The next element in document order below `top`, without recursion: a deep document costs no
// stack.
xmlNode* following(xmlNode* node, const xmlNode* top)
{
    if (xmlNode* child = firstElement(node->children))
        return child;
    for (; node && node != top; node = node->parent)
        if (xmlNode* next = nextElement(node))
            return next;
    return nullptr;
}

// xmlsec's and libxml2's complaints are kept for the result instead of going to standard error.
thread_local std::string firstXmlsecError;

void recordXmlsecError(const char*, int, const char*, const char* errorObject,
                       const char* errorSubject, int reason, const char* message)
{
    if (!firstXmlsecError.empty())
        return;
    const char* reasonText = nullptr;
    for (xmlSecSize i = 0; xmlSecErrorsGetMsg(i); ++i)
        if (xmlSecErrorsGetCode(i) == reason) {
            reasonText = xmlSecErrorsGetMsg(i);
            break;
        }
    firstXmlsecError = std::string(errorSubject  ? errorSubject
                                   : errorObject ? errorObject
                                                 : "") +
                       ": " + (reasonText ? reasonText : "") +
                       (message && *message ? std::string(" (") + message + ")" : std::string());
}

void ignoreXmlError(void*, xmlErrorPtr) {}

// libxml2's error handler is per thread; this sets ours for one verification and puts the
// caller's back.
class QuietLibxml
{
public:
    QuietLibxml()
        : handler_(xmlStructuredError)
        , context_(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(nullptr, ignoreXmlError);
        firstXmlsecError.clear();
    }
    ~QuietLibxml() { xmlSetStructuredErrorFunc(context_, handler_); }

private:
    xmlStructuredErrorFunc handler_;
    void* context_;
};

bool initialise()
{
    xmlInitParser();
    if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1)
        return false;
    if (xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
        return false;
    // Nothing a signature names is ever read from a file or the network.
    xmlSecIOCleanupCallbacks();
    xmlSecErrorsDefaultCallbackEnableOutput(0);
    xmlSecErrorsSetCallback(recordXmlsecError);
    return true;
}

// One keys manager per thread: it holds no key, only the X.509 data store that xmlsec asks for
// and never verifies with (the chain is ours, against the user's store at the issue date).
xmlSecKeysMngr* keysManager()
{
    thread_local KeysMngrPtr manager = [] {
        KeysMngrPtr m(xmlSecKeysMngrCreate());
        if (m && xmlSecCryptoAppDefaultKeysMngrInit(m.get()) < 0)
            m.reset();
        return m;
    }();
    return manager.get();
}

DocPtr parse(QByteArrayView bytes, QString& failure)
{
    const ParserPtr parser(xmlNewParserCtxt());
    if (!parser) {
        failure = QStringLiteral("sem memória para ler o documento");
        return nullptr;
    }
    // No NOENT, no DTDLOAD, no network: an entity is never expanded and nothing is fetched.
    DocPtr doc(xmlCtxtReadMemory(parser.get(), bytes.data(), int(bytes.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc || !parser->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        failure = QStringLiteral("o documento não é um XML bem formado");
        if (error && error->message)
            failure += QStringLiteral(" (linha %1: %2)")
                           .arg(error->line)
                           .arg(text(BAD_CAST error->message).trimmed());
        return nullptr;
    }
    if (doc->intSubset || doc->extSubset) {
        failure = QStringLiteral("documento com DTD não é verificado");
        return nullptr;
    }
    return doc;
}

QDateTime issueDate(xmlNode* element)
{
    for (const char* name : kDateElements) {
        for (xmlNode* node = element; node; node = following(node, element)) {
            if (!xmlStrEqual(node->name, BAD_CAST name))
                continue;
            const QString value = content(node).trimmed();
            QDateTime when = QDateTime::fromString(value, Qt::ISODate);
            if (!when.isValid())
                when = QDateTime(QDate::fromString(value, Qt::ISODate), QTime(0, 0));
            if (!when.isValid())
                break;
            // A date without an offset is Brasília's.
            if (when.timeSpec() == Qt::LocalTime)
                when.setOffsetFromUtc(-3 * 3600);
            return when;
        }
    }
    return {};
}

struct Profile
{
    QString refusal; // why the signature is outside the profile; empty when inside
    QString uri;
    QList<QByteArray> certificates; // DER, in KeyInfo's order
};

QString algorithmOf(const xmlNode* node)
{
    return attribute(node, "Algorithm");
}

// Checks the signature's shape against the profile before xmlsec looks at it, so that what is
// refused is named; xmlsec is held to the same lists again.
Profile readProfile(xmlNode* signature)
{
    Profile p;
    auto refuse = [&](const QString& why) {
        if (p.refusal.isEmpty())
            p.refusal = why;
        return p;
    };
    xmlNode* signedInfo = firstElement(signature->children);
    if (!isDSig(signedInfo, "SignedInfo"))
        return refuse(QStringLiteral("sem SignedInfo"));

    int references = 0;
    for (xmlNode* n = firstElement(signedInfo->children); n; n = nextElement(n)) {
        const QByteArray algorithm = algorithmOf(n).toUtf8();
        if (isDSig(n, "CanonicalizationMethod")) {
            if (!isOneOf(BAD_CAST algorithm.constData(), kCanonicalizations))
                return refuse(QStringLiteral("canonicalização %1").arg(algorithm));
        } else if (isDSig(n, "SignatureMethod")) {
            if (!isOneOf(BAD_CAST algorithm.constData(), kSignatureMethods))
                return refuse(QStringLiteral("método de assinatura %1").arg(algorithm));
        } else if (isDSig(n, "Reference")) {
            if (++references > 1)
                return refuse(QStringLiteral("mais de uma referência"));
            xmlChar* uri = xmlGetNoNsProp(n, BAD_CAST "URI");
            p.uri = text(uri);
            const bool hasUri = uri != nullptr;
            xmlFree(uri);
            if (!hasUri || p.uri.isEmpty())
                return refuse(QStringLiteral("referência ao documento inteiro"));
            if (p.uri.startsWith(QStringLiteral("#xpointer(")))
                return refuse(QStringLiteral("referência XPointer %1").arg(p.uri));
            if (!p.uri.startsWith(QLatin1Char('#')))
                return refuse(QStringLiteral("referência fora do documento %1").arg(p.uri));
            // An Id is a name: letters, digits, "_", "-", "."; nothing xmlsec would read as
            // an expression.
            const QString id = p.uri.mid(1);
            const bool name = !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) {
                return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.';
            });
            if (!name)
                return refuse(QStringLiteral("referência %1").arg(p.uri));
            for (xmlNode* r = firstElement(n->children); r; r = nextElement(r)) {
                if (isDSig(r, "Transforms")) {
                    for (xmlNode* t = firstElement(r->children); t; t = nextElement(t)) {
                        const QByteArray transform = algorithmOf(t).toUtf8();
                        if (!isDSig(t, "Transform") ||
                            (transform != kEnveloped &&
                             !isOneOf(BAD_CAST transform.constData(), kCanonicalizations)))
                            return refuse(QStringLiteral("transformação %1").arg(transform));
                        if (firstElement(t->children))
                            return refuse(QStringLiteral("transformação com parâmetros"));
                    }
                } else if (isDSig(r, "DigestMethod")) {
                    const QByteArray digest = algorithmOf(r).toUtf8();
                    if (!isOneOf(BAD_CAST digest.constData(), kDigests))
                        return refuse(QStringLiteral("resumo %1").arg(digest));
                } else if (!isDSig(r, "DigestValue")) {
                    return refuse(QStringLiteral("elemento %1 na referência").arg(text(r->name)));
                }
            }
        } else {
            return refuse(QStringLiteral("elemento %1 em SignedInfo").arg(text(n->name)));
        }
    }
    if (references == 0)
        return refuse(QStringLiteral("sem referência"));

    for (xmlNode* n = nextElement(signedInfo); n; n = nextElement(n)) {
        if (!isDSig(n, "KeyInfo"))
            continue; // SignatureValue; an Object's manifests are ignored
        for (xmlNode* k = firstElement(n->children); k; k = nextElement(k)) {
            if (isDSig(k, "RetrievalMethod"))
                return refuse(QStringLiteral("RetrievalMethod"));
            if (!isDSig(k, "X509Data"))
                return refuse(
                    QStringLiteral("chave fora de um certificado X.509 (%1)").arg(text(k->name)));
            for (xmlNode* x = firstElement(k->children); x; x = nextElement(x)) {
                if (!isDSig(x, "X509Certificate"))
                    continue;
                const QByteArray base64 = content(x).toLatin1().simplified().replace(' ', "");
                auto decoded =
                    QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    return refuse(QStringLiteral("certificado ilegível"));
                p.certificates << *decoded;
            }
        }
    }
    if (p.certificates.isEmpty())
        return refuse(QStringLiteral("sem o certificado do signatário"));
    return p;
}

// Decoding a certificate costs OpenSSL 3 more than checking the signature; a batch of documents
// of one issuer repeats the same few, so each thread keeps the last ones it decoded (never
// changed once made, shared by reference count).
X509Ptr decodeCertificate(const QByteArray& der)
{
    constexpr int kKept = 32;
    thread_local QHash<QByteArray, std::shared_ptr<X509>> kept;
    if (const auto found = kept.constFind(der); found != kept.constEnd()) {
        X509_up_ref(found->get());
        return X509Ptr(found->get());
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509Ptr cert(d2i_X509(nullptr, &p, der.size()));
    if (!cert)
        return cert;
    if (kept.size() >= kKept)
        kept.clear();
    X509_up_ref(cert.get());
    kept.insert(der, std::shared_ptr<X509>(cert.get(), X509_free));
    return cert;
}

std::vector<X509Ptr> readCertificates(const QList<QByteArray>& ders)
{
    std::vector<X509Ptr> certs;
    for (const QByteArray& der : ders)
        certs.push_back(decodeCertificate(der));
    return certs;
}

// The first certificate in KeyInfo that issued none of the others (by name, as xmlsec tells a
// leaf): the signer's.
int leafOf(const std::vector<X509Ptr>& certs)
{
    auto issues = [](const X509* issuer, const X509* subject) {
        return X509_NAME_cmp(X509_get_subject_name(issuer), X509_get_issuer_name(subject)) == 0 &&
               X509_NAME_cmp(X509_get_subject_name(subject), X509_get_issuer_name(subject)) != 0;
    };
    for (size_t i = 0; i < certs.size(); ++i) {
        if (!certs[i])
            continue;
        bool issuesAnother = false;
        for (size_t j = 0; j < certs.size() && !issuesAnother; ++j)
            issuesAnother = j != i && certs[j] && issues(certs[i].get(), certs[j].get());
        if (!issuesAnother)
            return int(i);
    }
    return -1;
}

enum class Crypto { Valid, DigestMismatch, ValueMismatch, Error };

// xmlsec verifies digest and value, held to the profile's lists, with the key of `signer`: the
// certificate chosen from KeyInfo as its leaf, so that the key checked is the one reported.
// KeyInfo is not read again: the keys manager only backs that up, limited to X509 data and
// without verifying certificates (the chain is ours, against the user's store at the issue date).
Crypto verifyWithXmlsec(xmlNode* signature, X509* signer, QString& error)
{
    xmlSecKeysMngr* manager = keysManager();
    const DSigCtxPtr ctx(manager ? xmlSecDSigCtxCreate(manager) : nullptr);
    if (!ctx) {
        error = QStringLiteral("xmlsec não pôde ser iniciado");
        return Crypto::Error;
    }
    if (xmlSecKeyDataPtr value = xmlSecOpenSSLX509CertGetKey(signer)) {
        ctx->signKey = xmlSecKeyCreate();
        if (!ctx->signKey || xmlSecKeySetValue(ctx->signKey, value) < 0) {
            xmlSecKeyDataDestroy(value);
            error = QStringLiteral("sem memória para a chave");
            return Crypto::Error;
        }
    } else {
        ERR_clear_error();
        error = QStringLiteral("a chave do certificado não é suportada");
        return Crypto::Error;
    }
    ctx->flags = XMLSEC_DSIG_FLAGS_IGNORE_MANIFESTS | XMLSEC_DSIG_FLAGS_STORE_SIGNEDINFO_REFERENCES;
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    xmlSecKeyInfoCtx& keyInfo = ctx->keyInfoReadCtx;
    keyInfo.flags = XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
    keyInfo.maxRetrievalMethodLevel = 0;
    keyInfo.retrievalMethodCtx.enabledUris = xmlSecTransformUriTypeNone;
    // An empty list would allow every transform: one harmless entry closes it.
    xmlSecPtrListAdd(&keyInfo.retrievalMethodCtx.enabledTransforms,
                     const_cast<void*>(static_cast<const void*>(xmlSecTransformInclC14NId)));
    xmlSecPtrListAdd(&keyInfo.enabledKeyData,
                     const_cast<void*>(static_cast<const void*>(xmlSecOpenSSLKeyDataX509Id)));

    const xmlSecTransformId c14n[] = {
        xmlSecTransformInclC14NId, xmlSecTransformInclC14NWithCommentsId, xmlSecTransformExclC14NId,
        xmlSecTransformExclC14NWithCommentsId};
    bool enabled = true;
    for (xmlSecTransformId id : c14n) {
        enabled = enabled && xmlSecDSigCtxEnableReferenceTransform(ctx.get(), id) == 0 &&
                  xmlSecDSigCtxEnableSignatureTransform(ctx.get(), id) == 0;
    }
    for (xmlSecTransformId id :
         {xmlSecTransformEnvelopedId, xmlSecTransformSha1Id, xmlSecTransformSha256Id})
        enabled = enabled && xmlSecDSigCtxEnableReferenceTransform(ctx.get(), id) == 0;
    for (xmlSecTransformId id : {xmlSecTransformRsaSha1Id, xmlSecTransformRsaSha256Id})
        enabled = enabled && xmlSecDSigCtxEnableSignatureTransform(ctx.get(), id) == 0;
    if (!enabled) {
        error = QStringLiteral("xmlsec não pôde ser configurado");
        return Crypto::Error;
    }

    firstXmlsecError.clear();
    const int ret = xmlSecDSigCtxVerify(ctx.get(), signature);
    ERR_clear_error();
    if (ret < 0) {
        error = QString::fromStdString(firstXmlsecError);
        return Crypto::Error;
    }
    if (ctx->status == xmlSecDSigStatusSucceeded)
        return Crypto::Valid;
    const xmlSecSize count = xmlSecPtrListGetSize(&ctx->signedInfoReferences);
    for (xmlSecSize i = 0; i < count; ++i) {
        auto* reference = static_cast<xmlSecDSigReferenceCtxPtr>(
            xmlSecPtrListGetItem(&ctx->signedInfoReferences, i));
        if (reference && reference->status != xmlSecDSigStatusSucceeded)
            return Crypto::DigestMismatch;
    }
    // A failing reference stops xmlsec before the value; none failed, so the value did.
    return count > 0 ? Crypto::ValueMismatch : Crypto::DigestMismatch;
}

struct Scan
{
    xmlNode* documentElement = nullptr;
    QHash<QString, int> idCount;
    std::vector<xmlNode*> signatures;
    bool summary = false;
};

Scan scan(xmlDoc* doc)
{
    Scan s;
    xmlNode* root = xmlDocGetRootElement(doc);
    s.summary = root && isOneOf(root->name, kSummaries);
    for (xmlNode* node = root; node; node = following(node, root)) {
        if (isDSig(node, "Signature")) {
            s.signatures.push_back(node);
            continue;
        }
        const bool document = isOneOf(node->name, kDocumentElements);
        if (!document && !isOneOf(node->name, kProtocolElements))
            continue;
        if (document && !s.documentElement)
            s.documentElement = node;
        xmlAttr* id = xmlHasNsProp(node, BAD_CAST "Id", nullptr);
        if (!id)
            continue;
        xmlChar* value = xmlNodeListGetString(doc, id->children, 1);
        if (value) {
            ++s.idCount[text(value)];
            // Only these Ids are registered: a reference can reach nothing else. A second
            // element with the same Id is not registered; the count reports it.
            xmlAddID(nullptr, doc, value, id);
            xmlFree(value);
        }
    }
    return s;
}

QString shortDate(const QDateTime& when)
{
    return when.toString(QStringLiteral("dd/MM/yyyy"));
}

SignatureCheck checkSignature(xmlDoc* doc, xmlNode* signature, const Scan& s,
                              const TrustStore* trust)
{
    SignatureCheck check;
    auto fail = [&](SignatureState state, const QString& reason) {
        check.state = state;
        check.reason = reason;
        return check;
    };

    const Profile profile = readProfile(signature);
    if (profile.uri.startsWith(QLatin1Char('#')))
        check.coveredId = profile.uri.mid(1);
    if (!profile.refusal.isEmpty())
        return fail(SignatureState::Unsupported, profile.refusal);

    const std::vector<X509Ptr> certs = readCertificates(profile.certificates);
    const int signer = leafOf(certs);
    if (signer < 0)
        return fail(SignatureState::Unsupported, QStringLiteral("certificado ilegível"));
    check.certificate = describeCertificate(certs[size_t(signer)].get());

    if (s.idCount.value(check.coveredId) > 1)
        return fail(SignatureState::Invalid,
                    QStringLiteral("dois elementos com o Id %1").arg(check.coveredId));
    const QByteArray idBytes = check.coveredId.toUtf8();
    xmlAttr* idAttr = xmlGetID(doc, BAD_CAST idBytes.constData());
    xmlNode* covered = idAttr ? idAttr->parent : nullptr;
    if (!covered)
        return fail(SignatureState::Invalid,
                    QStringLiteral("nenhum elemento fiscal com o Id %1").arg(check.coveredId));
    check.coveredElement = text(covered->name);
    check.coversDocument = covered == s.documentElement;
    check.issued = issueDate(covered);

    QString error;
    const Crypto crypto = verifyWithXmlsec(signature, certs[size_t(signer)].get(), error);
    const CertificateInfo& c = check.certificate;
    if (check.issued.isValid() && c.notBefore.isValid() && c.notAfter.isValid())
        check.withinValidity = check.issued >= c.notBefore && check.issued <= c.notAfter;
    if (trust) {
        QList<QByteArray> others = profile.certificates;
        const QByteArray signerDer = others.takeAt(signer);
        check.chain = trust->verify(signerDer, others, check.issued);
    }

    switch (crypto) {
    case Crypto::Error:
        return fail(SignatureState::Unsupported, error.isEmpty()
                                                     ? QStringLiteral("erro do xmlsec")
                                                     : QStringLiteral("xmlsec: ") + error);
    case Crypto::DigestMismatch:
        return fail(SignatureState::Altered, QStringLiteral("alterado depois de assinado"));
    case Crypto::ValueMismatch:
        return fail(SignatureState::Invalid,
                    QStringLiteral("o valor da assinatura não confere com a chave do certificado"));
    case Crypto::Valid:
        break;
    }
    const bool protocol =
        isOneOf(covered->name, kProtocolElements) ||
        (covered->parent && xmlStrEqual(covered->parent->name, BAD_CAST "retEvento"));
    if (!check.coversDocument && !protocol)
        return fail(SignatureState::Invalid,
                    QStringLiteral("a assinatura cobre outro %1 (Id %2), não o do documento")
                        .arg(check.coveredElement, check.coveredId));
    if (check.withinValidity == false)
        return fail(
            SignatureState::Invalid,
            QStringLiteral("certificado fora da validade em %1 (válido de %2 a %3)")
                .arg(shortDate(check.issued), shortDate(c.notBefore), shortDate(c.notAfter)));
    if (check.chain && !check.chain->verified)
        return fail(SignatureState::Invalid,
                    QStringLiteral("cadeia não confiável: ") + check.chain->problem);
    check.state = SignatureState::Valid;
    return check;
}

} // namespace

const char* stateToken(SignatureState state)
{
    switch (state) {
    case SignatureState::Valid:
        return "valida";
    case SignatureState::Altered:
        return "alterado";
    case SignatureState::Invalid:
        return "invalida";
    case SignatureState::Unsigned:
        return "sem-assinatura";
    case SignatureState::Unsupported:
        return "nao-suportada";
    case SignatureState::NotApplicable:
        return "nao-se-aplica";
    }
    return "nao-suportada";
}

bool initialiseSignatureLibrary()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = initialise(); });
    return ready;
}

const SignatureCheck* VerificationResult::documentSignature() const
{
    for (const SignatureCheck& check : signatures)
        if (check.coversDocument)
            return &check;
    return nullptr;
}

VerificationResult verifySignatures(QByteArrayView document, const TrustStore* trust)
{
    VerificationResult result;
    auto overall = [&](SignatureState state, const QString& reason) {
        result.state = state;
        result.reason = reason;
        return result;
    };
    if (!initialiseSignatureLibrary())
        return overall(SignatureState::Unsupported, QStringLiteral("xmlsec não pôde ser iniciado"));
    if (document.size() > std::numeric_limits<int>::max())
        return overall(SignatureState::Unsupported, QStringLiteral("documento grande demais"));

    const QuietLibxml quiet;
    QString failure;
    const DocPtr doc = parse(document, failure);
    if (!doc)
        return overall(SignatureState::Unsupported, failure);

    const Scan s = scan(doc.get());
    result.isSummary = s.summary;
    if (s.documentElement) {
        result.documentElement = text(s.documentElement->name);
        result.documentId = attribute(s.documentElement, "Id");
        result.mustBeSigned = !s.summary;
    }
    for (xmlNode* signature : s.signatures)
        result.signatures.push_back(checkSignature(doc.get(), signature, s, trust));

    for (const SignatureCheck& check : result.signatures)
        if (check.state != SignatureState::Valid)
            return overall(check.state, check.reason);
    if (s.summary)
        return overall(SignatureState::NotApplicable,
                       QStringLiteral("resumo, sem assinatura por natureza"));
    if (result.signatures.empty())
        return overall(SignatureState::Unsigned, QStringLiteral("sem assinatura"));
    if (s.documentElement && s.idCount.value(result.documentId) > 1)
        return overall(SignatureState::Invalid,
                       QStringLiteral("dois elementos com o Id %1").arg(result.documentId));
    if (result.mustBeSigned && !result.documentSignature())
        return overall(
            SignatureState::Unsigned,
            QStringLiteral("o %1 do documento não está assinado").arg(result.documentElement));
    return overall(SignatureState::Valid, QString());
}

void releaseThreadState()
{
    OPENSSL_thread_stop();
}
