#pragma once

// Certificates, keys and signed fiscal documents made at test time: OpenSSL makes an
// ICP-Brasil-like hierarchy, libxmlsec1 signs documents with it as an issuer's software would.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

struct evp_pkey_st;
struct x509_st;

struct Credential
{
    std::shared_ptr<evp_pkey_st> key;
    std::shared_ptr<x509_st> cert;

    QByteArray der() const;
    QByteArray pem() const;
};

// Made once per process (RSA keys take time): root -> intermediate -> company (CNPJ
// 11222333000181 as otherName 2.16.76.1.3.3, valid 2026-2027); a CPF signer (otherName
// 2.16.76.1.3.1, CPF 12345678909) under the intermediate; an expired company certificate
// (2020-2021); a stranger, self-signed, whose certificate can be swapped in; and a look-alike of
// the root.
struct TestPki
{
    Credential root;
    Credential intermediate;
    Credential company;
    Credential person;
    Credential expired;
    Credential stranger;
    Credential lookalikeRoot; // self-signed, named as the root, with another key
    // The company's CNPJ under a name that would draw on a terminal and in rich text.
    Credential hostile;

    static const TestPki& shared();
};

// The access key of the sample documents.
inline constexpr char kSampleKey[] = "35260611222333000181550010000000011000000010";

// An NF-e (NFe/infNFe, namespace of the portal) issued at `dhEmi`; its infAdic is padded so that
// the document is about `size` bytes when given.
QByteArray sampleNfe(const QString& dhEmi = QStringLiteral("2026-06-15T10:00:00-03:00"),
                     int size = 0);
// An event (evento/infEvento with dhEvento) on the sample NF-e.
QByteArray sampleEvent();
// A summary (resNFe): never signed.
QByteArray sampleSummary();

struct SignOptions
{
    bool sha1 = false;            // SHA-1 and RSA-SHA1 instead of SHA-256 and RSA-SHA256
    QString uri;                  // the Reference's URI; "#" and the element's Id when empty
    bool exclusive = false;       // exclusive C14N for SignedInfo and the reference
    bool xsltTransform = false;   // an XSLT transform (identity) after the enveloped one
    bool retrievalMethod = false; // a RetrievalMethod in KeyInfo beside X509Data
    bool sign = true;             // false: the template only, digest and value left empty
    QString target;               // the Id of the element to sign; the first of its name when empty
    // The certificates written in X509Data; the signer's own when empty.
    QList<const Credential*> keyInfoCertificates;

    // Chained setters: SignOptions().withSha1().withUri(...)
    SignOptions& withTarget(const QString& id) { return target = id, *this; }
    SignOptions& withSha1() { return sha1 = true, *this; }
    SignOptions& withUri(const QString& value) { return uri = value, *this; }
    SignOptions& withExclusiveC14n() { return exclusive = true, *this; }
    SignOptions& withXslt() { return xsltTransform = true, *this; }
    SignOptions& withRetrievalMethod() { return retrievalMethod = true, *this; }
    SignOptions& templateOnly() { return sign = false, *this; }
    SignOptions& withCertificates(const QList<const Credential*>& certs)
    {
        return keyInfoCertificates = certs, *this;
    }
};

// Signs `xml`: a Signature after the first element with local name `element` (infNFe,
// infEvento...; the one with Id options.target when given), covering it, with `signer`'s key. Fails
// the current test (and gives an empty array) when xmlsec refuses.
QByteArray signDocument(const QByteArray& xml, const Credential& signer,
                        const SignOptions& options = {}, const char* element = "infNFe");

// `xml` (the sample NF-e when not given) signed as an issuer signs: by the company, with its
// certificate and the intermediate's in KeyInfo, so that the chain reaches the root.
QByteArray signedByCompany(const QByteArray& xml = sampleNfe(), const char* element = "infNFe");

// The text between <tag...> and </tag> replaced (the first occurrence), for the alterations.
QByteArray replaceFirst(QByteArray xml, const QByteArray& from, const QByteArray& to);
// The signature value with one bit of its bytes flipped.
QByteArray flipSignatureValue(const QByteArray& signedXml);
