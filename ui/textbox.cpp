/*
 * A plain-text edit box that draws only the lines in view and wraps the text no further than
 * needed. Edits and caret moves go to model_, which reports back through textReplaced and
 * selectionMoved; these bring the layout, the scroll bar, the input method and accessibility up to
 * date. layout_ breaks the model's text into visual lines on demand, while a timer wraps the rest
 * in short slices. The scroll bar counts visual lines, so its value is the line at the top. Most
 * event handlers run their work under runGuarded.
 */
#include "textbox.h"

#include "guard.h"
#include "textboxaccessible.h"

#include "conversion/textfile.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Blank pixels around the text. Drawing adds it and positionAt takes it off, so both must use the
// same value or clicks miss the character under them.
constexpr int kMargin = 3;
// Input methods are told this much of the text on either side of the caret, never all of it.
constexpr qsizetype kSurroundingReach = 1024;
// Background wrapping runs in slices this long, so that input is never kept waiting.
constexpr int kWrapSliceMs = 8;
// What each wrapSome call is given. The clock is read only between calls, so a slice can outlast
// kWrapSliceMs by one such step.
constexpr qsizetype kWrapStep = 1 << 16;

// Characters that are kept but have nothing to draw.
bool isInvisible(char16_t u)
{
    // The control characters below the space, then DEL and the range up to 0x9F. The no-break
    // space, 0xA0, is outside it and is drawn like other text.
    return u < 0x20 || (u >= 0x7F && u < 0xA0);
}

} // namespace

TextBox::TextBox(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    // With the bar permanently there, the width left for the text does not depend on the number of
    // lines; a bar that came and went would change the wrapping that called for it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    applyFont();
    // The layout gets the address of the model's own string, so there is no second copy to keep in
    // step. It has to be told of each change instead, which textReplaced does.
    layout_.setText(&model_.text());
    model_.setListener(this);
    viewport()->setAcceptDrops(true);
    updateLayoutWidth();
    TextBoxAccessibility::install();
}

TextBox::~TextBox() = default;

void TextBox::applyFont()
{
    QFont f = font();
    f.setKerning(false); // advances then add up to what is drawn
    layout_.setFont(f);
}

void TextBox::setText(QString text)
{
    // A composition under way belonged to the old text and its caret. It is dropped here and the
    // input method told to forget it, or it would go on over the new text.
    if (!preedit_.isEmpty()) {
        preedit_.clear();
        QGuiApplication::inputMethod()->reset();
    }
    model_.setText(std::move(text));
    desiredX_ = -1;
    // Comes after the model's change, because following the caret may have scrolled the box.
    verticalScrollBar()->setValue(0);
}

void TextBox::clear()
{
    setText(QString());
}

void TextBox::setReadOnly(bool readOnly)
{
    if (readOnly == readOnly_)
        return;
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->setAcceptDrops(!readOnly);
    // In this event the state's bits say what changed, not the new values: both are set whichever
    // way the box was switched.
    QAccessible::State changed;
    changed.readOnly = true;
    changed.editable = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void TextBox::setSelection(qsizetype anchor, qsizetype position)
{
    model_.setSelection(anchor, position);
}

// Wraps the whole text to give an exact count, which takes time on a large document. The scroll
// bar makes do with estimatedLines instead.
qsizetype TextBox::lineCount()
{
    layout_.wrapLines(std::numeric_limits<qsizetype>::max());
    return layout_.wrappedLines();
}

qsizetype TextBox::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

void TextBox::selectAll()
{
    model_.selectAll();
}

void TextBox::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void TextBox::cut()
{
    if (readOnly_ || !hasSelection())
        return;
    // Copied first, since the replacement takes the selection away.
    copy();
    model_.replaceSelection(QString());
}

void TextBox::paste()
{
    if (readOnly_)
        return;
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.isEmpty() || hasSelection())
        model_.replaceSelection(pasted);
}

void TextBox::undo()
{
    if (!readOnly_)
        model_.undo();
}

void TextBox::redo()
{
    if (!readOnly_)
        model_.redo();
}

// --- Following the model ------------------------------------------------------------------------

void TextBox::textReplaced(qsizetype position, const QString& removed, const QString& inserted)
{
    // Has to come first: the steps below ask the layout for lines, and those from `position` on
    // are stale. What was wrapped before that point can be kept.
    layout_.invalidateFrom(position);
    desiredX_ = -1;
    updateScrollRange();
    ensureCaretVisible();
    wrapInBackground();
    viewport()->update();
    tellInputMethod();
    TextBoxAccessibility::textReplaced(this, position, removed, inserted);
    // Emitted last, when layout, scroll bar and caret already agree with the new text, so that a
    // receiver may ask the box anything.
    emit textChanged();
}

