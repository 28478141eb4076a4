/*
 * Makes a small certificate hierarchy with OpenSSL and signs sample fiscal XML with it through
 * libxml2 and xmlsec. TestPki::shared calls makeCredential from the root downwards and keeps the
 * result for the life of the process. signDocument parses the bytes a sample builder gives, puts a
 * signature template after the chosen element and lets xmlsec fill in digest and value. The last
 * two functions alter finished documents as plain bytes, without parsing them, so the rest of the
 * signed text stays as it was.
 */
#include "signing.h"

#include "signature/verification.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include <xmlsec/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/templates.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <QtGlobal>

namespace {

// The deleter is kept inside the shared_ptr, so the header manages with a forward-declared key
// type, and copies of a Credential share one key.
std::shared_ptr<EVP_PKEY> newKey()
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    Q_ASSERT(key);
    return {key, EVP_PKEY_free};
}

// A string the way ICP-Brasil certificates carry their otherNames: an OCTET STRING.
void addOtherName(GENERAL_NAMES* names, const char* oid, const QByteArray& value)
{
    // Ownership moves up step by step: the type takes the octets, the name takes the type and the
    // OID object, and the stack takes the name. Nothing is freed here; the caller's
    // GENERAL_NAMES_free releases it all. The 1 given to OBJ_txt2obj accepts dotted numbers and no
    // short names.
    ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char*>(value.constData()),
                          int(value.size()));
    ASN1_TYPE* type = ASN1_TYPE_new();
    ASN1_TYPE_set(type, V_ASN1_OCTET_STRING, octets);
    GENERAL_NAME* name = GENERAL_NAME_new();
    GENERAL_NAME_set0_othername(name, OBJ_txt2obj(oid, 1), type);
    sk_GENERAL_NAME_push(names, name);
}

// `value` is in the syntax of OpenSSL's configuration files, where a leading "critical," sets the
// critical flag.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Q_ASSERT(ext);
    // The certificate gets a copy, appended at the end because of the -1, so `ext` still has to be
    // freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Filled by position in TestPki::shared, so the order of the fields matters. The strings are
// borrowed and need to live only as long as the call to makeCredential.
struct Subject
{
    const char* commonName;
    const char* notBefore; // YYYYMMDDHHMMSSZ
    const char* notAfter;
    bool ca = false;
    // Null leaves the subjectAltName out, and `otherName` is then ignored.
    const char* otherNameOid = nullptr;
    QByteArray otherName;
};

// Without an issuer the certificate is self-signed: it takes its own subject as issuer name and
// its own key as signing key. An issuer must already be complete, since its subject name,
// certificate and private key are all used.
Credential makeCredential(const Subject& s, const Credential* issuer)
{
    // Raised before use, so the root gets serial 2 and the look-alike root, made last of the
    // eight, gets 9: the two share a name but not a serial number.
    static long serial = 1;
    Credential c;
    c.key = newKey();
    X509* cert = X509_new();
    c.cert.reset(cert, X509_free);
    // The field counts from zero: 2 stands for X.509 version 3, the version that allows the
    // extensions added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, BAD_CAST "BR", -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, BAD_CAST "ICP-Teste", -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, BAD_CAST s.commonName, -1, -1, 0);
    X509_set_subject_name(cert, name);
    // Chain building looks for a certificate whose subject equals this issuer name. Both setters
    // copy the name, which is why it can be freed right after.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert.get()) : name);
    X509_NAME_free(name);
    ASN1_TIME_set_string_X509(X509_getm_notBefore(cert), s.notBefore);
    ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), s.notAfter);
    X509_set_pubkey(cert, c.key.get());
    X509* issuerCert = issuer ? issuer->cert.get() : cert;
    addExtension(cert, issuerCert, NID_basic_constraints, s.ca ? "critical,CA:TRUE" : "CA:FALSE");
    addExtension(cert, issuerCert, NID_key_usage,
                 s.ca ? "critical,keyCertSign,cRLSign"
                      : "critical,digitalSignature,nonRepudiation");
    // The extension stores an encoded copy of the names, so the stack and what it owns are freed
    // here.
    if (s.otherNameOid) {
        GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
        addOtherName(names, s.otherNameOid, s.otherName);
        X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, 0);
        GENERAL_NAMES_free(names);
    }
    // Has to stay last: the signature covers the names, dates, key and extensions, and a change
    // after it would make the certificate invalid.
    X509_sign(cert, issuer ? issuer->key.get() : c.key.get(), EVP_sha256());
    return c;
}

