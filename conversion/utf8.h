#pragma once

// UTF-8, the character set of most locales, read and written by the code page without iconv and
// without loss: each byte of a broken sequence reads as its stand-in character
// (CodePage::standIn), and a stand-in writes back as its byte. Runs of ASCII, the bulk of any XML
// document, go sixteen at a time where the processor has SSE2.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>

// How many of the `n` bytes at `p` a piece may end after: all of them, less a last sequence that
// is well begun but not complete (three bytes at most), which is left for the next piece.
size_t completeUtf8Length(const uint8_t* p, size_t n);

// Decodes the `n` bytes at `p` into `out`, which has room for `n` code units (no byte gives more
// than one); returns the code units written. Only well-formed sequences count (no overlong forms,
// no surrogates, nothing above U+10FFFF).
size_t decodeUtf8Into(const uint8_t* p, size_t n, char16_t* out);

// The UTF-8 bytes of `text`: a stand-in gives back its byte, any other lone surrogate "?".
// Raises EOutOfMemory when they cannot be held.
QByteArray encodeUtf8(QStringView text);

// The length of the well-formed UTF-8 sequence at `p` (at most `n` bytes, at least one), or 0
// when it begins with a byte that starts none.
int utf8SequenceLength(const unsigned char* p, qsizetype n);

// `bytes` as a line of a terminal or a log may show them: the well-formed UTF-8 characters as
// they are, except a byte that is no UTF-8 written "\xHH", a C0 or C1 control (DEL included) and
// U+2028 and U+2029 written "\uXXXX", and a backslash "\\". The one rendering of text from a
// response or of a path in what the command line prints.
QString printable(QByteArrayView bytes);
