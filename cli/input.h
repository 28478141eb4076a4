#pragma once

// Reading verlaxo-decode's input: the Base64 text, decoded as it is read.

#include "conversion/decoding.h"

#include <QByteArray>
#include <QString>

// True when `name` stands for standard input: empty or "-".
bool isStandardInput(const QByteArray& name);

// How an input is named in messages: "standard input", or "'NAME'" with NAME printable.
QString inputName(const QByteArray& name);

// Reads the file `name` (its bytes as given; standard input where isStandardInput) to its end
// into `into`, a piece at a time, so that the text is never held whole. Reading stops as soon as
// the bytes decoded cannot begin a gzip stream (CompressedInput::isNoGzip): a text that is no
// document costs a few kilobytes, not its size. When it cannot be opened or read, says
// "verlaxo-decode: cannot read <inputName>: <reason>" on standard error and returns false.
// Raises EOutOfMemory when the decoded bytes outgrow the memory available.
bool readInput(const QByteArray& name, CompressedInput& into);
