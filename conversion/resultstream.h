#pragma once

// The in-memory stream that carries the document from the decoding road to the window: the
// document's bytes go in, its text comes out (DataString), read in the stream's code page.
//
// It reads the bytes as they arrive, so that a large document is held once, as text, rather
// than as bytes and then as text as well.

#include "codepage.h"
#include "gzipinflate.h"

#include "base/bytebuffer.h"

#include <QString>

class ResultStream : public InflateSink
{
public:
    // The stream keeps a reference to `codePage`, which must outlive it.
    explicit ResultStream(const CodePage& codePage = CodePage::system());
    ResultStream(CodePage&&) = delete;

    const CodePage& codePage() const noexcept { return *codePage_; }
    // The bytes written so far.
    size_t size() const noexcept { return bytes_; }
    bool isEmpty() const noexcept { return bytes_ == 0; }

    // All the bytes as text in the code page; the stream is empty afterwards.
    QString DataString();

    void expect(size_t bytes) override;
    size_t take(const char* bytes, size_t size, bool last) override;

private:
    const CodePage* codePage_;
    size_t bytes_ = 0;
    QString text_; // where the code page reads in pieces: the text so far
    qsizetype units_ = 0;
    ByteBuffer pending_; // elsewhere: the bytes, read when the text is asked for
};
