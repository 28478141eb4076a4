/*
 * Builds the immutable document object from a gzip member, either already inflated by the caller
 * or inflated here under a byte limit. In the second case a counting sink sits between the
 * inflater and the document stream, and its exception ends the run early. Both paths finish in the
 * same helper, which takes the text out of the stream and keeps the compressed bytes.
 */
#include "showndocument.h"

#include "conversion/documentstream.h"

#include <algorithm>

namespace {

// Passes the document's bytes on up to the limit in all; beyond, stops the inflating.
class Bounded : public InflateSink
{
public:
    struct Over
    {
    };

    Bounded(InflateSink& inner, uint64_t limit)
        : inner_(inner)
        , limit_(limit)
    {
    }

    void expect(size_t bytes) override
    {
        // Only a hint, and a hostile response states what it likes.
        inner_.expect(size_t(std::min<uint64_t>(bytes, limit_)));
    }

    size_t take(const char* bytes, size_t size, bool last) override
    {
        // Checked before passing on, so a chunk that would cross the limit is dropped whole: with
        // limit 10 and 8 taken, 2 more bytes pass, 3 throw.
        if (taken_ + size > limit_)
            throw Over();
        const size_t taken = inner_.take(bytes, size, last);
        // Counts what the inner sink reports as taken, which may differ from the size offered.
        taken_ += taken;
        return taken;
    }

private:
    InflateSink& inner_;
    uint64_t limit_;
    uint64_t taken_ = 0;
};

std::shared_ptr<const ShownDocument> made(std::shared_ptr<const ByteBuffer> gzip,
                                          DocumentStream& document, Ending ending)
{
    auto shown = std::make_shared<ShownDocument>();
    shown->gzip = std::move(gzip);
    shown->size = qsizetype(document.size());
    shown->text = document.takeText();
    shown->end =
        ending == Ending::CutShort ? ShownDocument::End::CutShort : ShownDocument::End::Whole;
    return shown;
}

} // namespace

std::shared_ptr<const ShownDocument> ShownDocument::from(ByteBuffer&& gzip,
                                                         DocumentStream& document, Ending ending)
{
    return made(std::make_shared<const ByteBuffer>(std::move(gzip)), document, ending);
}

std::shared_ptr<const ShownDocument> ShownDocument::inflate(std::shared_ptr<const ByteBuffer> gzip,
                                                            uint64_t limit)
{
    DocumentStream document;
    Bounded bounded(document, limit);
    Ending ending = Ending::Whole;
    try {
        // The pointer must not be null. Exceptions other than Over go through to the caller.
        ending = inflateFirstMember(gzip->data(), gzip->size(), bounded);
    } catch (const Bounded::Over&) {
        // The partial text is discarded and gzip stays null, which SignatureLine::show takes as
        // nothing to verify.
        auto over = std::make_shared<ShownDocument>();
        over->end = End::OverBound;
        return over;
    }
    return made(std::move(gzip), document, ending);
}
