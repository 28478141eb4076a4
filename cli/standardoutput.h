#pragma once

// verlaxo-decode without -o: the document's bytes, unchanged, on standard output.

#include "base/bytebuffer.h"

// Inflates the gzip bytes `compressed` and writes the document to standard output; gives the exit
// status. Where a failure can be undone there (/dev/null, or a regular file written at its end,
// which is cut back to its old length) the document goes out a piece at a time; anywhere else (a
// pipe, a terminal) it is held whole first, so that a failure leaves nothing behind.
// A text cut short still gives what it holds, as gzip -dc does, and then reportCutShort's status.
// A refused write says "verlaxo-decode: cannot write to standard output: <reason>" on standard
// error and gives kExitFailure. An inflating failure is raised, as inflateFirstMember raises it,
// after what was written is taken back.
int writeToStandardOutput(const ByteBuffer& compressed);
