// One file on purpose, though long: the safe profile (how the document is parsed, what xmlsec may
// fetch or run, which transforms and methods pass, which element a signature must cover) is
// reviewed as one piece, and split across files its checks would be easy to miss one of.

#include "verification.h"
#include "certificate_p.h"

#include "conversion/codepage.h"
#include "conversion/documentencoding.h"
#include "fiscal/fiscaltree.h"
#include "fiscal/taxid.h"
#include "xml/markupbounds.h"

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
    // The bytes are UTF-8 already, decoded by the rule the window shows them by: a declaration
    // must not make libxml2 read them otherwise.
    DocPtr doc(xmlCtxtReadMemory(parser.get(), bytes.data(), int(bytes.size()), nullptr, "UTF-8",
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                     XML_PARSE_IGNORE_ENC));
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

struct Profile
{
    QString refusal; // why the signature is outside the profile; empty when inside
    QString uri;
    QList<QByteArray> certificates; // DER, in KeyInfo's order
    bool unreadableCertificate = false;
};

QString algorithmOf(const xmlNode* node)
{
    return attribute(node, "Algorithm");
}

// Checks SignedInfo's shape against the profile before xmlsec looks at it, so that what is
// refused is named; xmlsec is held to the same lists again.
Profile readSignedInfo(xmlNode* signature)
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
    int transforms = 0;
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
                        // The enveloped signature and one canonicalization: repeating them
                        // only makes the check cost more.
                        if (++transforms > kMaxTransforms)
                            return refuse(
                                QStringLiteral("mais de %1 transformações").arg(kMaxTransforms));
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
    return p;
}

// KeyInfo's certificates, read even where SignedInfo was refused: a refused signature still
// names its signer. What KeyInfo holds outside the profile is refused too.
void readKeyInfo(xmlNode* signature, Profile& p)
{
    auto refuse = [&](const QString& why) {
        if (p.refusal.isEmpty())
            p.refusal = why;
    };
    for (xmlNode* n = firstElement(signature->children); n; n = nextElement(n)) {
        if (!isDSig(n, "KeyInfo"))
            continue; // SignedInfo, SignatureValue; an Object's manifests are ignored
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
                if (!decoded) {
                    p.unreadableCertificate = true;
                    return;
                }
                p.certificates << *decoded;
            }
        }
    }
    if (p.certificates.isEmpty())
        refuse(QStringLiteral("sem o certificado do signatário"));
}

Profile readProfile(xmlNode* signature)
{
    Profile p = readSignedInfo(signature);
    readKeyInfo(signature, p);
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

enum class Crypto { Valid, DigestMismatch, ValueMismatch, WrongTarget, Error };

// xmlsec verifies digest and value, held to the profile's lists, with the key of `signer`: the
// certificate chosen from KeyInfo as its leaf, so that the key checked is the one reported.
// KeyInfo is not read again: the keys manager only backs that up, limited to X509 data and
// without verifying certificates (the chain is ours, against the user's store at the issue date).
// After xmlsec, what it verified must be what the model names: exactly one reference, to "#"
// and the Id that was registered for `target`, resolved to `target` itself.
bool coversTarget(xmlSecDSigCtx* ctx, xmlDoc* doc, xmlNode* target, const QByteArray& id)
{
    if (xmlSecPtrListGetSize(&ctx->signedInfoReferences) != 1)
        return false;
    auto* reference =
        static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, 0));
    if (!reference || !reference->uri ||
        QByteArray(reinterpret_cast<const char*>(reference->uri)) != "#" + id)
        return false;
    const xmlAttr* attr = xmlGetID(doc, BAD_CAST id.constData());
    return attr && attr->parent == target;
}

Crypto verifyWithXmlsec(xmlNode* signature, X509* signer, xmlDoc* doc, xmlNode* target,
                        const QByteArray& targetId, QString& error)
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
        return coversTarget(ctx.get(), doc, target, targetId) ? Crypto::Valid : Crypto::WrongTarget;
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

// --- One reading of the bytes

// Encodings whose readers all agree on where markup is: a verified text cannot read as other
// markup to another reader. UTF-7 and EBCDIC, among others, can.
bool verifiableEncoding(const QByteArray& name)
{
    QByteArray n = name.toUpper();
    n.replace('-', "").replace('_', "");
    return n == "UTF8" || n == "UTF16" || n == "UTF16LE" || n == "UTF16BE" || n == "USASCII" ||
           n == "ASCII" || n == "LATIN1" || n.startsWith("ISO8859") ||
           (n.startsWith("WINDOWS125") && n.size() == 11) ||
           (n.startsWith("CP125") && n.size() == 6);
}

