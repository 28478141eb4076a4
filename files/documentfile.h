#pragma once

// Saving a document as it is inflated (SalvarArquivo, the window's Salvar and verlaxo-decode's
// -o): the rules for the name, the folders and the failures, with the document's bytes written as
// they are, and a file replaced or created only by a document that came out whole.

#include "filereplacement.h"

#include "conversion/gzipinflate.h"

#include <QByteArray>
#include <QString>

#include <functional>

// What became of a document meant for a file.
enum class DocumentSaved {
    Saved,    // whole, and in the file
    CutShort, // the input ended before the document did; nothing was written
    Blank,    // whole, but blank in the window's sense (isBlank); nothing was written
};

// Hands the document to `sink` from its first byte and says how it ended (inflateFirstMember's
// sink form over held bytes).
using InflateDocument = std::function<Ending(InflateSink&)>;

// Raises as refuseUnlessRegular (ENotRegularFile; EInOutError 5 for a folder), before anything is
// read or written, when the file that `fileName` would be saved as (".xml" appended as the save
// rules do, symbolic links followed) exists as anything but a regular file: a FIFO, a device or a
// folder is never opened for writing.
void requireRegularTarget(const QByteArray& fileName);

// Writes a file whole or not at all under SalvarArquivo's rules, by FileReplacement: `write`
// puts the content into the scratch file and returns true, or false to give it up (nothing is
// then created, replaced or written). The folders of the name are created once `write` returned
// true (savepath.h: a name without a folder raises EInOutError 3 "Unable to create directory", as
// does a relative name whose first missing folder has three or more characters; a folder that
// cannot be made raises Exception "Erro na criação do diretório.", those made before it stay);
// `extension` is appended unless the name's own lower-cases to it; a final name over 259 units
// raises EInOutError 3 "Invalid filename"; a symbolic link named by `fileName` stays and the file
// it leads to is replaced; a name that holds anything but a regular file raises ENotRegularFile (a
// folder EInOutError 5 "File access denied"); a refusal of the system raises EInOutError with the
// code of inOutErrorForErrno. The file's content is durable (fdatasync, then the folder's fsync)
// before this returns true. What `write` raises leaves at once, every file and folder as it was.
bool replaceFile(const QByteArray& fileName, const std::function<bool(FileReplacement&)>& write,
                 QByteArrayView extension = ".xml");

// What becomes of a document that `inflate` says was cut short.
enum class CutShortDocument {
    Refused, // nothing is written: a batch keeps only whole documents
    Saved,   // written as far as it went, as the window shows it
};

// Stores the document that `inflate` gives in the file `fileName` (bytes, as the file system
// takes them), byte for byte, by replaceFile. A document cut short (where refused) or blank
// gives CutShort or Blank and writes nothing; a failure of `inflate` (raised as it raises it)
// leaves every file and folder as it was.
//
// A replaced file is another file under the old name: it keeps the old one's permissions (and
// owner, where the system allows), but not its inode, so other hard links to the old file keep
// the old content.
DocumentSaved SalvarArquivo(const QByteArray& fileName, const InflateDocument& inflate,
                            CutShortDocument cutShort = CutShortDocument::Refused);
