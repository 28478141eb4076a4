/*
 * Gathers a document's bytes as they arrive and gives them back as one text. Where the code page
 * decodes in pieces, take() decodes each block straight onto the end of text_; otherwise the bytes
 * pile up in pending_ until DataString() decodes them together. DataString() also resets the
 * stream.
 */
#include "resultstream.h"

#include "codepage_p.h"

#include "base/exceptions.h"
#include "base/pagefaults.h"

#include <algorithm>
#include <cstring>
#include <new>

ResultStream::ResultStream(const CodePage& codePage)
    : codePage_(&codePage)
{
}

void ResultStream::expect(size_t bytes)
{
    // A first room of the expected size saves growing; a guess that cannot be had is dropped.
    try {
        if (codePage_->decodesInPieces())
            CodePageDetail::growText(text_, bytes);
        else
            pending_.reserve(bytes);
    } catch (const EOutOfMemory&) {
    }
}

size_t ResultStream::take(const char* bytes, size_t size, bool last)
{
    if (size == 0)
        return 0;
    if (!codePage_->decodesInPieces()) {
        pending_.reserveMore(size);
        const size_t at = pending_.size();
        pending_.resize(at + size);
        std::memcpy(pending_.data() + at, bytes, size);
        bytes_ += size;
        return size;
    }
    // A byte never gives more than one code unit.
    if (size_t(units_) + size > size_t(text_.size()))
        CodePageDetail::growText(text_,
                                 std::max(size_t(units_) + size, size_t(text_.size()) * 3 / 2));
    // Computed only after any growth, since growing may move the text's buffer.
    char16_t* out = reinterpret_cast<char16_t*>(text_.data()) + units_;
    populate(out, size * sizeof(char16_t));
    size_t written = 0;
    // The code page may leave bytes at the end untaken, such as the start of a character that
    // continues in the next block. Only the bytes taken are counted and reported to the caller.
    const size_t taken = codePage_->decodeInto(bytes, size, last, out, &written);
    units_ += qsizetype(written);
    bytes_ += taken;
    return taken;
}

QString ResultStream::DataString()
{
    QString text;
    if (codePage_->decodesInPieces()) {
        CodePageDetail::finishText(text_, units_);
        text = std::move(text_);
    } else {
        text = codePage_->decode(pending_.data(), pending_.size());
    }
    text_ = QString();
    units_ = 0;
    pending_ = ByteBuffer();
    bytes_ = 0;
    return text;
}