void TextBox::selectionMoved(qsizetype oldAnchor, qsizetype oldPosition)
{
    // A move forgets the column that vertical movement aims for. moveByKey, whose own moves come
    // through here too, puts it back afterwards.
    desiredX_ = -1;
    ensureCaretVisible();
    viewport()->update();
    tellInputMethod();
    TextBoxAccessibility::selectionMoved(this, oldAnchor, oldPosition);
}

// --- Geometry and scrolling ---------------------------------------------------------------------

int TextBox::visibleLines() const
{
    // Counts whole lines only: a viewport 206 pixels high with lines of 20 gives (206 - 6) / 20 =
    // 10. It is at least 1, so that paging still moves in a box lower than a line.
    return std::max(1, (viewport()->height() - 2 * kMargin) / layout_.lineHeight());
}

void TextBox::updateLayoutWidth()
{
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    // A change of height alone keeps the wrapping, so the text is not wrapped again for it.
    if (width == layout_.width())
        return;
    // Keep the character at the top of the box in view across the new wrapping.
    const qsizetype top = firstVisibleLine();
    const qsizetype topCharacter = top < layout_.wrappedLines() ? layout_.lineStart(top) : 0;
    layout_.setWidth(width);
    const qsizetype newTop = layout_.lineOf(topCharacter);
    // The range must grow before the value is set, since the bar would cut the value to its old
    // maximum.
    updateScrollRange();
    verticalScrollBar()->setValue(int(newTop));
    wrapInBackground();
}

void TextBox::updateScrollRange()
{
    const int page = visibleLines();
    // One line more than the page, so that the test in scrollContentsBy turns false and setting
    // the range cannot go round in circles. With the top at 50 and a page of 10, 61 lines are
    // wrapped and 60 >= 61 fails.
    layout_.wrapLines(verticalScrollBar()->value() + page + 1);
    const qsizetype lines = layout_.estimatedLines();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(page);
    bar->setSingleStep(1);
    // The highest value puts the last line at the bottom: 100 lines and a page of 10 give 0 to 90,
    // and a text shorter than the page gives 0. Until the wrapping is complete the count is an
    // estimate. The bar takes an int, hence the upper limit.
    bar->setRange(0, int(std::min<qsizetype>(std::max<qsizetype>(0, lines - page), INT_MAX)));
}

void TextBox::scrollContentsBy(int, int)
{
    // A jump into lines not wrapped yet: wrap them now, and correct the estimated range.
    runGuarded(this, [&] {
        if (!layout_.isComplete() && firstVisibleLine() + visibleLines() >= layout_.wrappedLines())
            updateScrollRange();
    });
    // No pixels are shifted: the viewport is painted again from the new top line.
    viewport()->update();
    // The caret has moved on the screen though not in the text, and the input method places its
    // window by it.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
}

void TextBox::ensureCaretVisible()
{
    scrollToPosition(model_.position());
}

void TextBox::scrollToPosition(qsizetype position)
{
    // Finding the line may wrap more of the text, so the range is updated after it and before the
    // bar is moved.
    const qsizetype line = layout_.lineOf(position);
    updateScrollRange();
    QScrollBar* bar = verticalScrollBar();
    if (line < bar->value())
        bar->setValue(int(line));
    else if (line >= bar->value() + visibleLines())
        bar->setValue(int(line - visibleLines() + 1));
}

void TextBox::wrapInBackground()
{
    // A timer of 0 ms fires when the event loop has nothing more urgent, so keys and painting go
    // before the wrapping.
    if (!layout_.isComplete())
        wrapTimer_.start(0, this);
}

