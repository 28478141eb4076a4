#pragma once

// The benchmark inputs, made the same way in every program of the suite.

#include <QByteArray>

// An XML document of `size` bytes, as web services send them: one line, or (with
// `lineBreaks`) one element per line. Mostly ASCII, with accented words as in real invoices.
QByteArray benchXml(qsizetype size, bool lineBreaks);
// An authorised NF-e (nfeProc) of `items` items on one line, as web services send it: each det
// with its product (code, EAN, description, NCM, CFOP, units, quantities, prices) and its taxes
// (ICMS00, IPI, PIS, COFINS); issuer, recipient, totals that add the items up, transport,
// instalments, payment, additional information and the authority's protocol.
QByteArray benchNfe(int items);
// `data` compressed as gzip at level 6, as `gzip -6` does.
QByteArray gzip6(const QByteArray& data);
