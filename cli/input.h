#pragma once

// Reading verlaxo-decode's input: the Base64 text, decoded as it is read.

#include "conversion/decoding.h"

#include <QString>

// True when `name` stands for standard input: empty or "-".
bool isStandardInput(const QString& name);

// Reads the file `name` (standard input where isStandardInput) to its end into `into`, a piece
// at a time, so that the text is never held whole. When it cannot be opened or read, says
// "verlaxo-decode: cannot read '<name>': <reason>" (or "cannot read standard input: ...") on
// standard error and returns false. Raises EOutOfMemory when the decoded bytes outgrow the memory
// available.
bool readInput(const QString& name, CompressedInput& into);
