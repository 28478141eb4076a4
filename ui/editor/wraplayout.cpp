/*
 * Lines are wrapped one at a time from the start of the text: wrapLine records where a line begins
 * in starts_ and leaves the beginning of the following one in next_, until complete_ is set. The
 * questions about positions and points first wrap as far as they need, then search starts_ and add
 * up advances along a single line. A change of text, font or width goes through invalidateFrom,
 * which drops the lines it may affect so that later questions wrap them again.
 */
#include "wraplayout.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kFixed = 64; // advances are kept in 1/64 pixel, so that sums are exact
constexpr int kTabColumns = 8;

int toFixed(qreal pixels)
{
    return int(std::lround(pixels * kFixed));
}

} // namespace

WrapLayout::WrapLayout()
    : metrics_(font_)
{
    setFont(font_);
}

void WrapLayout::setText(const QString* text)
{
    text_ = text;
    invalidateFrom(0);
}

void WrapLayout::setFont(const QFont& font)
{
    font_ = font;
    metrics_ = QFontMetricsF(font_);
    lineHeight_ = std::max(1, int(std::ceil(metrics_.lineSpacing())));
    ascent_ = int(std::ceil(metrics_.ascent()));
    // Both caches hold widths of the old font. They are reset before the tab stop is worked out,
    // since advanceOf reads and fills the table.
    advances_.assign(0x10000, -1);
    pairAdvances_.clear();
    tabStop_ = std::max(1, kTabColumns * advanceOf(u' '));
    invalidateFrom(0);
}

void WrapLayout::setWidth(int width)
{
    if (width == width_)
        return;
    width_ = width;
    widthFixed_ = std::max(1, width) * kFixed;
    invalidateFrom(0);
}

void WrapLayout::invalidateFrom(qsizetype position)
{
    // Keep the lines before the one holding `position`, but for one: where that line broke
    // depends on the first word of the next, which may just have changed.
    auto keep = std::upper_bound(starts_.begin(), starts_.end(), position);
    for (int back = 0; back < 2 && keep != starts_.begin(); ++back)
        --keep;
    next_ = keep == starts_.end() ? 0 : *keep;
    starts_.erase(keep, starts_.end());
    complete_ = false;
}

int WrapLayout::advanceOf(char16_t unit) const
{
    int& cached = advances_[unit];
    if (cached < 0)
        cached = toFixed(metrics_.horizontalAdvance(QString(QChar(unit))));
    return cached;
}

int WrapLayout::advanceAt(qsizetype position, int x, int* length) const
{
    const QChar* data = text_->constData();
    const char16_t u = data[position].unicode();
    *length = 1;
    // A tab on a stop moves a whole stop on: with stops every 512, x = 100 gives 412 and x = 512
    // gives 512.
    if (u == u'\t')
        return (x / tabStop_ + 1) * tabStop_ - x;
    if (QChar::isHighSurrogate(u) && position + 1 < text_->size() &&
        data[position + 1].isLowSurrogate()) {
        *length = 2;
        const char32_t c = QChar::surrogateToUcs4(u, data[position + 1].unicode());
        auto it = pairAdvances_.constFind(c);
        if (it == pairAdvances_.constEnd())
            it = pairAdvances_.insert(
                c, toFixed(metrics_.horizontalAdvance(QString(data + position, 2))));
        return *it;
    }
    return advanceOf(u);
}

void WrapLayout::wrapLine() const
{
    const qsizetype start = next_;
    // Recorded before any text is read, so an empty text still has one line, and a text ending in
    // a line break gets an empty last line.
    starts_.push_back(start);
    const qsizetype n = text_ ? text_->size() : 0;
    const char16_t* data = text_ ? reinterpret_cast<const char16_t*>(text_->constData()) : nullptr;
    const std::vector<int>& advances = advances_;

    qsizetype pos = start;
    qsizetype lastBreak = -1; // a line may end after a space or tab
    int x = 0;
    while (pos < n) {
        const char16_t u = data[pos];
        if (u == u'\n') {
            next_ = pos + 1;
            return;
        }
        if (u == u'\r') {
            next_ = pos + 1 < n && data[pos + 1] == u'\n' ? pos + 2 : pos + 1;
            return;
        }
        int w = advances[u];
        int length = 1;
        // The table alone will not do for a unit not yet measured, a tab, whose width depends on
        // x, or a high surrogate, which may be half of a pair.
        if (w < 0 || u == u'\t' || QChar::isHighSurrogate(u))
            w = advanceAt(pos, x, &length);
        const bool space = u == u' ' || u == u'\t';
        // Spaces hang past the edge; anything else that overflows starts the next line,
        // from after the last space when there is one.
        if (!space && x + w > widthFixed_ && pos > start) {
            // With room for 10 equal characters, "hello world" overflows at the "d" and the next
            // line starts at 6, after the space; with no space it would start at the "d" itself.
            // Requiring pos > start gives every line at least one character, however narrow the
            // width, so wrapping always advances.
            next_ = lastBreak > start ? lastBreak : pos;
            return;
        }
        x += w;
        pos += length;
        if (space)
            lastBreak = pos;
    }
    next_ = n;
    // A final line that ends with the text (not with a line break) is the last one.
    complete_ = true;
}

