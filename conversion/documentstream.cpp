#include "documentstream.h"

#include "documentencoding.h"

#include <algorithm>

namespace {

// documentEncoding looks no further than the declaration's first KB: once that much is held, the
// rest of the document cannot change what it tells.
constexpr qsizetype kHead = 1024;
// The bytes of one character at most: a character cut at a piece's end is finished by so many.
constexpr size_t kCharacter = 4;

} // namespace

DocumentStream::DocumentStream(const CodePage& fallback)
    : fallback_(&fallback)
{
}

DocumentStream::~DocumentStream() = default;

void DocumentStream::expect(size_t bytes)
{
    expected_ = bytes;
}

void DocumentStream::decide()
{
    const DocumentEncoding encoding = documentEncoding(held_);
    if (!encoding.name.isEmpty())
        own_ = std::make_unique<CodePage>(encoding.name);
    text_.emplace(own_ ? *own_ : *fallback_);
    text_->expect(expected_);
    held_.remove(0, qsizetype(encoding.byteOrderMark));
}

size_t DocumentStream::take(const char* bytes, size_t size, bool last)
{
    size_t used = 0;
    if (!text_) {
        const size_t part = std::min(size, size_t(kHead - held_.size()));
        held_.append(bytes, qsizetype(part));
        used = part;
        if (held_.size() < kHead && !last) {
            size_ += used;
            return used;
        }
        decide();
    }
    // Held bytes go first, with as much of this piece as finishes their last character.
    while (!held_.isEmpty()) {
        if (used == size && !last)
            break;
        const size_t more = std::min(size - used, kCharacter);
        const size_t before = size_t(held_.size());
        held_.append(bytes + used, qsizetype(more));
        const size_t taken =
            text_->take(held_.constData(), size_t(held_.size()), last && used + more == size);
        if (taken >= before) {
            used += taken - before;
            held_.clear();
        } else {
            used += more;
            held_.remove(0, qsizetype(taken));
        }
    }
    if (held_.isEmpty())
        used += text_->take(bytes + used, size - used, last);
    size_ += used;
    return used;
}

QString DocumentStream::takeText()
{
    if (!text_)
        decide(); // nothing came at all
    QString text = text_->DataString();
    text_.reset();
    own_.reset();
    held_.clear();
    return text;
}
