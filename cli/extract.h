#pragma once

// verlaxo-decode --extract: every document of a distribution response, each to its own file.

#include <QString>

// Reads the response from the file `response` (standard input when empty or "-") and writes the
// document of each docZip, as its bytes, to `directory`/NSU-KIND.xml (the current folder when
// `directory` is empty) under the save rules. Prints one line per document written on standard
// output (NSU, schema, access key, size in bytes, file path, tab-separated) and, on standard
// error, the response's status and one line per document that failed or was cut short.
//
// Returns the exit code: 0 when every document came out whole and was written; 1 when any did
// not, when the response holds no docZip, is malformed XML or cannot be read.
int runExtract(const QString& response, const QString& directory);
