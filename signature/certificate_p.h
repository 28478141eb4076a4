#pragma once

// The certificate's description from OpenSSL's own object, for this folder's files.

#include "certificate.h"

#include <openssl/x509.h>

#include <memory>

// Owns a library object and frees it with the library's own function.
template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

CertificateInfo describeCertificate(const X509* cert);
