/*
 * Turns an X.509 certificate into a CertificateInfo by way of OpenSSL. The overload that takes DER
 * parses the bytes and passes the object to the other one, which reads the names, the dates and
 * last the tax numbers in the subjectAltName extension. The helpers convert OpenSSL's types to
 * Qt's and return an empty value for what they cannot read, so one missing field does not stop the
 * rest.
 */
#include "certificate.h"
#include "certificate_p.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;

QString nameLine(const X509_NAME* name)
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !name)
        return {};
    // RFC 2253 order reversed to the way people write it, UTF-8, ", " between parts.
    X509_NAME_print_ex(bio.get(), name, 0,
                       (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SPC_EQ) |
                           ASN1_STRFLGS_UTF8_CONVERT);
    // BIO_get_mem_data points into the BIO's own buffer, which has no terminating zero: the size
    // must be passed on, and the text copied before `bio` goes.
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, size);
}

QString stringText(const ASN1_STRING* text)
{
    // OpenSSL allocates this buffer on success and the caller frees it; a negative size means
    // nothing was allocated.
    unsigned char* utf8 = nullptr;
    const int size = ASN1_STRING_to_UTF8(&utf8, text);
    if (size < 0)
        return {};
    QString result = QString::fromUtf8(reinterpret_cast<const char*>(utf8), size);
    OPENSSL_free(utf8);
    return result;
}

QString commonName(const X509_NAME* name)
{
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at < 0)
        return {};
    return stringText(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
}

bool allDigits(const QString& text)
{
    // Without this check an empty text would pass, and a name that merely ends in ":" would lose
    // it.
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The text of an otherName value: ICP-Brasil uses OCTET STRING, some issuers a string type.
QString otherNameText(const ASN1_TYPE* value)
{
    if (!value)
        return {};
    switch (value->type) {
    case V_ASN1_OCTET_STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_T61STRING:
        return QString::fromLatin1(reinterpret_cast<const char*>(value->value.asn1_string->data),
                                   value->value.asn1_string->length);
    default:
        return {};
    }
}

QDateTime asnTime(const ASN1_TIME* time)
{
    // A null time must be caught first, since ASN1_TIME_to_tm reads null as the current time. tm
    // counts years from 1900 and months from 0: 124 and 2 are March 2024.
    struct tm parts = {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

} // namespace

CertificateInfo describeCertificate(const X509* cert)
{
    CertificateInfo info;
    if (!cert)
        return info;
    info.subject = nameLine(X509_get_subject_name(cert));
    info.issuer = nameLine(X509_get_issuer_name(cert));
    info.name = commonName(X509_get_subject_name(cert));
    // ICP-Brasil appends ":" and the CNPJ or CPF to the holder's name.
    const qsizetype colon = info.name.lastIndexOf(QLatin1Char(':'));
    // "EMPRESA LTDA:00000000000000" has its last colon at 12 and is cut to 12 characters. A colon
    // at 0 stays, or the name would become empty.
    if (colon > 0 && allDigits(info.name.mid(colon + 1)))
        info.name.truncate(colon);
    if (info.name.isEmpty())
        info.name = info.subject;
    info.notBefore = asnTime(X509_get0_notBefore(cert));
    info.notAfter = asnTime(X509_get0_notAfter(cert));

    const NamesPtr names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    if (!names)
        return info;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_OTHERNAME)
            continue;
        char oid[64];
        // The last argument asks for the dotted number even where OpenSSL knows a name for the
        // identifier, as the comparisons below need.
        if (OBJ_obj2txt(oid, sizeof oid, name->d.otherName->type_id, 1) <= 0)
            continue;
        const QString text = otherNameText(name->d.otherName->value).trimmed();
        const QLatin1StringView id(oid);
        if (id == QLatin1StringView("2.16.76.1.3.3") && text.size() == 14 && allDigits(text))
            info.cnpj = text;
        else if (id == QLatin1StringView("2.16.76.1.3.1") && text.size() >= 19 &&
                 allDigits(text.mid(8, 11)) && text.mid(8, 11) != QStringLiteral("00000000000"))
            info.cpf = text.mid(8, 11);
    }
    return info;
}

CertificateInfo describeCertificate(QByteArrayView der)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    const X509Ptr cert(d2i_X509(nullptr, &p, der.size()));
    return describeCertificate(cert.get());
}