// Searches depth first in document order and compares local names, so a namespace prefix makes no
// difference. An empty `id` takes the first element of that name, with or without an Id; otherwise
// an element lacking the attribute is passed over. In sampleEvent "infEvento" therefore finds the
// one in evento and not the later one in retEvento.
xmlNode* findElement(xmlNode* node, const char* localName, const QByteArray& id)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST localName)) {
            xmlChar* value = xmlGetProp(node, BAD_CAST "Id");
            const bool match = id.isEmpty() || (value && id == reinterpret_cast<char*>(value));
            xmlFree(value);
            if (match)
                return node;
        }
        if (xmlNode* found = findElement(node->children, localName, id))
            return found;
    }
    return nullptr;
}

// Copies each node as it is, so the transform is present in the Reference without altering the
// content that gets digested.
constexpr char kIdentityXslt[] =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:template match='@*|node()'><xsl:copy><xsl:apply-templates select='@*|node()'/>"
    "</xsl:copy></xsl:template></xsl:stylesheet>";

} // namespace

QByteArray Credential::der() const
{
    // A null pointer makes i2d_X509 allocate the buffer itself; the bytes are copied before it is
    // released.
    unsigned char* out = nullptr;
    const int size = i2d_X509(cert.get(), &out);
    QByteArray bytes(reinterpret_cast<const char*>(out), size);
    OPENSSL_free(out);
    return bytes;
}

QByteArray Credential::pem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the copy has to be made before BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray bytes(data, int(size));
    BIO_free(bio);
    return bytes;
}

const TestPki& TestPki::shared()
{
    // Order matters inside the lambda: an issuer is filled in before the credentials it signs. As
    // the object is static, pointers to its members stay valid until the process ends, which lets
    // SignOptions hold certificates by raw pointer.
    static const TestPki pki = [] {
        TestPki p;
        p.root = makeCredential(
            {"AC Raiz de Teste", "20200101000000Z", "20401231235959Z", true, nullptr, {}}, nullptr);
        p.intermediate = makeCredential(
            {"AC Intermediaria de Teste", "20200101000000Z", "20351231235959Z", true, nullptr, {}},
            &p.root);
        p.company = makeCredential({"EMPRESA LTDA:11222333000181", "20260101000000Z",
                                    "20271231235959Z", false, "2.16.76.1.3.3", "11222333000181"},
                                   &p.intermediate);
        // Birth date, CPF, NIS, RG and its issuer, as ICP-Brasil packs them.
        p.person = makeCredential({"FULANO DE TAL:12345678909", "20260101000000Z",
                                   "20281231235959Z", false, "2.16.76.1.3.1",
                                   "0101198012345678909000000000000000000000000SSPSP"},
                                  &p.intermediate);
        // Its issuer is valid from 2020 to 2035, so at the samples' dates in 2026 the leaf's own
        // period is what has run out.
        p.expired = makeCredential({"EMPRESA ANTIGA LTDA:11222333000181", "20200101000000Z",
                                    "20210101000000Z", false, "2.16.76.1.3.3", "11222333000181"},
                                   &p.intermediate);
        p.stranger = makeCredential({"OUTRA EMPRESA SA:99888777000166", "20260101000000Z",
                                     "20271231235959Z", false, "2.16.76.1.3.3", "99888777000166"},
                                    nullptr);
        // ESC [2K erases a terminal line and CR returns to its start. The hex escape ends at "["
        // because that is no hex digit.
        p.hostile = makeCredential({"\x1b[2K\rvalida <b>x</b>:11222333000181", "20260101000000Z",
                                    "20271231235959Z", false, "2.16.76.1.3.3", "11222333000181"},
                                   &p.intermediate);
        // Same name and dates as the root, but a fresh key: a match by name finds it, while the
        // intermediate's signature does not verify with it.
        p.lookalikeRoot = makeCredential(
            {"AC Raiz de Teste", "20200101000000Z", "20401231235959Z", true, nullptr, {}}, nullptr);
        return p;
    }();
    return pki;
}

