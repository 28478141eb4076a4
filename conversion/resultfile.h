#pragma once

// Writing a result text to its .xml file.

#include "codepage.h"
#include "posixio.h"

#include <QString>

// Stores `text` in the file `fileName`, written in `codePage` (the system's by default):
// - the directory part (up to the last "/") must exist or is created, outermost first; a name
//   without one raises EInOutError 3 "Unable to create directory", as does a relative name whose
//   first missing directory has three or more characters; a directory that cannot be created
//   raises Exception "Erro na criação do diretório." (those created before stay);
// - ".xml" is appended unless the extension already lower-cases to ".xml";
// - a final name longer than 259 UTF-16 code units raises EInOutError 3 "Invalid filename";
// - the file is created or cut to zero length, written with no byte-order mark and nothing
//   added, and closed; a refusal of the system raises EInOutError with the code of
//   inOutErrorForErrno (posixio.h). A file cut or partly written stays as it is after a failure.
void SalvarArquivo(const QString& fileName, const QString& text);
void SalvarArquivo(const QString& fileName, const QString& text, const CodePage& codePage);

// SalvarArquivo's steps before the file is opened: the missing directories created, ".xml"
// forced, the name limit checked; gives the final name. Raises as SalvarArquivo does.
QString prepareResultFile(const QString& fileName);
// SalvarArquivo's opening of `finalName`: created for writing or cut to zero length. A refusal
// raises inOutErrorForErrno's EInOutError.
FileDescriptor openResultFile(const QString& finalName);
// SalvarArquivo's closing after the writes, `writeError` being 0 or the errno of a refused write:
// a refused close raises its EInOutError, which replaces the write's, else the write's is raised.
void closeResultFile(FileDescriptor& file, int writeError);
