#pragma once

// How verlaxo-decode ends and what it says on the way: coreutils' exit statuses and one line per
// message on standard error.

#include "conversion/gzipinflate.h"

#include <QString>

constexpr int kExitSuccess = 0;
// Nothing could be read, decoded, written or saved; or the document was cut short.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// `text` and a line break on standard error, in UTF-8.
void printError(const QString& text);

// The system's text for `errnoValue` ("No such file or directory"), in the locale's language.
QString errnoText(int errnoValue);

// The exit status for a document that ended as `ending`: kExitSuccess when it is whole; else
// kExitFailure, after saying on standard error that the text was cut short.
int reportCutShort(Ending ending);