bool sameFamily(const QByteArray& decided, const QString& declared)
{
    QByteArray a = decided.toUpper();
    a.replace('-', "").replace('_', "");
    QByteArray b = declared.toLatin1().toUpper();
    b.replace('-', "").replace('_', "");
    // "UTF-16" names either byte order; "UTF-16LE" and "UTF-16BE" only their own.
    if (a.startsWith("UTF16") && b == "UTF16")
        return true;
    return a == b;
}

// The encoding named in the XML declaration at the start of `text`, when there is one.
std::optional<QString> declaredEncoding(QStringView text)
{
    if (!text.startsWith(u"<?xml"))
        return std::nullopt;
    const qsizetype end = text.indexOf(u"?>");
    const QStringView declaration =
        end < 0 ? text.first(std::min<qsizetype>(text.size(), 4096)) : text.first(end);
    auto space = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    for (qsizetype at = declaration.indexOf(u"encoding"); at > 0;
         at = declaration.indexOf(u"encoding", at + 1)) {
        if (!space(declaration[at - 1]))
            continue;
        qsizetype i = at + 8;
        while (i < declaration.size() && space(declaration[i]))
            ++i;
        if (i >= declaration.size() || declaration[i] != u'=')
            continue;
        ++i;
        while (i < declaration.size() && space(declaration[i]))
            ++i;
        if (i >= declaration.size() || (declaration[i] != u'"' && declaration[i] != u'\''))
            continue;
        const QChar quote = declaration[i++];
        const qsizetype close = declaration.indexOf(quote, i);
        if (close < 0)
            return declaration.sliced(i).toString();
        return declaration.sliced(i, close - i).toString();
    }
    return std::nullopt;
}

// The document's text as UTF-8, by the rule the window shows it by. `utf8` receives a decoded
// copy where one is needed; `text` is what is to be parsed. Empty refusal when it can be read.
QString readText(QByteArrayView bytes, const QByteArray& fallback, QByteArray& utf8,
                 QByteArrayView& text)
{
    const DocumentEncoding encoding = documentEncoding(bytes);
    const QByteArray name = encoding.name.isEmpty() ? fallback : encoding.name;
    if (!verifiableEncoding(name))
        return QStringLiteral("codificação %1 não é verificada: pode esconder marcação de outro "
                              "leitor")
            .arg(QString::fromLatin1(name));
    const QByteArrayView body = bytes.sliced(qsizetype(encoding.byteOrderMark));
    QString head;
    if (sameFamily(name, QStringLiteral("UTF-8"))) {
        text = body;
        // Only the declaration is looked at again.
        if (body.startsWith("<?xml")) {
            const QByteArrayView first = body.first(std::min<qsizetype>(body.size(), 4096));
            const qsizetype end = first.indexOf("?>");
            head = QString::fromUtf8(end < 0 ? first : first.first(end));
        }
    } else {
        const CodePage codePage(name);
        const QString decoded = codePage.decode(body.data(), size_t(body.size()));
        if (std::any_of(decoded.begin(), decoded.end(),
                        [](QChar c) { return CodePage::isStandIn(c.unicode()); }))
            return QStringLiteral("bytes que a codificação %1 não define")
                .arg(QString::fromLatin1(name));
        utf8 = decoded.toUtf8();
        text = utf8;
        head = decoded.first(std::min<qsizetype>(decoded.size(), 4096));
    }
    if (const std::optional<QString> declared = declaredEncoding(head)) {
        // A mark decides, and the declaration must say the same; without one, a declaration
        // that the rule could not read (too long, an unknown name) would be read otherwise by
        // another reader.
        if (encoding.name.isEmpty())
            return QStringLiteral("declaração de codificação que não se pode ler (%1)")
                .arg(declared->left(40));
        if (!sameFamily(name, *declared))
            return QStringLiteral("%1 diz %2, e a declaração diz %3")
                .arg(encoding.byteOrderMark > 0 ? QStringLiteral("a marca de ordem de bytes")
                                                : QStringLiteral("a forma dos bytes"),
                     QString::fromLatin1(name), declared->left(40));
    }
    return {};
}

// --- The document's elements and signatures

