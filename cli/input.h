#pragma once

// Reading verlaxo-decode's input: the Base64 text, as bytes.

#include "conversion/bytebuffer.h"

#include <QString>

// True when `name` stands for standard input: empty or "-".
bool isStandardInput(const QString& name);

// Reads the whole file `name` (standard input where isStandardInput) into `into`. When it cannot
// be opened or read, says "verlaxo-decode: cannot read '<name>': <reason>" (or "cannot read
// standard input: ...") on standard error and returns false. Raises EOutOfMemory when the input
// outgrows the memory available.
bool readInput(const QString& name, ByteBuffer& into);
