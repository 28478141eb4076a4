#include "xmlformatter.h"

#include "xml/saxparser.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

// The source goes to the well-formedness check this much at a time.
constexpr qsizetype kFeed = 256 * 1024;
// And to the quick check: the formatting waits for the part after the one it is in.
constexpr qsizetype kQuickFeed = 64 * 1024;
// The room for the formatted text that stays once the caller keeps the text (see forgetText).
constexpr qsizetype kKeptRoom = 1024 * 1024;

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

// Only whether the text is good is wanted of the quick check, not what it holds.
class NoEvents : public SaxEvents
{
public:
    void startElement(QByteArrayView, const XmlAttributes&) override {}
    void endElement() override {}
    void characters(QByteArrayView) override {}
};

} // namespace

XmlFormatter::XmlFormatter(QString source, int indentWidth)
    : source_(std::move(source))
    , indentWidth_(std::max(indentWidth, 0))
{
}

XmlFormatter::~XmlFormatter() = default;

std::optional<XmlFormatter::Piece> XmlFormatter::nextPiece(qsizetype at) const
{
    const QStringView s(source_);
    if (at >= s.size())
        return std::nullopt;
    if (lookahead_ && lookahead_->start == at)
        return lookahead_;
    const XmlConstruct c = XmlLexer::construct(s, at);
    bool blank = false;
    if (c.kind == XmlConstruct::Text) {
        const QStringView text = s.sliced(at, c.end - at);
        blank = std::all_of(text.begin(), text.end(), isSpace);
    }
    return Piece{at, c.end, c.kind, blank, c.complete};
}

qsizetype XmlFormatter::validatedUpTo(qsizetype wanted)
{
    if (!quickObjected_) {
        const qsizetype quick = quickValidatedUpTo(wanted);
        if (!quickObjected_)
            return quick;
    }
    // QXmlStreamReader judges; step() lets it catch up with what is formatted a step at a time.
    if (valid_ < read_ && !readerEnded_)
        return valid_;
    return judgedUpTo(wanted);
}

qsizetype XmlFormatter::judgedUpTo(qsizetype wanted)
{
    while (!readerEnded_ && valid_ < wanted) {
        const QXmlStreamReader::TokenType token = reader_.readNext();
        if (reader_.hasError()) {
            if (reader_.error() == QXmlStreamReader::PrematureEndOfDocumentError &&
                fed_ < source_.size()) {
                qsizetype end = std::min(source_.size(), fed_ + kFeed);
                if (end < source_.size() && source_.at(end - 1).isHighSurrogate())
                    ++end; // never half a character
                reader_.addData(source_.mid(fed_, end - fed_));
                fed_ = end;
                continue;
            }
            fault_ =
                XmlFault{reader_.lineNumber(), reader_.columnNumber(), reader_.errorString(), 0};
            readerEnded_ = true;
            break;
        }
        if (token == QXmlStreamReader::DTD) {
            // A DTD can make a small text into a large one; it is not read.
            fault_ = XmlFault{reader_.lineNumber(), reader_.columnNumber(),
                              QStringLiteral("DTD not accepted"), 0};
            readerEnded_ = true;
            break;
        }
        if (token == QXmlStreamReader::EndDocument) {
            valid_ = source_.size();
            readerEnded_ = true;
            break;
        }
        // After character data the reader has already taken the "<" that ends it.
        const qsizetype offset =
            qsizetype(reader_.characterOffset()) - (token == QXmlStreamReader::Characters ? 1 : 0);
        valid_ = std::max(valid_, offset);
    }
    return valid_;
}

qsizetype XmlFormatter::quickValidatedUpTo(qsizetype wanted)
{
    if (!quickStarted_) {
        quickStarted_ = true;
        quickEvents_ = std::make_unique<NoEvents>();
        // The source is decoded already: its UTF-8 is read whatever its declaration says.
        quick_ = std::make_unique<SaxParser>(*quickEvents_, SaxParser::Encoding::Utf8,
                                             SaxParser::Versions::Only10);
    }
    while (!quickObjected_ && quickValid_ < wanted && quickFed_ < source_.size()) {
        qsizetype end = std::min(source_.size(), quickFed_ + kQuickFeed);
        if (end < source_.size() && source_.at(end - 1).isHighSurrogate())
            ++end; // never half a character
        const QByteArray bytes = QStringView(source_).sliced(quickFed_, end - quickFed_).toUtf8();
        quickChunks_.push_back({quickFed_, quickBytes_});
        quickFed_ = end;
        quickBytes_ += bytes.size();
        quick_->feed(bytes);
        const bool last = end == source_.size();
        if (last)
            quick_->finish();
        // A fault, a DTD or markup too long for it: the judging check decides.
        if (quick_->fault()) {
            quickObjected_ = true;
            break;
        }
        if (last) {
            quickValid_ = source_.size();
            break;
        }
        // Everything before the part that holds the parser's place has been read and is good.
        const qsizetype parsed = quick_->bytesRead();
        while (quickChunks_.size() > 1 && quickChunks_[1].byte <= parsed)
            quickChunks_.pop_front();
        quickValid_ = std::max(quickValid_, quickChunks_.front().source);
    }
    if (quickObjected_) {
        quick_.reset();
        quickChunks_.clear();
    }
    return quickValid_;
}

