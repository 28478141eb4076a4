#pragma once

// The certificates a user trusts, read from a folder, and the chain of a signer's certificate
// checked against them.

#include "base/exceptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The folder cannot be listed; the message says which and why ("cannot read folder 'x': No such
// file or directory").
class ETrustStoreError : public Exception
{
public:
    using Exception::Exception;
};

// What the chain of trust came to.
struct ChainCheck
{
    bool verified = false; // reached a certificate of the folder, every link valid at the date
    // Not verified because the issuer of some certificate of the chain is not in the folder (nor
    // in the document): the chain stops short of a root, nothing in it is known to be wrong.
    bool incomplete = false;
    QString missingIssuer; // that issuer's name (its commonName, else the whole name)
    QString root;          // when verified: the trusted root's name
    // When not verified: why, in Portuguese ("um certificado da cadeia estava vencido na data
    // do documento").
    QString problem;
};

class TrustStore
{
public:
    TrustStore();
    ~TrustStore();
    TrustStore(TrustStore&&) noexcept;
    TrustStore& operator=(TrustStore&&) noexcept;

    // Every .crt, .cer and .pem file directly in `folder` (any letter case), each PEM (one or
    // more certificates) or DER; no hashed names needed. A file that holds no certificate, or
    // cannot be read, is named in skipped() and costs only itself. Raises ETrustStoreError when
    // the folder itself cannot be listed.
    static TrustStore fromFolder(const QString& folder);

    int size() const;
    // "name: why" for each file that was passed over.
    const QStringList& skipped() const { return skipped_; }

    // Verifies the chain of `signer` (DER) up to one of the trusted certificates, as at `when`
    // (now when invalid), with `intermediates` (DER, untrusted) to help build it. No revocation
    // check: nothing is fetched.
    ChainCheck verify(const QByteArray& signer, const QList<QByteArray>& intermediates,
                      const QDateTime& when) const;

private:
    struct Store;
    std::unique_ptr<Store> store_;
    QStringList skipped_;
};