void TextBox::timerEvent(QTimerEvent* event)
{
    runGuarded(this, [&] {
        if (event->timerId() == wrapTimer_.timerId()) {
            QElapsedTimer clock;
            clock.start();
            // At least one step is done on each tick, however slow, so the wrapping always gets
            // on.
            while (!layout_.wrapSome(kWrapStep) && clock.elapsed() < kWrapSliceMs) {
            }
            if (layout_.isComplete())
                wrapTimer_.stop();
            // Each slice makes the estimated number of lines better, and the bar follows it.
            updateScrollRange();
        } else if (event->timerId() == tripleClickTimer_.timerId()) {
            // A basic timer repeats, so it is stopped at its first tick. Its running out means
            // that a further click is no longer a third one.
            tripleClickTimer_.stop();
        } else if (event->timerId() == autoScrollTimer_.timerId()) {
            // Dragging a selection beyond the box scrolls it.
            const int y = lastMousePoint_.y();
            QScrollBar* bar = verticalScrollBar();
            if (y < 0)
                bar->setValue(bar->value() - 1);
            else if (y > viewport()->height())
                bar->setValue(bar->value() + 1);
            // The pointer may rest outside the box and send no events, so the selection is
            // extended to its last known point after each scrolled line.
            moveTo(positionAt(lastMousePoint_), true);
        }
    });
}

void TextBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    runGuarded(this, [&] {
        // The footer goes first because it sets the viewport's margins, and the two calls after it
        // read the viewport's size.
        placeFooter();
        updateLayoutWidth();
        // Needed beside the call above, which returns early when only the height has changed.
        updateScrollRange();
    });
}

// The footer may be null, which takes the present one away. It must be a child of this box, as it
// is placed in the box's coordinates; the old footer is neither hidden nor deleted.
void TextBox::setFooter(QWidget* footer)
{
    if (footer_)
        footer_->removeEventFilter(this);
    footer_ = footer;
    if (footer_)
        footer_->installEventFilter(this);
    placeFooter();
}

// LayoutRequest tells that the footer's content, and so perhaps its height, has changed. The event
// still goes on to the footer itself.
bool TextBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == footer_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                               event->type() == QEvent::LayoutRequest))
        runGuarded(this, [&] { placeFooter(); });
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TextBox::placeFooter()
{
    // isVisibleTo is true for a footer not hidden itself even while the box is not on the screen
    // yet, so the room is reserved before the first showing.
    const bool shown = footer_ && footer_->isVisibleTo(this);
    const int height = shown ? footer_->sizeHint().height() : 0;
    // New margins resize the viewport, which leads back here through resizeEvent; the comparison
    // ends that round.
    if (viewportMargins().bottom() != height)
        setViewportMargins(0, 0, 0, height);
    if (shown) {
        const QRect text = viewport()->geometry();
        // QRect's bottom is the last row inside it: a viewport 200 high from 0 has its bottom at
        // 199, and the footer starts at 200.
        footer_->setGeometry(text.left(), text.bottom() + 1, text.width(), height);
    }
}

void TextBox::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        runGuarded(this, [&] {
            applyFont();
            updateScrollRange();
            wrapInBackground();
            viewport()->update();
        });
    }
}

// --- Painting -----------------------------------------------------------------------------------

void TextBox::paintEvent(QPaintEvent*)
{
    runGuarded(this, [&] {
        QPainter painter(viewport());
        painter.setFont(layout_.font());
        const qsizetype top = firstVisibleLine();
        // One more than the whole lines that fit, for the line cut off at the lower edge.
        const int lines = visibleLines() + 1;
        layout_.wrapLines(top + lines);
        const qsizetype last = std::min(top + lines, layout_.wrappedLines());
        for (qsizetype line = top; line < last; ++line)
            drawLine(painter, line, kMargin + int(line - top) * layout_.lineHeight());
        // The caret gives way to a selection and to a composition, which draws a cursor of its
        // own.
        if (hasFocus() && !hasSelection() && preedit_.isEmpty()) {
            const QRect caret = caretRect();
            painter.fillRect(caret.x(), caret.y(), 1, caret.height(),
                             palette().color(QPalette::Text));
        }
        if (!preedit_.isEmpty() && hasFocus())
            drawPreedit(painter);
        // Where a drag would drop its text.
        if (dropPosition_ >= 0) {
            const QRect at = characterRect(dropPosition_);
            painter.fillRect(at.x(), at.y(), 1, at.height(), palette().color(QPalette::Text));
        }
    });
}

