#pragma once

// Inflating the first member of a gzip stream (RFC 1952) with zlib.

#include "bytebuffer.h"

#include <cstddef>

// Returns the output of the first gzip member in `data`, read by zlib with window bits 31 (the
// gzip wrapper only, header and trailer checked).
// - Bytes after the member's trailer are never looked at.
// - Input that ends before the member is complete gives all the output that it decodes to, and
//   no failure; a check whose four trailer bytes are missing is not made.
// - A negative zlib result raises EZDecompressionError with zlib's fixed message for it
//   ("data error" for every malformed input); Z_BUF_ERROR only ends the input.
// - A document larger than memory allows raises EOutOfMemory.
// Nothing of the output is handed back when a failure is raised.
ByteBuffer inflateFirstMember(const char* data, size_t size);
