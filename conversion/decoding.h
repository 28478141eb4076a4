#pragma once

// The decoding road: a Base64 text of a gzip stream in, the document's bytes out.

#include "bytebuffer.h"
#include "gzipinflate.h"

#include <QString>
#include <QStringView>

// The document in `pasted`: its Base64 symbols decoded leniently (every other character
// skipped), then the first gzip member inflated, with how the member ended (a text cut short
// gives what it holds and Ending::CutShort; so does a text without one Base64 symbol). Raises
// what inflateFirstMember raises; nothing of the output is handed back when it does.
Inflated decodeBase64Gzip(QStringView pasted);

// The same for a Base64 text held as bytes: decoded in place, so that no second copy of the
// input is made; the buffer is consumed.
Inflated decodeBase64Gzip(ByteBuffer&& base64Text);

// The same, with the output handed to `sink` as it comes (see inflateFirstMember): after a
// failure, what the sink took is not the document.
[[nodiscard]] Ending decodeBase64Gzip(QStringView pasted, InflateSink& sink);
[[nodiscard]] Ending decodeBase64Gzip(ByteBuffer&& base64Text, InflateSink& sink);

// What the user is told when the text ends before the document does.
QString cutShortMessage();