// Paints the highlight first and the text over it, in runs of one colour. A run ends where the
// selection begins or ends, and at characters that take room but are not drawn.
void TextBox::drawLine(QPainter& painter, qsizetype line, int y)
{
    const qsizetype start = layout_.lineStart(line);
    const qsizetype end = layout_.lineEnd(line);
    // The selection cut to this line, with its line break counted in. For a line of characters 10
    // to 14 with a break at 15, a selection from 12 to 20 becomes 12 to 16. A selection elsewhere
    // leaves selStart at or past selEnd, and nothing is highlighted.
    const qsizetype selStart = std::max(model_.selectionStart(), start);
    const qsizetype selEnd = std::min(model_.selectionEnd(), layout_.nextLineStart(line));
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const int height = layout_.lineHeight();

    if (selStart < selEnd) {
        const qreal x0 = layout_.horizontalOffset(line, selStart);
        qreal x1 = layout_.horizontalOffset(line, std::min(selEnd, end));
        // A selected line break shows as a little more highlight after the line.
        if (selEnd > end)
            x1 += layout_.ascent() / 3.0;
        painter.fillRect(QRectF(kMargin + x0, y, x1 - x0, height),
                         palette().color(group, QPalette::Highlight));
    }

    const QChar* units = model_.text().constData();
    const int baseline = y + layout_.ascent();
    // Advances are summed in whole 64ths, so that no rounding builds up along the line; 160 is
    // drawn at 2.5 pixels. advanceAt is given the sum because an advance can depend on where it
    // starts, as a tab's does.
    int x = 0; // 1/64 pixel
    qsizetype runStart = start;
    int runX = 0;
    bool runSelected = start >= selStart && start < selEnd;
    // Draws from runStart up to `runEnd` in the colour of the run. It does not start the next run:
    // the loop sets runStart, runX and runSelected itself.
    auto flush = [&](qsizetype runEnd) {
        if (runEnd > runStart) {
            painter.setPen(
                palette().color(group, runSelected ? QPalette::HighlightedText : QPalette::Text));
            painter.drawText(QPointF(kMargin + runX / 64.0, baseline),
                             QString(units + runStart, runEnd - runStart));
        }
    };
    for (qsizetype pos = start; pos < end;) {
        const char16_t u = units[pos].unicode();
        const bool selected = pos >= selStart && pos < selEnd;
        const bool invisible = u == u'\t' || isInvisible(u);
        if (selected != runSelected || invisible) {
            flush(pos);
            runStart = pos;
            runX = x;
            runSelected = selected;
        }
        int length = 1;
        // `length` comes back as the number of units the advance covers, so the loop steps over
        // them together.
        x += layout_.advanceAt(pos, x, &length);
        pos += length;
        // The next run starts after the invisible character, with its width already in x.
        if (invisible) {
            runStart = pos;
            runX = x;
        }
    }
    flush(end);
}

void TextBox::drawPreedit(QPainter& painter)
{
    // What the input method composes shows at the caret, over the text after it, underlined
    // until it is committed.
    const QRect caret = caretRect();
    const QFontMetricsF metrics(layout_.font());
    const qreal width = metrics.horizontalAdvance(preedit_);
    const QRectF area(caret.x(), caret.y(), width + 1, caret.height());
    // Covers the text beneath, since the composition is not in the model and the line was painted
    // without room for it.
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    const qreal baseline = caret.y() + layout_.ascent();
    painter.drawText(QPointF(caret.x(), baseline), preedit_);
    painter.drawLine(QPointF(area.left(), baseline + 1), QPointF(area.right() - 1, baseline + 1));
    // -1 means that the input method wants no cursor shown.
    if (preeditCursor_ >= 0) {
        const qreal x = caret.x() + metrics.horizontalAdvance(preedit_.left(preeditCursor_));
        painter.fillRect(QRectF(x, caret.y(), 1, caret.height()), palette().color(QPalette::Text));
    }
}

// In the viewport's coordinates; the top is negative for a line above the view. At the end of a
// line there is no character to measure, and the rectangle is one pixel wide.
QRect TextBox::characterRect(qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, model_.size());
    const qsizetype line = layout_.lineOf(position);
    const qreal x = layout_.horizontalOffset(line, position);
    qreal width = 0;
    if (position < layout_.lineEnd(line)) {
        int length = 1;
        width = layout_.advanceAt(position, int(std::lround(x * 64)), &length) / 64.0;
    }
    const int left = kMargin + int(std::lround(x));
    const int top = kMargin + int(line - firstVisibleLine()) * layout_.lineHeight();
    // The right edge is rounded, not the width, so that neighbours meet without a gap. With x at
    // 10.4 and a width of 5.3, left is 13 and the right edge 16 + 3 = 19, where the next character
    // begins.
    return QRect(left, top, std::max(1, int(std::lround(x + width)) + kMargin - left),
                 layout_.lineHeight());
}