void XmlFormatter::forgetText()
{
    taken_ += out_.size();
    // The room for the whole text that the first step took goes; a step's worth stays.
    if (out_.capacity() > kKeptRoom) {
        out_ = QString();
        out_.reserve(kKeptRoom);
    } else {
        out_.resize(0);
    }
}

bool XmlFormatter::step(qsizetype budget)
{
    if (done_)
        return false;
    budget = std::max<qsizetype>(budget, 1);
    if (copyingRest_) {
        copyRest(budget);
        return !done_;
    }
    if (out_.capacity() == 0 && taken_ == 0) {
        // Room for the indentation too, so that the text is not copied as it grows; pages never
        // written are never made present. Room that cannot be had is not a failure: the text
        // then grows as it is written.
        try {
            out_.reserve(source_.size() + source_.size() / 2 + 1024);
        } catch (const std::bad_alloc&) {
        }
    }
    if (quickObjected_ && !readerEnded_ && valid_ < read_) {
        // The quick check objected: the judging one reads up to here before anything more.
        judgedUpTo(std::min(read_, valid_ + budget));
        if (!readerEnded_ && valid_ < read_)
            return true;
    }
    const qsizetype target = read_ + budget;
    while (read_ < target) {
        const std::optional<Piece> piece = nextPiece(read_);
        if (!piece) {
            finish();
            return false;
        }
        if (validatedUpTo(piece->end) < piece->end || !piece->complete) {
            if (quickObjected_ && !readerEnded_ && valid_ < read_)
                return true; // the judging check catches up first
            stopAtFault(read_);
            copyRest(std::max<qsizetype>(target - read_, 1));
            return !done_;
        }
        emitPiece(*piece);
        read_ = piece->end;
    }
    if (read_ >= source_.size()) {
        finish();
        return false;
    }
    return true;
}

void XmlFormatter::emitPiece(const Piece& piece)
{
    if (verbatimDepth_ >= 0) {
        // Mixed content: copied as written until its element ends.
        if (piece.kind == XmlConstruct::StartTag)
            ++depth_;
        copy(piece.start, piece.end);
        if (piece.kind == XmlConstruct::EndTag && --depth_ < verbatimDepth_) {
            verbatimDepth_ = -1;
            afterStartTag_ = inlineText_ = false;
        }
        return;
    }
    switch (piece.kind) {
    case XmlConstruct::Text: {
        if (depth_ == 0 && piece.blank)
            return; // between the prolog's parts and the root
        const std::optional<Piece> after = lookahead_ = nextPiece(piece.end);
        const bool closes = after && after->kind == XmlConstruct::EndTag;
        if (afterStartTag_ && closes) {
            // The element's only content: on its start tag's line.
            copy(piece.start, piece.end);
            afterStartTag_ = false;
            inlineText_ = true;
        } else if (piece.blank) {
            return; // replaced by the next construct's line break and indentation
        } else {
            // Text beside elements: the element's content is copied as written from here on.
            verbatimDepth_ = depth_;
            copy(piece.start, piece.end);
        }
        return;
    }
    case XmlConstruct::StartTag:
        newLine(depth_);
        copy(piece.start, piece.end);
        ++depth_;
        afterStartTag_ = true;
        inlineText_ = false;
        return;
    case XmlConstruct::EndTag:
        depth_ = std::max(depth_ - 1, 0);
        if (!afterStartTag_ && !inlineText_)
            newLine(depth_);
        copy(piece.start, piece.end);
        break;
    case XmlConstruct::EmptyTag:
    case XmlConstruct::Other:
        newLine(depth_);
        copy(piece.start, piece.end);
        break;
    }
    afterStartTag_ = inlineText_ = false;
}

void XmlFormatter::newLine(int depth)
{
    if (size() == 0)
        return;
    static const QString spaces(256, u' ');
    out_ += u'\n';
    // Indentation stops growing past kDeepestIndent levels: a hostile nesting would otherwise
    // make the formatted text grow with the square of its depth.
    const qsizetype levels = std::min(depth, kDeepestIndent);
    for (qsizetype left = levels * indentWidth_; left > 0; left -= spaces.size())
        out_.append(QStringView(spaces).first(std::min(left, spaces.size())));
}

void XmlFormatter::copy(qsizetype from, qsizetype to)
{
    if (to <= from)
        return;
    segments_.add(size(), from, to - from);
    out_.append(QStringView(source_).sliced(from, to - from));
}

void XmlFormatter::stopAtFault(qsizetype from)
{
    if (!fault_) {
        // The check found the text good but a construct has no end: it runs to the end.
        fault_ = XmlFault{0, 0, QStringLiteral("Unterminated construct"), 0};
        const QStringView before = QStringView(source_).first(from);
        fault_->line = before.count(u'\n') + 1;
        fault_->column = from - (before.lastIndexOf(u'\n') + 1) + 1;
    }
    fault_->source = from;
    if (size() > 0 && from < source_.size())
        out_ += u'\n';
    read_ = from;
    copyingRest_ = true;
}