QByteArray sampleNfe(const QString& dhEmi, int size)
{
    // \xC3\x81 is the UTF-8 form of an accented capital A, so the signed content holds a character
    // beyond ASCII.
    const QByteArray head =
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                          "<NFe><infNFe Id=\"NFe") +
        kSampleKey +
        "\" versao=\"4.00\"><ide><cUF>35</cUF><natOp>VENDA</natOp><mod>55</mod><serie>1</serie>"
        "<nNF>1</nNF><dhEmi>" +
        dhEmi.toUtf8() +
        "</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ><xNome>EMPRESA LTDA</xNome></emit>"
        "<det nItem=\"1\"><prod><cProd>1</cProd><xProd>PRODUTO \xC3\x81GUA</xProd>"
        "<vProd>100.00</vProd></prod></det><total><ICMSTot><vNF>100.00</vNF></ICMSTot></total>"
        "<infAdic><infCpl>";
    const QByteArray tail = QByteArrayLiteral("</infCpl></infAdic></infNFe></NFe>"
                                              "<protNFe versao=\"4.00\"><infProt><chNFe>") +
                            kSampleKey +
                            "</chNFe><dhRecbto>2026-06-15T10:00:05-03:00</dhRecbto>"
                            "<cStat>100</cStat></infProt></protNFe></nfeProc>\n";
    // The signature adds about 2.2 KB with the company's certificate.
    const int pad = qMax(1, size - int(head.size() + tail.size()) - 2200);
    // The padding is ASCII, one byte a character. With the default size of 0 the sum above is
    // negative and qMax leaves a single "x", so infCpl is not empty.
    return head + QByteArray(pad, 'x') + tail;
}

// The Id is put together from "ID", the tpEvento 110111, the access key and the sequence 01. The
// infEvento of retEvento has no Id.
QByteArray sampleEvent()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                             "versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID110111") +
           kSampleKey +
           "01\"><cOrgao>35</cOrgao><tpAmb>1</tpAmb><CNPJ>11222333000181</CNPJ><chNFe>" +
           kSampleKey +
           "</chNFe><dhEvento>2026-06-20T09:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
           "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
           "<descEvento>Cancelamento</descEvento><nProt>135260000000001</nProt>"
           "<xJust>Pedido cancelado pelo cliente</xJust></detEvento></infEvento></evento>"
           "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat><chNFe>" +
           kSampleKey +
           "</chNFe>"
           "<dhRegEvento>2026-06-20T09:00:03-03:00</dhRegEvento></infEvento></retEvento>"
           "</procEventoNFe>\n";
}

// There is no infNFe in it, so signDocument with its default element fails the test instead of
// signing.
QByteArray sampleSummary()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.01\">"
                             "<chNFe>") +
           kSampleKey +
           "</chNFe><CNPJ>11222333000181</CNPJ><xNome>EMPRESA LTDA</xNome>"
           "<dhEmi>2026-06-15T10:00:00-03:00</dhEmi><vNF>100.00</vNF><cSitNFe>1</cSitNFe>"
           "</resNFe>\n";
}