// Gives the line as wrapped, from its start to the start of the next, so a line break at its end
// is included.
std::pair<qsizetype, qsizetype> TextBox::visualLineAt(qsizetype position)
{
    const qsizetype line = layout_.lineOf(std::clamp<qsizetype>(position, 0, model_.size()));
    return {layout_.lineStart(line), layout_.nextLineStart(line)};
}

QRect TextBox::caretRect()
{
    QRect caret = characterRect(model_.position());
    caret.setWidth(1);
    return caret;
}

// --- Keyboard -----------------------------------------------------------------------------------

void TextBox::keyPressEvent(QKeyEvent* event)
{
    runGuarded(this, [&] { handleKey(event); });
}

// The order counts: selecting, copying and moving are tried before the test for read-only, so they
// work there too, and all that follows may change the text. An ignored key goes on to the parent.
void TextBox::handleKey(QKeyEvent* event)
{
    if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (event == QKeySequence::Copy) {
        copy();
    } else if (moveByKey(event)) {
    } else if (readOnly_) {
        event->ignore();
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (event == QKeySequence::Undo) {
        undo();
    } else if (event == QKeySequence::Redo) {
        redo();
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        model_.replaceSelection(QStringLiteral("\n"));
    } else if (event->key() == Qt::Key_Backspace || event == QKeySequence::Delete) {
        // The argument says whether to remove backwards: true for Backspace, false for Delete.
        model_.removeCharacter(event->key() == Qt::Key_Backspace);
    } else if (const QString typed = event->text();
               !typed.isEmpty() && !isInvisible(typed.front().unicode()) &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        // Reached only by text that can be drawn. Escape and Tab, 0x1B and 0x09, count as
        // invisible and are left to the parent, as are combinations with Ctrl or Meta.
        model_.replaceSelection(typed, TextModel::Merge::Typing);
    } else {
        event->ignore();
    }
}

// Carries out a movement key and gives true, or gives false and leaves the event to handleKey.
// Each row pairs a movement with its selecting twin, so the switch names only the movement and
// `extend` carries the difference.
bool TextBox::moveByKey(QKeyEvent* event)
{
    struct Move
    {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
    };
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
    };
    for (const Move& m : moves) {
        const bool extend = event->matches(m.select);
        if (!extend && !event->matches(m.move))
            continue;
        const qsizetype position = model_.position();
        const qsizetype line = layout_.lineOf(position);
        // Vertical moves aim for the x where they began. From x 120 through a line only 40 wide,
        // the caret stands at that line's end and returns to 120 on the next long one.
        const qreal x = desiredX_ >= 0 ? desiredX_ : layout_.horizontalOffset(line, position);
        auto toLine = [&](qsizetype target) {
            // Wrapped before the limit is applied, or a target in the part not wrapped yet would
            // be pulled back to the last line known so far.
            layout_.wrapLines(target + 1);
            target = std::clamp<qsizetype>(target, 0, layout_.wrappedLines() - 1);
            const qsizetype to = layout_.positionAt(target, x);
            moveTo(to, extend);
            // Set after moveTo, which forgets it.
            desiredX_ = x;
        };
        switch (m.move) {
        case QKeySequence::MoveToNextChar:
            // Without Shift a selection collapses to its edge and the caret takes no step: with 5
            // to 9 selected, right goes to 9 and left to 5.
            moveTo(!extend && hasSelection() ? model_.selectionEnd()
                                             : model_.nextCharacter(position),
                   extend);
            break;
        case QKeySequence::MoveToPreviousChar:
            moveTo(!extend && hasSelection() ? model_.selectionStart()
                                             : model_.previousCharacter(position),
                   extend);
            break;
        case QKeySequence::MoveToNextWord:
            moveTo(model_.nextWordEnd(position), extend);
            break;
        case QKeySequence::MoveToPreviousWord:
            moveTo(model_.previousWordStart(position), extend);
            break;
        case QKeySequence::MoveToNextLine:
            toLine(line + 1);
            break;
        case QKeySequence::MoveToPreviousLine:
            // From the first line, up goes to the start of the text instead of staying at its
            // column.
            if (line > 0)
                toLine(line - 1);
            else
                moveTo(0, extend);
            break;
        case QKeySequence::MoveToNextPage:
            // The view moves by the same number of lines as the caret, which so keeps its row in
            // the box until an end of the text is reached.
            verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleLines());
            toLine(line + visibleLines());
            break;
        case QKeySequence::MoveToPreviousPage:
            verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleLines());
            toLine(std::max<qsizetype>(0, line - visibleLines()));
            break;
        case QKeySequence::MoveToStartOfLine:
            // Start and end are those of the line as wrapped, not of the paragraph.
            moveTo(layout_.lineStart(line), extend);
            break;
        case QKeySequence::MoveToEndOfLine:
            moveTo(layout_.lineEnd(line), extend);
            break;
        case QKeySequence::MoveToStartOfDocument:
            moveTo(0, extend);
            break;
        case QKeySequence::MoveToEndOfDocument:
            moveTo(model_.size(), extend);
            break;
        default:
            break;
        }
        return true;
    }
    return false;
}

