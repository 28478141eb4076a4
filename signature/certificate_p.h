#pragma once

// The certificate's description from OpenSSL's own object, for this folder's files.

#include "certificate.h"

#include <openssl/x509.h>

CertificateInfo describeCertificate(const X509* cert);
