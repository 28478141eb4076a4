/*
 * Drawing goes back to front: for each shown line the highlight and then its runs of glyphs, next
 * the caret or the text being composed, last the drop mark. paint has the layout wrap far enough
 * first, because drawLine asks for the starts of lines that must already exist. Runs, highlight
 * and caret all take their horizontal place from the layout's summed advances, which keeps them in
 * step with each other.
 */
#include "textview.h"

#include "textmodel.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

TextView::TextView(const WrapLayout& layout)
    : layout_(layout)
{
}

void TextView::paint(QPainter& painter, const QPalette& palette, QPalette::ColorGroup group,
                     qsizetype top, int height, const Marks& marks) const
{
    painter.setFont(layout_.font());
    const int lines = layout_.linesIn(height) + 1;
    layout_.wrapLines(top + lines);
    const qsizetype last = std::min(top + lines, layout_.wrappedLines());
    for (qsizetype line = top; line < last; ++line)
        drawLine(painter, palette, group, line,
                 WrapLayout::kMargin + int(line - top) * layout_.lineHeight(), marks);
    const QColor text = palette.color(QPalette::Text);
    // While something is being composed, drawPreedit shows the caret inside it instead.
    if (marks.caret >= 0 && marks.preedit.isEmpty()) {
        const QRect caret = layout_.characterRect(marks.caret, top);
        painter.fillRect(caret.x(), caret.y(), 1, caret.height(), text);
    }
    if (!marks.preedit.isEmpty())
        drawPreedit(painter, palette, top, marks);
    if (marks.dropPosition >= 0) {
        const QRect at = layout_.characterRect(marks.dropPosition, top);
        painter.fillRect(at.x(), at.y(), 1, at.height(), text);
    }
}

void TextView::drawLine(QPainter& painter, const QPalette& palette, QPalette::ColorGroup group,
                        qsizetype line, int y, const Marks& marks) const
{
    const qsizetype start = layout_.lineStart(line);
    const qsizetype end = layout_.lineEnd(line);
    const qsizetype selStart = std::max(marks.selectionStart, start);
    // Clipped to the next line's start, not to `end`, so that a selected line break leaves selEnd
    // beyond `end`. For an empty line at 10 holding just LF, start and end are 10 and selEnd is
    // 11: x0 and x1 are both 0 and the highlight is only the added third of the ascent. Where a
    // line merely wraps, the two limits coincide and nothing is added.
    const qsizetype selEnd = std::min(marks.selectionEnd, layout_.nextLineStart(line));
    const int height = layout_.lineHeight();
    const int margin = WrapLayout::kMargin;

    if (selStart < selEnd) {
        const qreal x0 = layout_.horizontalOffset(line, selStart);
        qreal x1 = layout_.horizontalOffset(line, std::min(selEnd, end));
        // A selected line break shows as a little more highlight after the line.
        if (selEnd > end)
            x1 += layout_.ascent() / 3.0;
        painter.fillRect(QRectF(margin + x0, y, x1 - x0, height),
                         palette.color(group, QPalette::Highlight));
    }

    ranges_.clear();
    if (styler_ && start < end)
        styler_(start, end, ranges_);
    size_t range = 0;
    const QColor plain = palette.color(group, QPalette::Text);
    const QColor selectedColor = palette.color(group, QPalette::HighlightedText);
    // The colour at `pos`, walking the ranges forward as the line is drawn.
    auto colorAt = [&](qsizetype pos) -> const QColor& {
        // `range` never steps back, so positions must be asked for in rising order. Selected
        // positions are not asked for; the loop catches up after them.
        while (range < ranges_.size() && ranges_[range].end <= pos)
            ++range;
        return range < ranges_.size() && ranges_[range].start <= pos ? ranges_[range].color : plain;
    };

    const QChar* units = layout_.text().data();
    const int baseline = y + layout_.ascent();
    int x = 0; // 1/64 pixel
    qsizetype runStart = start;
    int runX = 0;
    QColor runColor = start >= selStart && start < selEnd ? selectedColor : colorAt(start);
    auto flush = [&](qsizetype runEnd) {
        if (runEnd > runStart) {
            painter.setPen(runColor);
            painter.drawText(QPointF(margin + runX / 64.0, baseline),
                             QString(units + runStart, runEnd - runStart));
        }
    };
    for (qsizetype pos = start; pos < end;) {
        const char16_t u = units[pos].unicode();
        const bool selected = pos >= selStart && pos < selEnd;
        const QColor& color = selected ? selectedColor : colorAt(pos);
        const bool invisible = u == u'\t' || TextModel::isInvisible(u);
        if (color != runColor || invisible) {
            // A tab or control ends the run before it and is left out of the next one, yet its
            // advance still counts. In "a", tab, "b", the "a" is drawn at 0 and "b" starts a new
            // run at the tab stop.
            flush(pos);
            runStart = pos;
            runX = x;
            runColor = color;
        }
        int length = 1;
        x += layout_.advanceAt(pos, x, &length);
        pos += length;
        if (invisible) {
            runStart = pos;
            runX = x;
        }
    }
    flush(end);
}

void TextView::drawPreedit(QPainter& painter, const QPalette& palette, qsizetype top,
                           const Marks& marks) const
{
    // What the input method composes shows at the caret, over the text after it, underlined
    // until it is committed.
    QRect caret = layout_.characterRect(marks.preeditAt, top);
    caret.setWidth(1);
    const QFontMetricsF metrics(layout_.font());
    const qreal width = metrics.horizontalAdvance(marks.preedit);
    // The added pixel leaves room for the cursor after the last character; the underline stops
    // before it.
    const QRectF area(caret.x(), caret.y(), width + 1, caret.height());
    painter.fillRect(area, palette.color(QPalette::Base));
    painter.setPen(palette.color(QPalette::Text));
    const qreal baseline = caret.y() + layout_.ascent();
    painter.drawText(QPointF(caret.x(), baseline), marks.preedit);
    painter.drawLine(QPointF(area.left(), baseline + 1), QPointF(area.right() - 1, baseline + 1));
    if (marks.preeditCursor >= 0) {
        const qreal x =
            caret.x() + metrics.horizontalAdvance(marks.preedit.left(marks.preeditCursor));
        painter.fillRect(QRectF(x, caret.y(), 1, caret.height()), palette.color(QPalette::Text));
    }
}