// What one walk over the document finds: its ds:Signature elements in document order, and how
// many elements carry each Id (the attribute Id without a namespace, or xml:id).
struct Scan
{
    std::vector<xmlNode*> signatures;
    QHash<QByteArray, int> ids;
};

Scan scan(xmlDoc* doc)
{
    Scan s;
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* node = root; node; node = following(node, root)) {
        if (isDSig(node, "Signature"))
            s.signatures.push_back(node);
        for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
            const bool id = !attr->ns && xmlStrEqual(attr->name, BAD_CAST "Id");
            const bool xmlId = attr->ns && xmlStrEqual(attr->name, BAD_CAST "id") &&
                               xmlStrEqual(attr->ns->href, XML_XML_NAMESPACE);
            if (!id && !xmlId)
                continue;
            xmlChar* value = xmlNodeListGetString(doc, attr->children, 1);
            if (value)
                ++s.ids[QByteArray(reinterpret_cast<const char*>(value))];
            xmlFree(value);
        }
    }
    return s;
}

// An element a signature must cover: the model's signed element or its protocol.
struct Target
{
    xmlNode* element = nullptr;
    QString name; // "infNFe"
    QByteArray id;
    QString problem;             // why no signature can stand for it: no Id, two elements share it
    std::optional<QDateTime> at; // the date its signer's certificate is judged at
    QString dateProblem;
    QString kindProblem;      // the signed content is not of the kind the root claims
    bool hasProtocol = false; // the certificate must also have been valid at `received`
    std::optional<QDateTime> received;
    QString receivedProblem;
};

// Makes `element`'s Id the one that a reference may reach by it (xmlsec resolves "#Id" through
// libxml2's ID table, which holds nothing else but the parser's xml:id).
QString registerTarget(xmlDoc* doc, const Scan& scanned, Target& t, int count, const QString& path)
{
    if (count > 1)
        return QStringLiteral("há %1 elementos em %2").arg(count).arg(path);
    xmlAttr* attr = xmlHasNsProp(t.element, BAD_CAST "Id", nullptr);
    if (!attr)
        return QStringLiteral("o %1 não tem Id").arg(t.name);
    xmlChar* value = xmlNodeListGetString(doc, attr->children, 1);
    t.id = value ? QByteArray(reinterpret_cast<const char*>(value)) : QByteArray();
    xmlFree(value);
    if (scanned.ids.value(t.id) > 1 || xmlGetID(doc, BAD_CAST t.id.constData()) ||
        !xmlAddID(nullptr, doc, BAD_CAST t.id.constData(), attr))
        return QStringLiteral("dois elementos com o Id %1").arg(QString::fromUtf8(t.id));
    return {};
}

