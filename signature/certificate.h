#pragma once

// What a signer's X.509 certificate says of its holder, as a person reads it.

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

struct CertificateInfo
{
    QString subject; // the whole subject name, one line ("CN=EMPRESA LTDA:00000000000000, O=...")
    QString issuer;  // the issuer's whole name, the same way
    // The holder's name: the subject's commonName without the ":digits" that ICP-Brasil appends.
    QString name;
    // ICP-Brasil's subjectAltName otherName 2.16.76.1.3.3 (14 digits) or 2.16.76.1.3.1 (the 11
    // digits after the 8-digit birth date); empty when the certificate holds none of digits.
    QString cnpj;
    QString cpf;
    QDateTime notBefore; // UTC
    QDateTime notAfter;  // UTC

    bool isEmpty() const { return subject.isEmpty() && issuer.isEmpty(); }
};

// The certificate in DER form; an empty info when `der` is no certificate.
CertificateInfo describeCertificate(QByteArrayView der);
