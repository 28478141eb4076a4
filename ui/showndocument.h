#pragma once

// The document the window shows, in one place: the formatted view, the summary and signature
// lines, "Salvar" and the response's navigator all read this one object. It does not change once
// made, so the background checks share it as it is, and a newer document simply replaces it.

#include "base/bytebuffer.h"
#include "conversion/gzipinflate.h"

#include <QString>

#include <cstdint>
#include <memory>

class DocumentStream;

struct ShownDocument
{
    // How its gzip member ended: whole, cut short (shown as far as it went), or over the bound of
    // one document (nothing of it shown).
    enum class End { Whole, CutShort, OverBound };

    // The gzip member it was inflated from, shared and never copied: a fraction of the document's
    // size. "Salvar" inflates it again straight into the file, so that a document comes back
    // exactly whatever its character set (reading and writing again is not always exact), and
    // the signature check inflates it again on a worker.
    std::shared_ptr<const ByteBuffer> gzip;
    QString text;       // as shown exactly: the document in the character set it declares
    qsizetype size = 0; // the bytes it decoded to
    End end = End::Whole;

    // A conversion's document: `gzip` inflated into `document`, which ended as `ending`.
    static std::shared_ptr<const ShownDocument> from(ByteBuffer&& gzip, DocumentStream& document,
                                                     Ending ending);
    // `gzip` inflated now, its document held to `limit` bytes (a response's document: a response
    // cannot make the window take more for one document than "Salvar todos…" would write).
    // Raises what inflating raises (EZDecompressionError, EOutOfMemory...).
    static std::shared_ptr<const ShownDocument> inflate(std::shared_ptr<const ByteBuffer> gzip,
                                                        uint64_t limit);
};
