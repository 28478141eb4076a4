#pragma once

// Responses of the fiscal document distribution services and the documents they carry, made in
// the test in the shape the services give them.

#include <QByteArray>

// The Base64 text of a gzip member of `document`, on one line as the services write it.
QByteArray packed(const QByteArray& document);

// One docZip element with `text` as its content. A null `nsu` or `schema` leaves that attribute
// out; `prefix` ("ns2:") is put before the element's name.
QByteArray docZip(const QByteArray& nsu, const QByteArray& schema, const QByteArray& text,
                  const QByteArray& prefix = {});

enum class Service { NFe, CTe, MDFe };

// A retDistDFeInt response of `service` holding `docZips` (elements, one after the other) in its
// loteDistDFeInt, or no loteDistDFeInt at all when `docZips` is empty.
QByteArray retDistDFeInt(Service service, const QByteArray& docZips,
                         const QByteArray& cStat = "138",
                         const QByteArray& xMotivo = "Documento(s) localizado(s)",
                         const QByteArray& ultNSU = "000000000016235",
                         const QByteArray& maxNSU = "000000000016240");

// `response` as the body of the web service's answer in a SOAP 1.2 envelope, with a prefix on
// every element; `escape` stores it as escaped text in the result element, as some programs do.
QByteArray soapEnvelope(Service service, const QByteArray& response, bool escape = false);

// `xml` as the text of an element: "&", "<", ">" and '"' written as references.
QByteArray escapedText(const QByteArray& xml);

// Documents of each kind with the access key `key` where the services put it; `size` makes the
// authorised documents about that long (items with accented product names).
QByteArray resNFe(const QByteArray& key);
QByteArray procNFe(const QByteArray& key, int size = 3000);
// A cancellation; with the authority's registration (retEvento) when `cStat` is given.
QByteArray procEventoNFe(const QByteArray& key, const QByteArray& cStat = {});
QByteArray procCTe(const QByteArray& key, int size = 3000);
QByteArray procMDFe(const QByteArray& key, int size = 3000);

// A 44-digit access key of document model `model` (55 NF-e, 57 CT-e, 58 MDF-e), different for
// each `n`.
QByteArray accessKeyFor(int n, const QByteArray& model = "55");

// A response that declares, in a DTD, an entity of `length` characters and uses it `uses` times
// in its xMotivo: a few hundred kilobytes that would expand to length * uses characters.
QByteArray entityBomb(int length, int uses);
