#pragma once

// The document's text read as it is inflated, in the character set that the document declares:
// the documentText of the whole, made a piece at a time, so that a large document is never held
// as its bytes and its text at once.

#include "codepage.h"
#include "gzipinflate.h"
#include "resultstream.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

class DocumentStream : public InflateSink
{
public:
    // `fallback` reads a document that declares no usable character set (documentEncoding); the
    // stream keeps a reference to it, which must outlive the stream.
    explicit DocumentStream(const CodePage& fallback = CodePage::system());
    DocumentStream(CodePage&&) = delete;
    ~DocumentStream() override;

    // The document's bytes taken so far.
    size_t size() const noexcept { return size_; }

    // The text of all the bytes taken: documentText of them, the byte-order mark left out. Only
    // after the last piece; the stream's text is empty afterwards. Raises EOutOfMemory when the
    // text cannot be held.
    QString takeText();

    void expect(size_t bytes) override;
    // Takes every piece whole but for the bytes of a character cut at its end (three at most),
    // as ResultStream does. Raises EOutOfMemory when the text cannot be held.
    size_t take(const char* bytes, size_t size, bool last) override;

private:
    void decide();

    const CodePage* fallback_;
    size_t size_ = 0;
    size_t expected_ = 0;
    // The first bytes, held until they tell the character set; then the bytes of a character
    // cut at the end of a piece that the text has not yet read.
    QByteArray held_;
    std::unique_ptr<CodePage> own_; // the declared character set, where there is one
    std::optional<ResultStream> text_;
};
