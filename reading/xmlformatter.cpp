#include "xmlformatter.h"

#include <algorithm>

namespace {

// The source goes to the well-formedness check this much at a time.
constexpr qsizetype kFeed = 256 * 1024;

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r';
}

} // namespace

struct XmlFormatter::Piece
{
    enum Kind { Text, StartTag, EmptyTag, EndTag, Other };
    qsizetype start;
    qsizetype end;
    Kind kind;
    bool blank = false;   // a text of whitespace only
    bool complete = true; // the construct's end was found
};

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
    if (s[at] != u'<') {
        qsizetype end = s.indexOf(u'<', at);
        if (end < 0)
            end = s.size();
        const QStringView text = s.sliced(at, end - at);
        return Piece{at, end, Piece::Text, std::all_of(text.begin(), text.end(), isSpace)};
    }
    const QStringView rest = s.sliced(at);
    auto until = [&](QStringView terminator, qsizetype from, Piece::Kind kind) {
        const qsizetype found = s.indexOf(terminator, at + from);
        if (found < 0)
            return Piece{at, s.size(), kind, false, false};
        return Piece{at, found + terminator.size(), kind};
    };
    if (rest.startsWith(u"<!--"))
        return until(u"-->", 4, Piece::Other);
    if (rest.startsWith(u"<![CDATA["))
        return until(u"]]>", 9, Piece::Other);
    if (rest.startsWith(u"<?"))
        return until(u"?>", 2, Piece::Other);
    if (rest.startsWith(u"</"))
        return until(u">", 2, Piece::EndTag);
    // A start tag or a declaration: the first ">" outside quotes (and, in a declaration,
    // outside its internal subset) ends it.
    const bool declaration = rest.startsWith(u"<!");
    QChar quote;
    int subset = 0;
    for (qsizetype i = at + 1; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (declaration && c == u'[') {
            ++subset;
        } else if (declaration && c == u']') {
            subset = std::max(subset - 1, 0);
        } else if (c == u'>' && subset == 0) {
            if (declaration)
                return Piece{at, i + 1, Piece::Other};
            return Piece{at, i + 1, s[i - 1] == u'/' ? Piece::EmptyTag : Piece::StartTag};
        }
    }
    return Piece{at, s.size(), declaration ? Piece::Other : Piece::StartTag, false, false};
}

qsizetype XmlFormatter::validatedUpTo(qsizetype wanted)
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

bool XmlFormatter::step(qsizetype budget)
{
    if (done_)
        return false;
    if (out_.capacity() == 0) {
        // Room for the indentation too, so that the text is not copied as it grows; pages never
        // written are never made present.
        out_.reserve(source_.size() + source_.size() / 2 + 1024);
    }
    const qsizetype target = read_ + std::max<qsizetype>(budget, 1);
    while (read_ < target) {
        const std::optional<Piece> piece = nextPiece(read_);
        if (!piece) {
            finish();
            return false;
        }
        if (validatedUpTo(piece->end) < piece->end || !piece->complete) {
            stopAtFault(read_);
            return false;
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
        if (piece.kind == Piece::StartTag)
            ++depth_;
        copy(piece.start, piece.end);
        if (piece.kind == Piece::EndTag && --depth_ < verbatimDepth_) {
            verbatimDepth_ = -1;
            afterStartTag_ = inlineText_ = false;
        }
        return;
    }
    switch (piece.kind) {
    case Piece::Text: {
        if (depth_ == 0 && piece.blank)
            return; // between the prolog's parts and the root
        const std::optional<Piece> after = nextPiece(piece.end);
        const bool closes = after && after->kind == Piece::EndTag;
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
    case Piece::StartTag:
        newLine(depth_);
        copy(piece.start, piece.end);
        ++depth_;
        afterStartTag_ = true;
        inlineText_ = false;
        return;
    case Piece::EndTag:
        depth_ = std::max(depth_ - 1, 0);
        if (!afterStartTag_ && !inlineText_)
            newLine(depth_);
        copy(piece.start, piece.end);
        break;
    case Piece::EmptyTag:
    case Piece::Other:
        newLine(depth_);
        copy(piece.start, piece.end);
        break;
    }
    afterStartTag_ = inlineText_ = false;
}

void XmlFormatter::newLine(int depth)
{
    if (out_.isEmpty())
        return;
    static const QString spaces(256, u' ');
    out_ += u'\n';
    for (qsizetype left = qsizetype(depth) * indentWidth_; left > 0; left -= spaces.size())
        out_.append(QStringView(spaces).first(std::min(left, spaces.size())));
}

void XmlFormatter::copy(qsizetype from, qsizetype to)
{
    if (to <= from)
        return;
    const qsizetype at = out_.size();
    if (!segments_.empty()) {
        Segment& last = segments_.back();
        if (last.formatted + last.length == at && last.source + last.length == from) {
            last.length += to - from;
            out_.append(QStringView(source_).sliced(from, to - from));
            return;
        }
    }
    segments_.push_back({at, from, to - from});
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
    if (!out_.isEmpty() && from < source_.size())
        out_ += u'\n';
    copy(from, source_.size());
    read_ = source_.size();
    done_ = true;
}

void XmlFormatter::finish()
{
    done_ = true;
    read_ = source_.size();
}

qsizetype XmlFormatter::toSource(qsizetype formatted) const
{
    auto it = std::upper_bound(segments_.begin(), segments_.end(), formatted,
                               [](qsizetype f, const Segment& s) { return f < s.formatted; });
    if (it == segments_.begin())
        return 0;
    const Segment& s = *std::prev(it);
    if (formatted < s.formatted + s.length)
        return s.source + (formatted - s.formatted);
    // Inserted indentation: the next construct.
    return it == segments_.end() ? s.source + s.length : it->source;
}

qsizetype XmlFormatter::toFormatted(qsizetype source) const
{
    auto it = std::upper_bound(segments_.begin(), segments_.end(), source,
                               [](qsizetype p, const Segment& s) { return p < s.source; });
    if (it == segments_.begin())
        return 0;
    const Segment& s = *std::prev(it);
    if (source < s.source + s.length)
        return s.formatted + (source - s.source);
    // Dropped whitespace: the next construct's place.
    return it == segments_.end() ? s.formatted + s.length : it->formatted;
}

QString XmlFormatter::faultText(const XmlFault& fault)
{
    return QStringLiteral("O XML deixa de ser bem formado na linha %1, coluna %2 (%3): daí em "
                          "diante o texto é mostrado como está.")
        .arg(fault.line)
        .arg(fault.column)
        .arg(fault.message);
}
