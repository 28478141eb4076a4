#pragma once

// The character set that a document says it is in, so that the window shows the characters that
// its author wrote. Only the showing depends on it: the document's bytes are kept and saved as
// they came.

#include "codepage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>

// What the first bytes of a document say about its character set.
struct DocumentEncoding
{
    // The name for CodePage; empty when the document says nothing that can be used (then the
    // caller's fallback, the locale's code page, reads it).
    QByteArray name;
    // The byte-order mark's length at the start (0, 2 or 3): not part of the text.
    size_t byteOrderMark = 0;
};

// Reads, in this order: a byte-order mark (UTF-8, UTF-16 in either order); the pattern of "<?"
// in UTF-16 without a mark; the `encoding` of an XML declaration within the first KB. A declared
// name is taken only when it has the form of an encoding name (letters, digits, ".", "_", "-";
// at most 40), iconv knows it, and it reads the declaration's own "<?xml" as such (so a name of
// a 16-bit or EBCDIC set declared in 8-bit bytes is not believed). Never fails.
DocumentEncoding documentEncoding(QByteArrayView document);

// The text of `document` in its own character set (the mark left out), or in `fallback` where it
// says none. Undefined bytes become CodePage's stand-ins, so nothing is lost. Raises
// EOutOfMemory when the text cannot be held, nothing else.
QString documentText(QByteArrayView document, const CodePage& fallback = CodePage::system());
