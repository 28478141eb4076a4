#pragma once

// verlaxo-decode --extract: every document of a distribution response, each to its own file.

#include "response/extraction.h"

#include <QByteArray>

class TrustStore;

// Reads the response from the file `response` (standard input when empty or "-") and writes the
// document of each docZip, as its bytes, to `directory`/NSU-KIND.xml, or to the name by its
// access key with DocumentNames::Key (documentFileName; the current folder when
// `directory` is empty; names are bytes, as the file system takes them), each whole or not at
// all. The folder is opened once and every file is made inside it: a name there that holds a
// symbolic link or anything but a regular file is not written. Documents are committed in
// batches (their scratch files flushed together, renamed, the folder flushed once), bounded by
// the open-file limit.
//
// Prints one line per document on standard output once its batch is durable (NSU, schema,
// access key, size in bytes, file path, tab-separated, each field printable()); on standard
// error, the response's status and one line per document that failed, was cut short, is over a
// bound, could not be held in memory or flushed; the other documents are still read and written.
//
// With `verify`, each line gains a sixth field, the state token of the document's signature
// (checked against `trust` when given), verified on worker threads while the response is read;
// a document that must be signed (or is signed) and is not valid is said on standard error.
//
// The status goes to standard error whatever the response holds: its cStat, xMotivo, ultNSU and
// maxNSU in one line, a SOAP Fault as "SOAP Fault: REASON".
//
// Returns the exit code: 0 when every document came out whole and was written (and, with
// `verify`, each needs no signature or has a valid one), and the response is an answer
// (retDistDFeInt) whose cStat is 137 or 138, or a text without a cStat in a retDistDFeInt that
// holds at least one docZip; 1 when any document did not, for an answer of any other cStat (its
// documents are written all the same), a SOAP Fault, a text without such a cStat that holds no
// docZip, or a response that is malformed XML or cannot be read.
int runExtract(const QByteArray& response, const QByteArray& directory, ExtractBounds bounds,
               DocumentNames names = DocumentNames::Nsu, bool verify = false,
               const TrustStore* trust = nullptr);
