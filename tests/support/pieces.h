#pragma once

// A document handed to the result stream in pieces, as the inflater hands it over.

#include "conversion/codepage.h"
#include "conversion/gzipinflate.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Hands `bytes` to a ResultStream over `codePage` in pieces of `piece` bytes, each after what the
// one before left untaken, and gives the stream's text. `kept` turns false when a piece was not
// taken as InflateSink promises: the last one whole, any other all but three bytes at most.
QString textInPieces(const CodePage& codePage, const QByteArray& bytes, qsizetype piece,
                     bool& kept);

// Hands `bytes` to `sink` in pieces that end at `cuts` (ascending, inside the bytes) and at the
// end, each after what the one before left untaken; gives false when a piece was not taken as
// InflateSink promises.
bool handInPieces(InflateSink& sink, const QByteArray& bytes, const std::vector<qsizetype>& cuts);