void TextBox::moveTo(qsizetype position, bool extend)
{
    model_.moveTo(position, extend);
    // Cleared here as well as in selectionMoved, so it does not depend on the model reporting a
    // move to where the caret already stands.
    desiredX_ = -1;
}

// --- Mouse --------------------------------------------------------------------------------------

qsizetype TextBox::positionAt(const QPoint& point)
{
    // Division rounds towards zero, which would put a point just above the text in row 0; the 1
    // taken off corrects it. With lines of 20, y = -2 gives -5 / 20 = 0, less 1 is row -1, the
    // line above the view. Dragging upwards relies on this.
    const int row = (point.y() - kMargin) / layout_.lineHeight() - (point.y() < kMargin ? 1 : 0);
    const qsizetype line = firstVisibleLine() + row;
    if (line < 0)
        return 0;
    layout_.wrapLines(line + 1);
    // Below the last line, the end of the text is meant.
    if (line >= layout_.wrappedLines())
        return model_.size();
    return layout_.positionAt(line, point.x() - kMargin);
}

void TextBox::mousePressEvent(QMouseEvent* event)
{
    runGuarded(this, [&] {
        // A click ends a composition: what was composed goes in first.
        if (!preedit_.isEmpty())
            QGuiApplication::inputMethod()->commit();
        const QPoint point = event->position().toPoint();
        if (event->button() == Qt::MiddleButton) {
            pastePrimarySelection(point);
            return;
        }
        if (event->button() != Qt::LeftButton)
            return;
        // A third click soon after a double click, where it was: the whole line.
        if (tripleClickTimer_.isActive() &&
            (point - tripleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
            // Stopped so that a fourth click counts as a plain one. selecting_ stays false, so
            // moving the mouse now does not shrink the line to a drag.
            tripleClickTimer_.stop();
            // The line comes from the model, not from the layout, so it is not the piece between
            // two wraps.
            const auto [start, end] = model_.lineAt(positionAt(point));
            model_.setSelection(start, end);
            offerPrimarySelection();
            return;
        }
        // From here mouseMoveEvent extends the selection, until the release. With Shift held, the
        // press itself already extends it from the old anchor.
        selecting_ = true;
        moveTo(positionAt(point), event->modifiers() & Qt::ShiftModifier);
    });
}

void TextBox::mouseMoveEvent(QMouseEvent* event)
{
    runGuarded(this, [&] {
        if (!selecting_)
            return;
        lastMousePoint_ = event->position().toPoint();
        const bool outside = lastMousePoint_.y() < 0 || lastMousePoint_.y() > viewport()->height();
        // Started only when idle: restarting it on each move would put its tick off for as long as
        // the mouse keeps moving.
        if (outside && !autoScrollTimer_.isActive())
            autoScrollTimer_.start(50, this);
        else if (!outside)
            autoScrollTimer_.stop();
        moveTo(positionAt(lastMousePoint_), true);
    });
}

void TextBox::mouseReleaseEvent(QMouseEvent* event)
{
    runGuarded(this, [&] {
        if (event->button() != Qt::LeftButton || !selecting_)
            return;
        selecting_ = false;
        autoScrollTimer_.stop();
        offerPrimarySelection();
    });
}

void TextBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    runGuarded(this, [&] {
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint point = event->position().toPoint();
        const auto [start, end] = model_.wordAt(positionAt(point));
        model_.setSelection(start, end);
        // The release after the double click then does nothing, and the selected word is kept.
        selecting_ = false;
        offerPrimarySelection();
        tripleClickPoint_ = point;
        // Qt sends the second press as the double click and a third as an ordinary press. This
        // timer and point let mousePressEvent recognise it.
        tripleClickTimer_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
    });
}

