#pragma once

// The benchmark inputs, made the same way in every program of the suite.

#include <QByteArray>

// An XML document of `size` bytes, as web services send them: one line, or (with
// `lineBreaks`) one element per line. Mostly ASCII, with accented words as in real invoices.
QByteArray benchXml(qsizetype size, bool lineBreaks);
// `data` compressed as gzip at level 6, as `gzip -6` does.
QByteArray gzip6(const QByteArray& data);