void XmlFormatter::copyRest(qsizetype budget)
{
    qsizetype end = std::min(source_.size(), read_ + budget);
    if (end < source_.size() && source_.at(end - 1).isHighSurrogate())
        ++end; // never half a character
    copy(read_, end);
    read_ = end;
    if (read_ == source_.size()) {
        copyingRest_ = false;
        done_ = true;
    }
}

void XmlFormatter::finish()
{
    done_ = true;
    read_ = source_.size();
}

qsizetype XmlFormatter::toSource(qsizetype formatted) const
{
    Segment s;
    std::optional<Segment> next;
    if (!segments_.find(formatted, false, &s, &next))
        return 0;
    if (formatted < s.formatted + s.length)
        return s.source + (formatted - s.formatted);
    // Inserted indentation: the next construct.
    return next ? next->source : s.source + s.length;
}

qsizetype XmlFormatter::constructBefore(qsizetype formatted) const
{
    Segment s;
    std::optional<Segment> next;
    return segments_.find(formatted, false, &s, &next) ? s.formatted : 0;
}

qsizetype XmlFormatter::toFormatted(qsizetype source) const
{
    Segment s;
    std::optional<Segment> next;
    if (!segments_.find(source, true, &s, &next))
        return 0;
    if (source < s.source + s.length)
        return s.formatted + (source - s.source);
    // Dropped whitespace: the next construct's place.
    return next ? next->formatted : s.formatted + s.length;
}

// --- Segments
// ---------------------------------------------------------------------------------------

namespace {

constexpr int kSegmentsPerBlock = 1024;

} // namespace

struct XmlFormatter::Segments::Block
{
    // Offsets from the block's first copy, which starts at (formatted, source).
    struct Entry
    {
        std::uint32_t formatted;
        std::uint32_t source;
        std::uint32_t length;
    };
    qsizetype formatted;
    qsizetype source;
    int count = 0;
    Entry entries[kSegmentsPerBlock];

    Segment at(int i) const
    {
        const Entry& e = entries[i];
        return {formatted + e.formatted, source + e.source, e.length};
    }
};

XmlFormatter::Segments::Segments() = default;
XmlFormatter::Segments::~Segments() = default;

void XmlFormatter::Segments::add(qsizetype formatted, qsizetype source, qsizetype length)
{
    constexpr qsizetype kMax = UINT32_MAX;
    if (length > kMax) {
        // Longer than an entry holds: in as many as it needs.
        add(formatted, source, kMax);
        add(formatted + kMax, source + kMax, length - kMax);
        return;
    }
    if (!blocks_.empty()) {
        Block& b = *blocks_.back();
        Block::Entry& last = b.entries[b.count - 1];
        const Segment l = b.at(b.count - 1);
        if (l.formatted + l.length == formatted && l.source + l.length == source &&
            l.length + length <= kMax) {
            last.length = std::uint32_t(l.length + length);
            return;
        }
        if (b.count < kSegmentsPerBlock && formatted - b.formatted <= kMax &&
            source - b.source <= kMax) {
            b.entries[b.count++] = {std::uint32_t(formatted - b.formatted),
                                    std::uint32_t(source - b.source), std::uint32_t(length)};
            return;
        }
    }
    auto b = std::make_unique<Block>();
    b->formatted = formatted;
    b->source = source;
    b->count = 1;
    b->entries[0] = {0, 0, std::uint32_t(length)};
    blocks_.push_back(std::move(b));
}

bool XmlFormatter::Segments::find(qsizetype position, bool inSource, Segment* found,
                                  std::optional<Segment>* next) const
{
    auto block = std::upper_bound(blocks_.begin(), blocks_.end(), position,
                                  [inSource](qsizetype p, const std::unique_ptr<Block>& b) {
                                      return p < (inSource ? b->source : b->formatted);
                                  });
    if (block == blocks_.begin())
        return false;
    const Block& b = **std::prev(block);
    const qsizetype offset = position - (inSource ? b.source : b.formatted);
    const auto* entry = std::upper_bound(
        b.entries, b.entries + b.count, offset, [inSource](qsizetype p, const Block::Entry& e) {
            return p < qsizetype(inSource ? e.source : e.formatted);
        });
    const int i = int(entry - b.entries) - 1;
    *found = b.at(i);
    if (i + 1 < b.count)
        *next = b.at(i + 1);
    else if (block != blocks_.end())
        *next = (*block)->at(0);
    else
        next->reset();
    return true;
}

QString XmlFormatter::faultText(const XmlFault& fault)
{
    return QStringLiteral("O XML deixa de ser bem formado na linha %1, coluna %2 (%3): daí em "
                          "diante o texto é mostrado como está.")
        .arg(fault.line)
        .arg(fault.column)
        .arg(fault.message);
}