void TextBox::offerPrimarySelection()
{
    // What the mouse selects is what the middle button pastes, as elsewhere on Linux.
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An empty selection is not offered, so a plain click leaves what was selected before, here or
    // in another program, ready for the middle button.
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void TextBox::pastePrimarySelection(const QPoint& point)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (readOnly_ || !clipboard->supportsSelection())
        return;
    const QString selection = clipboard->text(QClipboard::Selection);
    if (selection.isEmpty())
        return;
    const qsizetype at = positionAt(point);
    // An empty range: the text goes in at the click, and what is selected in the box is not
    // replaced.
    model_.replace(at, at, selection);
}

// --- Drag and drop ------------------------------------------------------------------------------

namespace {

// The first local file among what is dragged, if any.
QString droppedFile(const QMimeData* mime)
{
    if (!mime->hasUrls())
        return QString();
    // Web addresses are passed over, and of several files only the first counts.
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return QString();
}

bool takesDrop(const QMimeData* mime)
{
    return mime && (mime->hasText() || !droppedFile(mime).isEmpty());
}

} // namespace

void TextBox::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends the moves only after the entry was accepted, so both give the same answer.
    dragMoveEvent(event);
}

void TextBox::dragMoveEvent(QDragMoveEvent* event)
{
    runGuarded(this, [&] {
        if (readOnly_ || !takesDrop(event->mimeData())) {
            event->ignore();
            return;
        }
        // A copy even where the source proposes a move, so that it does not delete its own text.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        dropPosition_ = positionAt(event->position().toPoint());
        viewport()->update();
    });
}

void TextBox::dragLeaveEvent(QDragLeaveEvent*)
{
    dropPosition_ = -1;
    viewport()->update();
}

void TextBox::dropEvent(QDropEvent* event)
{
    runGuarded(this, [&] {
        // Cleared before anything can refuse or fail, or the mark would stay in the box after the
        // drag.
        dropPosition_ = -1;
        viewport()->update();
        const QMimeData* mime = event->mimeData();
        if (readOnly_ || !takesDrop(mime)) {
            event->ignore();
            return;
        }
        // A file from a file manager brings its text in place of the box's, as a document
        // opened; dragged text goes where it is dropped.
        if (const QString file = droppedFile(mime); !file.isEmpty()) {
            // The file is read before the replacement begins, so an exception while reading leaves
            // the present text as it was.
            model_.replace(0, model_.size(), readTextFile(file));
        } else {
            const qsizetype at = positionAt(event->position().toPoint());
            model_.replace(at, at, mime->text());
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        setFocus(Qt::MouseFocusReason);
    });
}

void TextBox::contextMenuEvent(QContextMenuEvent* event)
{
    runGuarded(this, [&] {
        QMenu menu(this);
        // The menu's actions run from its own event loop: each under the guard too.
        auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled,
                       auto&& action) {
            // `action` is captured by value because the item runs it from menu.exec, after this
            // call of `add` has returned.
            QAction* item =
                menu.addAction(text, this, [this, action] { runGuarded(this, [&] { action(); }); });
            if (key != QKeySequence::UnknownKey)
                item->setShortcut(key);
            item->setEnabled(enabled);
        };
        // A read-only box offers only copying and selecting all.
        if (!readOnly_) {
            add(tr("&Undo"), QKeySequence::Undo, model_.canUndo(), [this] { undo(); });
            add(tr("&Redo"), QKeySequence::Redo, model_.canRedo(), [this] { redo(); });
            menu.addSeparator();
            add(tr("Cu&t"), QKeySequence::Cut, hasSelection(), [this] { cut(); });
        }
        add(tr("&Copy"), QKeySequence::Copy, hasSelection(), [this] { copy(); });
        if (!readOnly_) {
            add(tr("&Paste"), QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
                [this] { paste(); });
            add(tr("Delete"), QKeySequence::UnknownKey, hasSelection(),
                [this] { model_.replaceSelection(QString()); });
        }
        menu.addSeparator();
        add(tr("Select All"), QKeySequence::SelectAll, !text().isEmpty(), [this] { selectAll(); });
        // Returns once the menu is closed, so the menu and its items can live on the stack.
        menu.exec(event->globalPos());
    });
}

// --- Focus and input methods --------------------------------------------------------------------

