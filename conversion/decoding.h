#pragma once

// The decoding road: a Base64 text of a gzip stream in, the document's bytes out.

#include "bytebuffer.h"
#include "gzipinflate.h"

#include <QStringView>

// The bytes of the document in `pasted`: its Base64 symbols decoded leniently (every other
// character skipped), then the first gzip member inflated. Raises what inflateFirstMember
// raises; nothing of the output is handed back when it does.
ByteBuffer decodeBase64Gzip(QStringView pasted);

// The same for a Base64 text held as bytes: decoded in place, so that no second copy of the
// input is made; the buffer is consumed.
ByteBuffer decodeBase64Gzip(ByteBuffer&& base64Text);

// The same, with the output handed to `sink` as it comes (see inflateFirstMember): after a
// failure, what the sink took is not the document.
void decodeBase64Gzip(QStringView pasted, InflateSink& sink);
void decodeBase64Gzip(ByteBuffer&& base64Text, InflateSink& sink);
