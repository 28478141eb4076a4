#pragma once

// The decoding road: a Base64 text of a gzip stream in, the document's bytes out.

#include "base64.h"
#include "gzipinflate.h"

#include "base/bytebuffer.h"

#include <QString>
#include <QStringView>

// The bytes of the Base64 symbols in `pasted`, every other character skipped. Raises
// EOutOfMemory when they cannot be held.
ByteBuffer decodeBase64(QStringView pasted);

// The document in `pasted`: its Base64 symbols decoded leniently (every other character
// skipped), then the first gzip member inflated, with how the member ended (a text cut short
// gives what it holds and Ending::CutShort; so does a text without one Base64 symbol). Raises
// what inflateFirstMember raises; nothing of the output is handed back when it does.
Inflated decodeBase64Gzip(QStringView pasted);

// The same, with the output handed to `sink` as it comes (see inflateFirstMember): after a
// failure, what the sink took is not the document.
[[nodiscard]] Ending decodeBase64Gzip(QStringView pasted, InflateSink& sink);

// The compressed bytes of a Base64 text that arrives in pieces (read from a file or a pipe):
// each piece is decoded as it comes, with the symbols of all pieces as one sequence, so the text
// is never held whole, only the bytes it decodes to. The bytes are those that decodeBase64Gzip
// would inflate for the whole text.
class CompressedInput
{
public:
    // Makes room for what about `textBytes` more of the text decode to (a file's size), so that
    // the bytes need not move on the way. Raises EOutOfMemory when the room cannot be had.
    void expect(size_t textBytes);
    // Decodes the next piece of the text. Raises EOutOfMemory when its bytes cannot be held.
    void append(const char* text, size_t size);
    // Whether the text so far is blank (isBlank of its bytes).
    bool isBlank() const noexcept { return blank_; }
    // Whether the bytes so far already differ from a gzip header's first three (1f 8b 08): no
    // more of the text can make it a document, and inflating fails as it would for all of it.
    bool isNoGzip() const noexcept { return noGzip_; }
    // The bytes decoded so far (a last one or two may still wait for the text's end).
    size_t size() const noexcept { return bytes_.size(); }
    // Ends the text and hands over its bytes; the input is empty afterwards.
    ByteBuffer finish();

private:
    Base64Decoder decoder_;
    ByteBuffer bytes_;
    bool blank_ = true;
    bool noGzip_ = false;
};

// What the user is told when the text ends before the document does.
QString cutShortMessage();

// Fewer compressed bytes than this are no document at all rather than one cut short: a gzip
// member's first two bytes are its signature.
inline constexpr size_t kLeastCompressedDocument = 2;
// What the user is told then.
QString noDocumentMessage();
