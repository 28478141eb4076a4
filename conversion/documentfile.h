#pragma once

// Saving a document as it is inflated: SalvarArquivo's rules for the name, the folders and the
// failures, with the document's bytes written as they are, and a file replaced or created only
// by a document that came out whole.

#include "gzipinflate.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

// What became of a document meant for a file.
enum class DocumentSaved {
    Saved,    // whole, and in the file
    CutShort, // the input ended before the document did; nothing was written
    Blank,    // whole, but blank in the window's sense (isBlank); nothing was written
};

// Hands the document to `sink` from its first byte and says how it ended (inflateFirstMember's
// sink form over held bytes). It may be called twice and must give the same bytes each time.
using InflateDocument = std::function<Ending(InflateSink&)>;

// Stores the document that `inflate` gives in the file `fileName`, byte for byte, with
// SalvarArquivo's rules: the missing folders of the name are created, ".xml" is appended unless
// the extension lower-cases to it, a final name over 259 units raises EInOutError 3, and a
// refusal of the system raises EInOutError with the code of inOutErrorForErrno.
//
// Nothing is created, replaced or written unless the document came out whole and not blank:
// a document cut short or blank gives CutShort or Blank, and a failure of `inflate` (raised as it
// raises it) leaves every file and folder as it was. Then the file is created, or an existing one
// is cut to zero length and written (not replaced by another file: it keeps its inode, its
// permissions, its owner and its other links, and a symbolic link is written through).
//
// So that the document is inflated once, it is first written to an unnamed scratch file on the
// file system of the result (in the nearest existing folder of the name), which then becomes the
// new file or is copied into the existing one. Where no such file can be made or written (no
// room, no right to create files in the folder), `inflate` runs twice: once to prove the document
// whole, once into the file.
DocumentSaved saveInflatedDocument(const QString& fileName, const InflateDocument& inflate);

// The same for a whole document held as its bytes: Saved, or Blank and nothing written.
DocumentSaved saveDocument(const QString& fileName, QByteArrayView document);