void TextBox::focusInEvent(QFocusEvent* event)
{
    // The caret and the colour of the highlight depend on the focus, so gaining or losing it
    // repaints the text.
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TextBox::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TextBox::inputMethodEvent(QInputMethodEvent* event)
{
    runGuarded(this, [&] {
        if (readOnly_) {
            event->ignore();
            return;
        }
        event->accept();
        // Its positions count from the start of the text it was told (inputMethodQuery).
        const qsizetype told = std::max<qsizetype>(0, model_.position() - kSurroundingReach);
        // The input method may take back text before the caret (or after it) with its commit.
        if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
            // The replacement counts from the caret. With the caret at 10, a start of -3 and a
            // length of 3, characters 7 to 10 are selected and the committed text takes their
            // place.
            if (event->replacementLength() > 0 || event->replacementStart() != 0) {
                const qsizetype from = model_.position() + event->replacementStart();
                model_.setSelection(from, from + event->replacementLength());
            }
            model_.replaceSelection(event->commitString(), TextModel::Merge::Typing);
        }
        // Kept outside the model until it is committed, so a composition given up leaves no trace
        // in the text.
        preedit_ = event->preeditString();
        // The end of the composition, unless an attribute below places the cursor. A cursor
        // attribute of length 0 hides it.
        preeditCursor_ = preedit_.size();
        for (const QInputMethodEvent::Attribute& a : event->attributes()) {
            if (a.type == QInputMethodEvent::Cursor)
                preeditCursor_ = a.length > 0 ? std::clamp<int>(a.start, 0, preedit_.size()) : -1;
            else if (a.type == QInputMethodEvent::Selection)
                model_.setSelection(told + a.start, told + a.start + a.length);
        }
        if (!preedit_.isEmpty())
            ensureCaretVisible();
        viewport()->update();
    });
}

QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    QVariant answer;
    // The query is const, but finding the caret's rectangle may wrap more lines, hence the casts.
    // If the work fails, `answer` stays as far as it got, usually invalid.
    runGuarded(const_cast<TextBox*>(this), [&] {
        auto* self = const_cast<TextBox*>(this);
        const qsizetype position = model_.position();
        const qsizetype around = std::max<qsizetype>(0, position - kSurroundingReach);
        const qsizetype aroundEnd = std::min(model_.size(), position + kSurroundingReach);
        // Turns a position in the text into one in the part the input method is told, and limits
        // it to that part. With the caret at 5000 that part starts at 3976, so the caret is 1024
        // and an anchor at 0 becomes 0.
        auto inWindow = [&](qsizetype p) { return int(std::clamp(p, around, aroundEnd) - around); };
        switch (query) {
        case Qt::ImEnabled:
            answer = !readOnly_;
            break;
        case Qt::ImReadOnly:
            answer = readOnly_;
            break;
        case Qt::ImHints:
            answer = int(Qt::ImhMultiLine);
            break;
        case Qt::ImCursorRectangle:
            // Qt expects the widget's coordinates here, while caretRect counts from the viewport.
            answer = self->caretRect().translated(viewport()->pos());
            break;
        case Qt::ImAnchorRectangle: {
            QRect anchor = self->characterRect(model_.anchor());
            anchor.setWidth(1);
            answer = anchor.translated(viewport()->pos());
            break;
        }
        case Qt::ImFont:
            answer = layout_.font();
            break;
        case Qt::ImSurroundingText:
            answer = model_.text().mid(around, aroundEnd - around);
            break;
        case Qt::ImCursorPosition:
            answer = inWindow(position);
            break;
        case Qt::ImAnchorPosition:
            answer = inWindow(model_.anchor());
            break;
        case Qt::ImAbsolutePosition:
            // The true position in the whole text, unlike the two answers above.
            answer = qlonglong(position);
            break;
        case Qt::ImCurrentSelection: {
            // The part of the selection near the caret: a selection of a whole large document
            // is not copied for every question.
            const qsizetype start = std::clamp(model_.selectionStart(), around, aroundEnd);
            const qsizetype end = std::clamp(model_.selectionEnd(), around, aroundEnd);
            answer = model_.text().mid(start, end - start);
            break;
        }
        case Qt::ImTextBeforeCursor:
            answer = model_.text().mid(around, position - around);
            break;
        case Qt::ImTextAfterCursor:
            answer = model_.text().mid(position, aroundEnd - position);
            break;
        case Qt::ImMaximumTextLength:
            // Left invalid: the box sets no limit.
            break;
        default:
            answer = QAbstractScrollArea::inputMethodQuery(query);
            break;
        }
    });
    return answer;
}

void TextBox::tellInputMethod()
{
    // The input method serves the widget with the focus, so changes in a box without it are not
    // its concern.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}
