#include "resultstream.h"

#include "exceptions.h"
#include "memorybudget.h"
#include "pagefaults.h"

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
            growText(bytes);
        else
            pending_.reserve(bytes);
    } catch (const EOutOfMemory&) {
    }
}

void ResultStream::growText(size_t units)
{
    if (qsizetype(units) <= text_.size())
        return;
    requireAvailableMemory((units - size_t(text_.size())) * sizeof(char16_t));
    try {
        const qsizetype before = text_.size();
        text_.resize(qsizetype(units));
        adviseHugePages(text_.data() + before, (units - size_t(before)) * sizeof(char16_t));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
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
        growText(std::max(size_t(units_) + size, size_t(text_.size()) * 3 / 2));
    char16_t* out = reinterpret_cast<char16_t*>(text_.data()) + units_;
    populate(out, size * sizeof(char16_t));
    size_t written = 0;
    const size_t taken = codePage_->decodeInto(bytes, size, last, out, &written);
    units_ += qsizetype(written);
    bytes_ += taken;
    return taken;
}

QString ResultStream::DataString()
{
    QString text;
    if (codePage_->decodesInPieces()) {
        text_.truncate(units_);
        // Text of many multi-byte characters takes far less room than was reserved for it.
        if (text_.capacity() - units_ > units_ / 8)
            text_.squeeze();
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