void WrapLayout::wrapLines(qsizetype lines) const
{
    while (!complete_ && wrappedLines() < lines)
        wrapLine();
}

void WrapLayout::wrapToPosition(qsizetype position) const
{
    // A position equal to next_ belongs to the line not yet wrapped, hence `<=`; the end of the
    // text therefore wraps everything.
    while (!complete_ && (starts_.empty() || next_ <= position))
        wrapLine();
}

bool WrapLayout::wrapSome(qsizetype characters) const
{
    // Whole lines are wrapped, so the last one may run past this mark.
    const qsizetype until = next_ + characters;
    while (!complete_ && next_ < until)
        wrapLine();
    return complete_;
}

qsizetype WrapLayout::estimatedLines() const
{
    const qsizetype lines = wrappedLines();
    if (complete_)
        return lines;
    const qsizetype n = text_ ? text_->size() : 0;
    const qsizetype rest = n - next_;
    // Nothing is wrapped yet, so there is no ratio to go by: the rest is taken as digits filling
    // the width.
    if (next_ == 0 || lines == 0)
        return lines + 1 + rest * std::max(1, advanceOf(u'0')) / std::max(1, widthFixed_);
    // As many lines per character as so far: right for documents of one shape throughout.
    return lines + std::max<qsizetype>(1, qsizetype(double(rest) * double(lines) / double(next_)));
}

qsizetype WrapLayout::nextLineStart(qsizetype line) const
{
    // The last wrapped line has no successor in starts_; next_ holds where it would begin.
    return size_t(line + 1) < starts_.size() ? starts_[size_t(line + 1)] : next_;
}

qsizetype WrapLayout::lineEnd(qsizetype line) const
{
    const qsizetype start = lineStart(line);
    qsizetype end = nextLineStart(line);
    const QChar* data = text_->constData();
    if (end > start && data[end - 1] == u'\n')
        --end;
    if (end > start && data[end - 1] == u'\r')
        --end;
    return end;
}

qsizetype WrapLayout::lineOf(qsizetype position) const
{
    wrapToPosition(position);
    auto it = std::upper_bound(starts_.begin(), starts_.end(), position);
    return std::max<qsizetype>(0, qsizetype(it - starts_.begin()) - 1);
}

qreal WrapLayout::horizontalOffset(qsizetype line, qsizetype position) const
{
    int x = 0;
    const qsizetype end = std::min(position, lineEnd(line));
    for (qsizetype pos = lineStart(line); pos < end;) {
        int length = 1;
        x += advanceAt(pos, x, &length);
        pos += length;
    }
    return qreal(x) / kFixed;
}

qsizetype WrapLayout::positionInLine(qsizetype line, qreal xPixels) const
{
    const int target = toFixed(xPixels);
    int x = 0;
    const qsizetype end = lineEnd(line);
    qsizetype pos = lineStart(line);
    while (pos < end) {
        int length = 1;
        const int w = advanceAt(pos, x, &length);
        // The middle of a character decides: for one 448 units (7 pixels) wide at 0, an offset of
        // 3 pixels gives the position before it and 4 the one after.
        if (x + w / 2 >= target)
            return pos;
        x += w;
        pos += length;
    }
    return end;
}

qsizetype WrapLayout::lineCount() const
{
    wrapLines(std::numeric_limits<qsizetype>::max());
    return wrappedLines();
}

int WrapLayout::linesIn(int height) const
{
    return std::max(1, (height - 2 * kMargin) / lineHeight_);
}

qsizetype WrapLayout::positionAt(const QPoint& point, qsizetype top) const
{
    const int row = (point.y() - kMargin) / lineHeight_ - (point.y() < kMargin ? 1 : 0);
    const qsizetype line = top + row;
    if (line < 0)
        return 0;
    wrapLines(line + 1);
    if (line >= wrappedLines())
        return text_ ? text_->size() : 0;
    return positionInLine(line, point.x() - kMargin);
}

QRect WrapLayout::characterRect(qsizetype position, qsizetype top) const
{
    position = std::clamp<qsizetype>(position, 0, text_ ? text_->size() : 0);
    const qsizetype line = lineOf(position);
    const qreal x = horizontalOffset(line, position);
    qreal width = 0;
    if (position < lineEnd(line)) {
        int length = 1;
        width = advanceAt(position, int(std::lround(x * kFixed)), &length) / qreal(kFixed);
    }
    const int left = kMargin + int(std::lround(x));
    const int y = kMargin + int(line - top) * lineHeight_;
    // The right edge is rounded as a whole, not the width, so that neighbours meet: for two
    // characters 7.3 pixels wide, the first spans 10 to 18 and the second starts at 18.
    return QRect(left, y, std::max(1, int(std::lround(x + width)) + kMargin - left), lineHeight_);
}

std::pair<qsizetype, qsizetype> WrapLayout::visualLineAt(qsizetype position) const
{
    const qsizetype line = lineOf(std::clamp<qsizetype>(position, 0, text_ ? text_->size() : 0));
    return {lineStart(line), nextLineStart(line)};
}