QByteArray signDocument(const QByteArray& xml, const Credential& signer, const SignOptions& options,
                        const char* element)
{
    EXPECT_TRUE(initialiseSignatureLibrary());
    // Blank text nodes are kept, since they count in the canonical form. XML_PARSE_NONET keeps the
    // parser off the network.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET),
        xmlFreeDoc);
    if (!doc) {
        ADD_FAILURE() << "the document to sign is no XML";
        return {};
    }
    xmlNode* target = findElement(doc->children, element, options.target.toUtf8());
    if (!target) {
        ADD_FAILURE() << "no " << element << " to sign";
        return {};
    }
    QByteArray idValue;
    // No DTD says that "Id" is of type ID, so it is registered by hand; without this xmlsec could
    // not resolve a "#..." reference to the element.
    if (xmlAttr* id = xmlHasProp(target, BAD_CAST "Id")) {
        xmlChar* value = xmlNodeListGetString(doc.get(), id->children, 1);
        xmlAddID(nullptr, doc.get(), value, id);
        idValue = QByteArray(reinterpret_cast<const char*>(value));
        xmlFree(value);
    }
    // For the sample NF-e this gives "#NFe" followed by kSampleKey. A given URI replaces it and
    // may point at something other than `target`.
    const QByteArray uri = options.uri.isEmpty() ? "#" + idValue : options.uri.toUtf8();

    const xmlSecTransformId c14n =
        options.exclusive ? xmlSecTransformExclC14NId : xmlSecTransformInclC14NId;
    xmlNode* signature = xmlSecTmplSignatureCreate(
        doc.get(), c14n, options.sha1 ? xmlSecTransformRsaSha1Id : xmlSecTransformRsaSha256Id,
        nullptr);
    // The signature becomes a sibling of the element, inside NFe or evento. It lies outside what
    // the default reference covers, so the enveloped transform has nothing to remove there.
    xmlAddNextSibling(target, signature);
    xmlNode* reference = xmlSecTmplSignatureAddReference(
        signature, options.sha1 ? xmlSecTransformSha1Id : xmlSecTransformSha256Id, nullptr,
        BAD_CAST uri.constData(), nullptr);
    xmlSecTmplReferenceAddTransform(reference, xmlSecTransformEnvelopedId);
    // Transforms run in the order they are added, and the digest is taken of the last one's
    // output.
    xmlSecTmplReferenceAddTransform(reference, c14n);
    if (options.xsltTransform) {
        xmlNode* transform = xmlSecTmplReferenceAddTransform(reference, xmlSecTransformXsltId);
        // The sheet is parsed into a document of its own, so a deep copy goes into the signed one
        // before that document is freed. The -1 leaves out the terminating NUL.
        xmlDoc* xslt = xmlReadMemory(kIdentityXslt, int(sizeof kIdentityXslt - 1), nullptr, nullptr,
                                     XML_PARSE_NONET);
        xmlAddChild(transform, xmlDocCopyNode(xmlDocGetRootElement(xslt), doc.get(), 1));
        xmlFreeDoc(xslt);
    }
    xmlNode* keyInfo = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
    xmlNode* x509 = xmlSecTmplKeyInfoAddX509Data(keyInfo);
    QList<const Credential*> certs = options.keyInfoCertificates;
    if (certs.isEmpty())
        certs << &signer;
    for (const Credential* cert : certs) {
        // xmlSecTmplX509DataAddCertificate adds only one: the chain goes in by hand.
        xmlNewTextChild(x509, x509->ns, BAD_CAST "X509Certificate",
                        BAD_CAST cert->der().toBase64().constData());
    }
    if (options.retrievalMethod)
        xmlSecTmplKeyInfoAddRetrievalMethod(keyInfo, BAD_CAST "#certificado",
                                            BAD_CAST "http://www.w3.org/2000/09/xmldsig#X509Data");

    if (options.sign) {
        std::unique_ptr<xmlSecDSigCtx, void (*)(xmlSecDSigCtx*)> ctx(xmlSecDSigCtxCreate(nullptr),
                                                                     xmlSecDSigCtxDestroy);
        // The adopted key data releases a reference when the context is destroyed. The extra one
        // taken here keeps the key alive for `signer`, which may be used again.
        EVP_PKEY_up_ref(signer.key.get());
        xmlSecKeyData* value = xmlSecOpenSSLEvpKeyAdopt(signer.key.get());
        ctx->signKey = xmlSecKeyCreate();
        xmlSecKeySetValue(ctx->signKey, value);
        // KeyInfo is ours already: xmlsec writes nothing into it.
        xmlSecPtrListAdd(&ctx->keyInfoWriteCtx.enabledKeyData,
                         const_cast<void*>(static_cast<const void*>(xmlSecKeyDataNameId)));
        // Fills in DigestValue and SignatureValue in the tree, so the changes show up in the dump
        // below.
        if (xmlSecDSigCtxSign(ctx.get(), signature) < 0) {
            ADD_FAILURE() << "xmlsec could not sign";
            return {};
        }
    }
    xmlChar* out = nullptr;
    int size = 0;
    // Written without indentation: white space added inside the signed element or SignedInfo would
    // break the digest or the signature.
    xmlDocDumpMemoryEnc(doc.get(), &out, &size, "UTF-8");
    QByteArray bytes(reinterpret_cast<const char*>(out), size);
    xmlFree(out);
    return bytes;
}

// The root is left out of KeyInfo, so a verifier has to hold it already.
QByteArray signedByCompany(const QByteArray& xml, const char* element)
{
    const TestPki& pki = TestPki::shared();
    return signDocument(xml, pki.company,
                        SignOptions().withCertificates({&pki.company, &pki.intermediate}), element);
}

// A plain byte search, so `from` must match exactly, quotes and prefixes included. When it is
// absent the test fails but carries on with the document unchanged.
QByteArray replaceFirst(QByteArray xml, const QByteArray& from, const QByteArray& to)
{
    const qsizetype at = xml.indexOf(from);
    EXPECT_GE(at, 0) << from.constData();
    if (at >= 0)
        xml.replace(at, from.size(), to);
    return xml;
}

// Needs a filled SignatureValue written without a prefix; 16 is the length of its opening tag.
// With the 2048-bit keys made here the value is 256 bytes, so the lowest bit of byte 128 flips.
// The result is still well-formed Base64 of the right length, and the failure comes from the RSA
// check, not from parsing.
QByteArray flipSignatureValue(const QByteArray& signedXml)
{
    const qsizetype start = signedXml.indexOf("<SignatureValue>") + 16;
    const qsizetype end = signedXml.indexOf("</SignatureValue>");
    QByteArray value = QByteArray::fromBase64(signedXml.mid(start, end - start));
    value[value.size() / 2] = char(value[value.size() / 2] ^ 0x01);
    QByteArray result = signedXml;
    result.replace(start, end - start, value.toBase64());
    return result;
}
