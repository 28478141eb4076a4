#pragma once

// How verlaxo-decode ends and what it says on the way: coreutils' exit statuses and one line per
// message on standard error.

#include "conversion/gzipinflate.h"

#include <QString>

constexpr int kExitSuccess = 0;
// Nothing could be read, decoded, written or saved; or the document was cut short.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// "verlaxo-decode: ", `text` and a line break on standard error, in UTF-8: the one way a message
// gets there. A control character in `text` (an escape sequence from a certificate's name, a
// line break from a document) is written as \uXXXX, as printable() writes it, so no message
// can draw on the terminal or forge a line; text already made printable passes unchanged.
void printError(const QString& text);

// A field of an output line of --verify and --extract: "-" when empty, else printable() (no
// tab, no line break, no control character, a byte that is no UTF-8 as \xHH).
QByteArray field(const QByteArray& bytes);
QByteArray field(const QString& text);

// A wrong command line: says what was wrong (`what`, such as "unknown option '--bogus'") and
// "Try 'verlaxo-decode --help' for more information." on standard error; gives kExitUsage.
int usageError(const QString& what);

// The system's text for `errnoValue` ("No such file or directory"), in the locale's language.
QString errnoText(int errnoValue);

// The exit status for a document that ended as `ending`: kExitSuccess when it is whole; else
// kExitFailure, after saying on standard error that the text was cut short.
int reportCutShort(Ending ending);
