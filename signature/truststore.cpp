/*
 * Loads a folder of trusted certificates into an OpenSSL store and verifies signers' chains
 * against it. fromFolder raises an error for the folder itself but only notes a file it passes
 * over, then adds each certificate found to the store. verify parses the signer and the
 * intermediates, lets OpenSSL build and check the chain as at a given time, and turns the outcome
 * into a ChainCheck. The intermediates only help to build the chain; trust comes from the store
 * alone. OpenSSL's error queue belongs to the thread, so it is cleared after failures that are
 * expected.
 */
#include "truststore.h"
#include "certificate_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <cstring>

namespace {

using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

// Frees the certificates along with the stack, so a certificate pushed onto it must belong to it.
// It also gives Deleter the one-argument function it needs.
void freeCertStack(STACK_OF(X509) * certs)
{
    sk_X509_pop_free(certs, X509_free);
}
using CertStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertStack>>;

// A certificate file of a trust folder is small; a bigger one is no certificate list we want.
constexpr qint64 kMaxCertificateFile = 4 * 1024 * 1024;

X509Ptr fromDer(const QByteArray& der)
{
    // d2i_X509 moves `p` past what it parsed, so `p` must end up at the end of the bytes. A
    // 1200-byte certificate in a 1210-byte array leaves it 10 short, and the result is dropped.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509Ptr cert(d2i_X509(nullptr, &p, der.size()));
    // Bytes after the certificate mean it was something else.
    if (cert && p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size())
        cert.reset();
    return cert;
}

std::vector<X509Ptr> certificatesIn(const QByteArray& bytes)
{
    std::vector<X509Ptr> certs;
    // The marker may stand anywhere, so a PEM file with notes above its first block is still read
    // as PEM. Without it the bytes must be exactly one DER certificate.
    if (bytes.contains("-----BEGIN")) {
        // The BIO reads `bytes` in place without copying, so they must outlive it.
        const BioPtr bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
        while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
            certs.emplace_back(cert);
        ERR_clear_error(); // the end of the list reads as an error
    } else if (X509Ptr cert = fromDer(bytes)) {
        certs.push_back(std::move(cert));
    }
    return certs;
}

// A name as a person reads it: its commonName, else the whole name on one line.
QString nameOf(const X509_NAME* name)
{
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    unsigned char* utf8 = nullptr;
    if (at >= 0) {
        const int size =
            ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
        if (size >= 0) {
            QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), size);
            OPENSSL_free(utf8);
            return text;
        }
    }
    // Reached when there is no commonName or it cannot be converted; a name longer than the buffer
    // is cut to fit.
    char line[512];
    X509_NAME_oneline(name, line, sizeof line);
    return QString::fromUtf8(line);
}

QString rootName(const X509* cert)
{
    return nameOf(X509_get_subject_name(cert));
}

// OpenSSL's reasons as a user meets them, in the window's language.
QString chainProblem(int error, const QString& missingIssuer)
{
    // Related codes share one sentence. `missingIssuer` is used only by the first two, and a code
    // not listed is shown by its number so that it can still be looked up.
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        return QStringLiteral("falta a AC \"%1\" na pasta de certificados").arg(missingIssuer);
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("um certificado da cadeia estava vencido na data do documento");
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("um certificado da cadeia ainda não valia na data do documento");
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        return QStringLiteral("um certificado da cadeia não é de autoridade certificadora");
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return QStringLiteral("certificado autoassinado, que a pasta de certificados não traz");
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return QStringLiteral("a cadeia chega a uma raiz que a pasta de certificados não traz");
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        return QStringLiteral("a assinatura de um certificado da cadeia não confere com a AC "
                              "que o teria emitido");
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        return QStringLiteral("a cadeia é mais longa do que uma AC dela permite");
    case X509_V_ERR_INVALID_PURPOSE:
        return QStringLiteral("um certificado da cadeia não serve para esse uso");
    case X509_V_ERR_OUT_OF_MEM:
        return QStringLiteral("sem memória para verificar a cadeia");
    default:
        return QStringLiteral("cadeia recusada (erro %1 do OpenSSL)").arg(error);
    }
}

} // namespace

struct TrustStore::Store
{
    Store()
        : store(X509_STORE_new())
    {
    }
    ~Store() { X509_STORE_free(store); }
    X509_STORE* store;
    // Successful additions, not distinct certificates: one found in two files counts twice.
    int count = 0;
};

TrustStore::TrustStore()
    : store_(std::make_unique<Store>())
{
}
// This and the moves are defined here because unique_ptr needs the complete Store to destroy it. A
// moved-from TrustStore holds no Store, so size() and verify() must not be called on it.
TrustStore::~TrustStore() = default;
TrustStore::TrustStore(TrustStore&&) noexcept = default;
TrustStore& TrustStore::operator=(TrustStore&&) noexcept = default;

