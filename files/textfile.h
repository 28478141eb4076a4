#pragma once

// Reading a text file as the window takes it: a file dropped on the upper box or named on the
// command line comes in as a paste would.

#include "conversion/codepage.h"

#include <QString>

// The text of the file `path`, its bytes read in `codePage` (the system's by default) as the
// clipboard's text is: bytes the code page does not define become stand-in characters, so
// nothing is lost. Raises EInOutError with the code of inOutErrorForErrno when the file cannot
// be opened or read, its message naming the file by its last part: "nota.b64: File not found"
// (a directory gives 5, "tmp: Is a directory"; a named pipe, a device or a socket 5, "fila: Not
// a regular file", found without waiting for a writer; an empty path is named by nothing). Raises
// EOutOfMemory when the file and its text would not fit in the memory available.
QString readTextFile(const QString& path);
QString readTextFile(const QString& path, const CodePage& codePage);