// A certificate that may sign documents: no certification authority's, and, where it says
// what its key is for, for signatures.
QString signerProblem(X509* cert)
{
    if (X509_check_ca(cert) != 0)
        return QStringLiteral("o certificado do signatário é de uma autoridade certificadora");
    const uint32_t usage = X509_get_key_usage(cert);
    if (usage != UINT32_MAX && !(usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        return QStringLiteral("o certificado do signatário não serve para assinar");
    ERR_clear_error();
    return {};
}

QString shortDate(const QDateTime& when)
{
    return when.toUTC().toString(QStringLiteral("dd/MM/yyyy"));
}

// A state and its reason, for a signature or the whole document.
struct Verdict
{
    SignatureState state;
    QString reason;
};

bool within(const CertificateInfo& c, const QDateTime& when)
{
    return when >= c.notBefore && when <= c.notAfter;
}

// What xmlsec's answer makes of a signature; nothing when its value holds.
std::optional<Verdict> cryptoVerdict(Crypto crypto, const QString& error, const Target& target)
{
    switch (crypto) {
    case Crypto::Error:
        return Verdict{SignatureState::Unsupported, error.isEmpty()
                                                        ? QStringLiteral("erro do xmlsec")
                                                        : QStringLiteral("xmlsec: ") + error};
    case Crypto::DigestMismatch:
        return Verdict{SignatureState::Altered, QStringLiteral("alterado depois de assinado")};
    case Crypto::ValueMismatch:
        return Verdict{
            SignatureState::Invalid,
            QStringLiteral("o valor da assinatura não confere com a chave do certificado")};
    case Crypto::WrongTarget:
        return Verdict{SignatureState::Invalid,
                       QStringLiteral("a assinatura não cobre o %1 do documento").arg(target.name)};
    case Crypto::Valid:
        break;
    }
    return std::nullopt;
}

// Once the value holds: whether the signer may stand for the target, by its certificate, the
// dates it is judged at, and its chain; nothing when it may.
std::optional<Verdict> signerVerdict(const SignatureCheck& check, const Target& target,
                                     X509* signer)
{
    const CertificateInfo& c = check.certificate;
    if (!target.kindProblem.isEmpty())
        return Verdict{SignatureState::Invalid, target.kindProblem};
    if (const QString problem = signerProblem(signer); !problem.isEmpty())
        return Verdict{SignatureState::Invalid, problem};
    if (!target.at)
        return Verdict{SignatureState::Invalid,
                       QStringLiteral("não se pode julgar a validade do certificado: ") +
                           target.dateProblem};
    if (target.hasProtocol && !target.received)
        return Verdict{SignatureState::Invalid,
                       QStringLiteral("não se pode julgar a validade do certificado: ") +
                           target.receivedProblem};
    if (!c.notBefore.isValid() || !c.notAfter.isValid())
        return Verdict{SignatureState::Invalid, QStringLiteral("certificado sem validade legível")};
    if (!within(c, check.issued))
        return Verdict{
            SignatureState::Invalid,
            QStringLiteral("certificado fora da validade em %1 (válido de %2 a %3)")
                .arg(shortDate(check.issued), shortDate(c.notBefore), shortDate(c.notAfter))};
    if (check.received.isValid() && !within(c, check.received))
        return Verdict{
            SignatureState::Invalid,
            QStringLiteral("certificado fora da validade na data do protocolo, %1 "
                           "(válido de %2 a %3)")
                .arg(shortDate(check.received), shortDate(c.notBefore), shortDate(c.notAfter))};
    if (check.chain && !check.chain->verified && !check.chain->incomplete)
        return Verdict{SignatureState::Invalid,
                       QStringLiteral("cadeia não confiável: ") + check.chain->problem};
    return std::nullopt;
}

SignatureCheck checkSignature(xmlDoc* doc, xmlNode* signature, SignatureRole role,
                              const Target* target, const TrustStore* trust)
{
    SignatureCheck check;
    check.role = role;
    auto fail = [&](SignatureState state, const QString& reason) {
        check.state = state;
        check.reason = reason;
        return check;
    };

    const Profile profile = readProfile(signature);
    if (profile.uri.startsWith(QLatin1Char('#')))
        check.coveredId = profile.uri.mid(1);
    const std::vector<X509Ptr> certs = readCertificates(profile.certificates);
    const int signer = leafOf(certs);
    if (signer >= 0)
        check.certificate = describeCertificate(certs[size_t(signer)].get());
    if (role == SignatureRole::Other || !target)
        return fail(SignatureState::Unsupported,
                    QStringLiteral("assinatura fora do lugar do documento e do protocolo: não "
                                   "conta para o documento"));
    check.coveredElement = target->name;
    // A certificate that cannot be read is no outside-the-profile case: the signature cannot
    // hold.
    if (profile.unreadableCertificate || (profile.refusal.isEmpty() && signer < 0))
        return fail(SignatureState::Invalid, QStringLiteral("certificado ilegível"));
    if (!profile.refusal.isEmpty())
        return fail(SignatureState::Unsupported, profile.refusal);
    if (!target->problem.isEmpty())
        return fail(SignatureState::Invalid, target->problem);
    if (check.coveredId.toUtf8() != target->id)
        return fail(SignatureState::Invalid,
                    QStringLiteral("a assinatura cobre o Id %1, não o %2 (Id %3)")
                        .arg(check.coveredId, target->name, QString::fromUtf8(target->id)));

    const CertificateInfo& c = check.certificate;
    if (target->at)
        check.issued = *target->at;
    if (target->received)
        check.received = *target->received;
    if (check.issued.isValid() && c.notBefore.isValid() && c.notAfter.isValid())
        check.withinValidity =
            within(c, check.issued) && (!check.received.isValid() || within(c, check.received));

    QString error;
    const Crypto crypto = verifyWithXmlsec(signature, certs[size_t(signer)].get(), doc,
                                           target->element, target->id, error);
    if (trust && crypto == Crypto::Valid) {
        QList<QByteArray> others = profile.certificates;
        const QByteArray signerDer = others.takeAt(signer);
        check.chain = trust->verify(signerDer, others, check.issued);
    }
    std::optional<Verdict> verdict = cryptoVerdict(crypto, error, *target);
    if (!verdict)
        verdict = signerVerdict(check, *target, certs[size_t(signer)].get());
    if (verdict)
        return fail(verdict->state, verdict->reason);
    check.state = SignatureState::Valid;
    return check;
}

QString holderId(const CertificateInfo& c)
{
    return !c.cnpj.isEmpty() ? c.cnpj : c.cpf;
}

// The model's signed element as a target, when the document has one.
std::optional<Target> documentTarget(xmlDoc* doc, const Scan& scanned, const FiscalTree& tree)
{
    const FiscalDocument& model = tree.document;
    if (!tree.signedElement)
        return std::nullopt;
    Target t;
    t.element = tree.signedElement;
    t.name = model.signedElement();
    t.problem = registerTarget(doc, scanned, t, model.signedCount, model.signedPath);
    t.at = model.judgedAt(&t.dateProblem);
    t.kindProblem = model.kindProblem();
    t.hasProtocol = model.protocolCount > 0 && model.kind != FiscalKind::Inutilizacao;
    if (t.hasProtocol)
        t.received = model.protocolAt(&t.receivedProblem);
    return t;
}

// The model's protocol as a target, when the document has one.
std::optional<Target> protocolTarget(xmlDoc* doc, const Scan& scanned, const FiscalTree& tree)
{
    const FiscalDocument& model = tree.document;
    if (!tree.protocol)
        return std::nullopt;
    Target t;
    t.element = tree.protocol;
    t.name = QString::fromUtf8(reinterpret_cast<const char*>(tree.protocol->name));
    t.problem = registerTarget(doc, scanned, t, model.protocolCount, model.protocolPath);
    t.at = model.protocolAt(&t.dateProblem);
    return t;
}

// Checks every signature into result.signatures, in document order, each by its role; gives
// how many stand beside the document's signed element.
int checkEachSignature(xmlDoc* doc, const std::vector<xmlNode*>& signatures,
                       std::optional<Target>& own, const std::optional<Target>& protocol,
                       const FiscalDocument& model, const TrustStore* trust,
                       VerificationResult& result)
{
    // Each signature's role by where it stands; the protocol's are checked first, since an
    // inutilização is judged at the date of a protocol only where the authority signed it.
    std::vector<SignatureRole> roles;
    int ownSignatures = 0;
    for (xmlNode* signature : signatures) {
        SignatureRole role = SignatureRole::Other;
        if (own && signature->parent == own->element->parent)
            role = SignatureRole::Document;
        else if (protocol && signature->parent == protocol->element->parent)
            role = SignatureRole::Protocol;
        ownSignatures += role == SignatureRole::Document;
        roles.push_back(role);
    }
    std::vector<std::optional<SignatureCheck>> checks(signatures.size());
    bool protocolSigned = false;
    for (size_t i = 0; i < signatures.size(); ++i) {
        if (roles[i] != SignatureRole::Protocol)
            continue;
        checks[i] = checkSignature(doc, signatures[i], roles[i], &*protocol, trust);
        protocolSigned = protocolSigned || checks[i]->state == SignatureState::Valid;
        if (checks[i]->state != SignatureState::Valid) {
            result.protocolInvalid = true;
            result.protocolProblem = QStringLiteral("protocolo com assinatura inválida");
        }
    }
    if (own && model.kind == FiscalKind::Inutilizacao && !protocolSigned && own->at) {
        own->at.reset();
        own->dateProblem = QStringLiteral("a data do protocolo não tem a assinatura da autoridade");
    }
    for (size_t i = 0; i < signatures.size(); ++i) {
        if (!checks[i])
            checks[i] =
                checkSignature(doc, signatures[i], roles[i],
                               roles[i] == SignatureRole::Document ? &*own : nullptr, trust);
        result.signatures.push_back(std::move(*checks[i]));
    }
    return ownSignatures;
}

// The document's state once its signatures are checked: its own signature's, unless the
// model says why it has none that counts. Sets result.signerIsNotIssuer.
Verdict documentVerdict(xmlDoc* doc, const FiscalTree& tree, const std::optional<Target>& own,
                        int ownSignatures, VerificationResult& result)
{
    const FiscalDocument& model = tree.document;
    if (!model.isKnown()) {
        if (result.signatures.empty())
            return {SignatureState::Unsigned, QStringLiteral("sem assinatura")};
        return {SignatureState::Unsupported,
                QStringLiteral("documento de um tipo que a verificação não conhece (%1)")
                    .arg(QString::fromUtf8(
                        reinterpret_cast<const char*>(xmlDocGetRootElement(doc)->name)))};
    }
    if (model.isSummary())
        return {SignatureState::NotApplicable,
                QStringLiteral("resumo, sem assinatura por natureza")};
    if (!tree.signedElement)
        return {SignatureState::Unsupported,
                QStringLiteral("sem o elemento %1").arg(model.signedPath)};
    if (model.signedCount > 1)
        return {SignatureState::Invalid, own->problem};
    if (ownSignatures == 0)
        return {SignatureState::Unsigned,
                QStringLiteral("o %1 do documento não está assinado").arg(own->name)};
    if (ownSignatures > 1)
        return {SignatureState::Invalid,
                QStringLiteral("%1 assinaturas junto do %2").arg(ownSignatures).arg(own->name)};
    const SignatureCheck& check = *result.documentSignature();
    if (check.state == SignatureState::Valid) {
        // The issuer as the document names it, else as its key does.
        const QString issuer = !model.issuer.id.isEmpty() ? model.issuer.id
                               : model.accessKeyValid     ? model.accessKey.sliced(6, 14)
                                                          : QString();
        const QString signer = holderId(check.certificate);
        if (!signer.isEmpty() && !issuer.isEmpty() && !sameTaxpayer(signer, issuer))
            result.signerIsNotIssuer = formatTaxId(signer);
    }
    return {check.state, check.reason};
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
        if (check.role == SignatureRole::Document)
            return &check;
    return nullptr;
}

bool VerificationResult::chainVerified() const
{
    const SignatureCheck* own = documentSignature();
    return own && own->chain && own->chain->verified;
}

VerificationResult verifySignatures(QByteArrayView document, const TrustStore* trust,
                                    const QByteArray& fallbackEncoding)
{
    VerificationResult result;
    auto overall = [&](SignatureState state, const QString& reason) {
        result.state = state;
        result.reason = reason;
        return result;
    };
    if (!initialiseSignatureLibrary())
        return overall(SignatureState::Unsupported, QStringLiteral("xmlsec não pôde ser iniciado"));
    if (document.size() > std::numeric_limits<int>::max() / 4)
        return overall(SignatureState::Unsupported, QStringLiteral("documento grande demais"));

    const QuietLibxml quiet;
    QByteArray decoded;
    QByteArrayView text;
    if (const QString refusal = readText(document, fallbackEncoding, decoded, text);
        !refusal.isEmpty())
        return overall(SignatureState::Unsupported, refusal);
    // libxml2 checks each attribute against its element's others: refused before it reads.
    if (firstCrowdedTag(text) >= 0)
        return overall(SignatureState::Unsupported,
                       QStringLiteral("elemento com mais de %1 atributos").arg(kMaxAttributes));
    QString failure;
    const DocPtr doc = parse(text, failure);
    if (!doc)
        return overall(SignatureState::Unsupported, failure);

    const FiscalTree tree = readFiscalTree(doc.get());
    const FiscalDocument& model = tree.document;
    result.document = model;
    result.isSummary = model.isSummary();
    result.mustBeSigned = model.mustBeSigned();
    result.documentElement = model.signedElement();
    result.documentId = model.id;

    const Scan scanned = scan(doc.get());
    const std::vector<xmlNode*>& signatures = scanned.signatures;
    if (signatures.size() > size_t(kMaxSignatures))
        return overall(
            SignatureState::Unsupported,
            QStringLiteral("%1 assinaturas num documento: a verificação olha no máximo %2")
                .arg(signatures.size())
                .arg(kMaxSignatures));

    std::optional<Target> own = documentTarget(doc.get(), scanned, tree);
    std::optional<Target> protocol = protocolTarget(doc.get(), scanned, tree);
    const int ownSignatures =
        checkEachSignature(doc.get(), signatures, own, protocol, model, trust, result);
    // A protocol that names another document is no authorisation of this one.
    if (model.protocolOfAnother()) {
        result.protocolInvalid = true;
        result.protocolProblem = QStringLiteral("protocolo de outro documento");
    }
    const Verdict verdict = documentVerdict(doc.get(), tree, own, ownSignatures, result);
    return overall(verdict.state, verdict.reason);
}

void releaseThreadState()
{
    OPENSSL_thread_stop();
}