int TrustStore::size() const
{
    return store_->count;
}

TrustStore TrustStore::fromFolder(const QString& folder)
{
    const QFileInfo info(folder);
    // The three tests go from the most basic cause to the least, so that the message names the
    // right one. The system's texts come from fixed error codes, since Qt's queries do not report
    // one.
    if (!info.exists())
        throw ETrustStoreError(QStringLiteral("cannot read folder '%1': %2")
                                   .arg(folder, QString::fromLocal8Bit(std::strerror(ENOENT))));
    if (!info.isDir())
        throw ETrustStoreError(QStringLiteral("cannot read folder '%1': %2")
                                   .arg(folder, QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    const QDir dir(folder);
    if (!dir.isReadable())
        throw ETrustStoreError(QStringLiteral("cannot read folder '%1': %2")
                                   .arg(folder, QString::fromLocal8Bit(std::strerror(EACCES))));

    TrustStore trust;
    // Files only: a FIFO or a device is never opened (QDir lists them as system entries).
    const QFileInfoList files = dir.entryInfoList(
        {QStringLiteral("*.crt"), QStringLiteral("*.cer"), QStringLiteral("*.pem")},
        QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files) {
        QFile input(file.filePath());
        if (file.size() > kMaxCertificateFile) {
            trust.skipped_
                << QStringLiteral("%1: too large for a certificate").arg(file.fileName());
            continue;
        }
        if (!input.open(QIODevice::ReadOnly)) {
            trust.skipped_ << QStringLiteral("%1: %2").arg(file.fileName(), input.errorString());
            continue;
        }
        // The read is bounded as well as the listed size, so a file that grew in between cannot
        // fill the memory.
        const QByteArray bytes = input.read(kMaxCertificateFile + 1);
        const std::vector<X509Ptr> certs = certificatesIn(bytes);
        if (certs.empty()) {
            trust.skipped_ << QStringLiteral("%1: no certificate in it").arg(file.fileName());
            continue;
        }
        for (const X509Ptr& cert : certs) {
            // X509_STORE_add_cert takes its own reference; a duplicate is no failure.
            if (X509_STORE_add_cert(trust.store_->store, cert.get()) == 1)
                ++trust.store_->count;
        }
        ERR_clear_error();
    }
    return trust;
}

// Failures are not raised but returned: `verified` stays false and `problem` says why, also when
// the signer cannot be parsed or the context cannot be set up.
ChainCheck TrustStore::verify(const QByteArray& signer, const QList<QByteArray>& intermediates,
                              const QDateTime& when) const
{
    ChainCheck check;
    const X509Ptr leaf = fromDer(signer);
    if (!leaf) {
        check.problem = QStringLiteral("certificado ilegível");
        return check;
    }
    const CertStackPtr untrusted(sk_X509_new_null());
    for (const QByteArray& der : intermediates) {
        X509Ptr cert = fromDer(der);
        // Ownership passes to the stack only once the push has worked; after a failed push `cert`
        // still frees it. An intermediate that cannot be parsed is skipped, and if the chain
        // needed it the verification reports that.
        if (cert && sk_X509_push(untrusted.get(), cert.get()) > 0)
            cert.release();
    }
    // Declared after `leaf` and `untrusted` so that it is destroyed before them: the context
    // borrows both and the store.
    const StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store_->store, leaf.get(), untrusted.get()) != 1) {
        ERR_clear_error();
        check.problem = QStringLiteral("sem memória para verificar a cadeia");
        return check;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // set_time also turns on X509_V_FLAG_USE_CHECK_TIME: the chain as it stood that day.
    X509_VERIFY_PARAM_set_time(
        param, (when.isValid() ? when : QDateTime::currentDateTimeUtc()).toSecsSinceEpoch());
    // Only 1 means verified; 0 and negative values both go to the error branch.
    const int verified = X509_verify_cert(ctx.get());
    if (verified == 1) {
        check.verified = true;
        // The chain is borrowed from the context and runs from the signer at 0 to the root, so
        // with three certificates the root is at 2.
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
        if (chain && sk_X509_num(chain) > 0)
            check.root = rootName(sk_X509_value(chain, sk_X509_num(chain) - 1));
    } else {
        const int error = X509_STORE_CTX_get_error(ctx.get());
        if (error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
            error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT) {
            check.incomplete = true;
            // The certificate at which the search stopped. The name wanted is that of its issuer:
            // if the signer's own issuer is absent, this is the signer's certificate. It must be
            // read before chainProblem puts it into the sentence.
            const X509* last = X509_STORE_CTX_get_current_cert(ctx.get());
            check.missingIssuer = last ? nameOf(X509_get_issuer_name(last)) : QString();
        }
        check.problem = chainProblem(error, check.missingIssuer);
    }
    ERR_clear_error();
    return check;
}
