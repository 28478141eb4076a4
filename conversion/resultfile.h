#pragma once

// Writing a result text to its .xml file.

#include "codepage.h"

#include <QString>

// Stores `text` in the file `fileName`, written in `codePage` (the system's by default):
// - the directory part (up to the last "/") must exist or is created, outermost first; a name
//   without one raises EInOutError 3 "Unable to create directory", as does a relative name whose
//   first missing directory has three or more characters; a directory that cannot be created
//   raises Exception "Erro na criação do diretório." (those created before stay);
// - ".xml" is appended unless the extension already lower-cases to ".xml";
// - a final name longer than 259 UTF-16 code units raises EInOutError 3 "Invalid filename";
// - the file is written with no byte-order mark and nothing added, whole or not at all
//   (replaceFile in documentfile.h): an existing file is replaced by another with its
//   permissions, and keeps its old content after any failure; a symbolic link stays and the
//   file it leads to is replaced; a FIFO, a device or a folder at the name raises
//   ENotRegularFile; a refusal of the system raises EInOutError with the code of
//   inOutErrorForErrno (posixio.h).
void SalvarArquivo(const QString& fileName, const QString& text);
void SalvarArquivo(const QString& fileName, const QString& text, const CodePage& codePage);
